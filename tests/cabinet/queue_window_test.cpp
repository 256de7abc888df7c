// The cabinet window's start-up behaviour: folders, hiding and closing.
#include "cabinettest.h"
#include "dialogs.h"
#include "queue.h"
#include "roots.h"
#include "testutil.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QMenu>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

using QueueWindow = CabinetTest;

TEST_F(QueueWindow, FirstStartCreatesFoldersAndSeedAddressBook) {
    TfrmQueue w;
    for (const char* sub : {"", "fax", "temp", "address"})
        EXPECT_TRUE(QDir(user() + QString::fromLatin1(sub)).exists()) << sub;
    EXPECT_EQ(testutil::readFile(user() + QStringLiteral("address/addrs.lst")),
              QByteArray("Test$@#Number$@#$@#15550100199\r\n"));
}

TEST_F(QueueWindow, ExistingAddressFolderGetsNoSeedFile) {
    QDir().mkpath(user() + QStringLiteral("address"));
    TfrmQueue w;
    EXPECT_FALSE(QFile::exists(user() + QStringLiteral("address/addrs.lst")));
}

TEST_F(QueueWindow, TitleTrayMenuToolBarAndNames) {
    TfrmQueue w;
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Fax File Cabinet"));
    EXPECT_EQ(w.objectName(), QStringLiteral("frmQueue"));
    EXPECT_EQ(ui(w).TrayIcon->toolTip(), QStringLiteral("Fax File Cabinet"));
    QStringList menu;
    for (QAction* a : ui(w).PopupMenu1->actions())
        menu << (a->isSeparator() ? QStringLiteral("-") : a->text());
    EXPECT_EQ(menu, (QStringList{QStringLiteral("Show"), QStringLiteral("Hide"),
                                 QStringLiteral("-"), QStringLiteral("Exit")}));

    // The toolbar, left to right (separators as "-"), each button with its hint.
    QStringList bar;
    for (QAction* a : ui(w).ToolBar1->actions()) {
        bar << (a->isSeparator() ? QStringLiteral("-") : a->objectName());
        EXPECT_TRUE(a->isSeparator() || !a->toolTip().isEmpty()) << a->objectName().toStdString();
    }
    EXPECT_EQ(bar, (QStringList{"-", "ResendButton", "-", "DeleteAllButton", "btnDeleteFax", "-",
                                "ExportButton", "btnRefresh", "-", "btnViewFax", "btnViewCP", "-",
                                "btnSettings"}));
    for (const char* name : {"ListView1", "Button1", "btnViewPages", "Close1", "N2"})
        EXPECT_TRUE(w.findChild<QObject*>(QString::fromLatin1(name))) << name;
}

TEST_F(QueueWindow, CloseOnlyHidesAndExitAsks) {
    TfrmQueue w;
    QSignalSpy minimizeRan(w.minimizeTimer, &QTimer::timeout);
    w.show();
    // Without a notification area (the offscreen platform has none) the window
    // never hides itself, or the user could not bring it back.
    ASSERT_FALSE(w.trayAvailable());
    ASSERT_TRUE(minimizeRan.wait(5000));
    EXPECT_TRUE(w.isVisible());

    w.close();
    EXPECT_FALSE(w.canClose);

    Dialogs::queueAnswer(Dialogs::Button::No);
    ui(w).Close2->trigger();
    EXPECT_FALSE(w.canClose);
    const auto shown = Dialogs::takeShown();
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown[0].text.startsWith(QStringLiteral("If you close this application")));

    Dialogs::queueAnswer(Dialogs::Button::Yes);
    ui(w).Close2->trigger();
    EXPECT_TRUE(w.canClose);
    EXPECT_FALSE(w.isVisible());
}

TEST_F(QueueWindow, ShowIsIgnoredWhileDisabled) {
    TfrmQueue w;
    w.hide();
    ui(w).Show1->setEnabled(false);
    ui(w).Show1->trigger();
    EXPECT_FALSE(w.isVisible());
    ui(w).Show1->setEnabled(true);
    ui(w).Show1->trigger();
    EXPECT_TRUE(w.isVisible());
}

} // namespace
