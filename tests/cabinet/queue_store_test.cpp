// The cabinet window owns the record store and loads it while it is created.
#include "dialogs.h"
#include "queue.h"
#include "roots.h"
#include "testutil.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

class QueueStore : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString user() const { return dir.filePath(QStringLiteral("Telvanta/")); }
    void SetUp() override { setRoots(dir.filePath(QStringLiteral("prog")), user(), QString()); }
};

TEST_F(QueueStore, CreationLoadsTheStoreAfterTheFoldersAndStartsTheTimers) {
    TfrmQueue w;
    EXPECT_TRUE(w.cdsfaxdata.isOpen());
    EXPECT_EQ(w.cdsfaxdata.filePath(), user() + QStringLiteral("fax/faxdata.xml"));
    EXPECT_TRUE(QFile::exists(user() + QStringLiteral("fax/faxdata.xml")));
    for (QTimer* t : {w.minimizeTimer, w.getStatusTimer, w.sendFaxTimer, w.enableButtonsTimer})
        EXPECT_TRUE(t->isActive()) << t->objectName().toStdString();
    EXPECT_EQ(w.getStatusTimer->interval(), 60000);
    EXPECT_TRUE(Dialogs::takeShown().isEmpty());
}

TEST_F(QueueStore, RecordsSurviveANewWindow) {
    {
        TfrmQueue w;
        w.cdsfaxdata.saveFaxInfo(QStringLiteral("15550100199@Ann"), QStringLiteral("s"), 1888,
                                 QStringLiteral("0123456789ABCDEF0123456789ABCDEF"),
                                 QStringLiteral("127.0.0.1"), 1, 1, QString());
    }
    TfrmQueue again;
    EXPECT_EQ(again.cdsfaxdata.count(), 1);
}

TEST_F(QueueStore, AStoreThatCannotBeLoadedIsReportedAndTheTimersStayOff) {
    // A file where the fax folder belongs: the record file can be neither read nor made.
    testutil::writeFile(user() + QStringLiteral("fax"), "in the way");
    TfrmQueue w;
    EXPECT_FALSE(w.cdsfaxdata.isOpen());
    EXPECT_FALSE(w.getStatusTimer->isActive());
    EXPECT_FALSE(w.sendFaxTimer->isActive());
    EXPECT_FALSE(w.enableButtonsTimer->isActive());
    EXPECT_EQ(Dialogs::takeShown().size(), 1);
}

} // namespace
