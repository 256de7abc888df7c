// The cabinet window owns the record store and loads it while it is created.
#include "cabinettest.h"
#include "dialogs.h"
#include "queue.h"
#include "roots.h"
#include "testutil.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

using QueueStore = CabinetTest;

TEST_F(QueueStore, CreationLoadsTheStoreAfterTheFoldersAndStartsTheTimers) {
    TfrmQueue w;
    EXPECT_TRUE(w.parts().store->isOpen());
    EXPECT_EQ(w.parts().store->filePath(), user() + QStringLiteral("fax/faxdata.xml"));
    EXPECT_TRUE(QFile::exists(user() + QStringLiteral("fax/faxdata.xml")));
    for (QTimer* t : {w.parts().minimizeTimer, w.parts().getStatusTimer, w.parts().sendFaxTimer,
                      w.parts().enableButtonsTimer})
        EXPECT_TRUE(t->isActive()) << t->objectName().toStdString();
    EXPECT_EQ(w.parts().getStatusTimer->interval(), 60000);
    EXPECT_TRUE(Dialogs::takeShown().isEmpty());
}

TEST_F(QueueStore, RecordsSurviveANewWindow) {
    {
        TfrmQueue w;
        w.parts().store->saveFaxInfo(QStringLiteral("15550100199@Ann"), QStringLiteral("s"), 1888,
                                     QStringLiteral("0123456789ABCDEF0123456789ABCDEF"),
                                     QStringLiteral("127.0.0.1"), 1, 1, QString());
    }
    TfrmQueue again;
    EXPECT_EQ(again.parts().store->count(), 1);
}

TEST_F(QueueStore, AStoreThatCannotBeLoadedIsReportedAndTheTimersStayOff) {
    // A file where the fax folder belongs: the record file can be neither read nor made.
    testutil::writeFile(user() + QStringLiteral("fax"), "in the way");
    TfrmQueue w;
    EXPECT_FALSE(w.parts().store->isOpen());
    EXPECT_FALSE(w.parts().getStatusTimer->isActive());
    EXPECT_FALSE(w.parts().sendFaxTimer->isActive());
    EXPECT_FALSE(w.parts().enableButtonsTimer->isActive());
    EXPECT_EQ(Dialogs::takeShown().size(), 1);
}

// A damaged record file: the start stays silent (no box), and the user is
// told once, in the tray, where the copy is.
TEST_F(QueueStore, ADamagedRecordFileIsToldOnceInTheTray) {
    testutil::writeFile(user() + QStringLiteral("fax/faxdata.xml"), "<FDBS><broken");
    {
        TfrmQueue w;
        EXPECT_TRUE(w.parts().store->isOpen());
        EXPECT_TRUE(Dialogs::takeShown().isEmpty());
        const QList<Dialogs::Balloon> balloons = Dialogs::takeBalloons();
        ASSERT_EQ(balloons.size(), 1);
        EXPECT_EQ(balloons[0].title, QStringLiteral("Fax File Cabinet"));
        ASSERT_TRUE(w.parts().store->damagedFile());
        EXPECT_TRUE(balloons[0].text.contains(
            QDir::toNativeSeparators(w.parts().store->damagedFile()->copyPath)));
    }
    TfrmQueue again;
    EXPECT_TRUE(Dialogs::takeBalloons().isEmpty());
}

} // namespace
