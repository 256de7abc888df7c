// The cabinet window's start-up behaviour: folders, hiding and closing.
#include "announce.h"
#include "cabinettest.h"
#include "dialogs.h"
#include "queue.h"
#include "roots.h"
#include "settin.h"
#include "settings.h"
#include "testutil.h"
#include "windowtest.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QMenu>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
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
                                 QStringLiteral("Send a document\u2026"), QStringLiteral("-"),
                                 QStringLiteral("Exit")}));

    // The toolbar, left to right (separators as "-"), each button with its hint.
    QStringList bar;
    for (QAction* a : ui(w).ToolBar1->actions()) {
        bar << (a->isSeparator() ? QStringLiteral("-") : a->objectName());
        EXPECT_TRUE(a->isSeparator() || !a->toolTip().isEmpty()) << a->objectName().toStdString();
    }
    EXPECT_EQ(bar, (QStringList{"-", "btnSendDocument", "-", "ResendButton", "-", "DeleteAllButton",
                                "btnDeleteFax", "-", "ExportButton", "btnRefresh", "-",
                                "btnViewFax", "btnViewCP", "-", "btnSettings"}));
    for (const char* name : {"ListView1", "Button1", "btnViewPages", "Close1", "N2"})
        EXPECT_TRUE(w.findChild<QObject*>(QString::fromLatin1(name))) << name;
}

// As a screen reader sees the cabinet: every button and the list named, each
// row's status, recipient, subject and date read as text, and a finished fax
// told without a keypress.
TEST_F(QueueWindow, ScreenReaderReadsTheRowsAndHearsAFinishedFax) {
    TfrmQueue w;
    w.show();
    w.parts().store->saveFaxInfo("15550100199@Ann Lee", "Quarterly figures", 1,
                                 "0123456789ABCDEF0123456789ABCDEF", "127.0.0.1", 0, 1, "");
    windowtest::expectNamedForScreenReaders(w);

    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(ui(w).ListView1);
    ASSERT_TRUE(list && list->tableInterface());
    EXPECT_EQ(list->text(QAccessible::Name), "Faxes");
    const FaxListModel::Row& row = w.parts().faxList->row(0);
    const QString expected[] = {row.caption, "15550100199@Ann Lee", "Quarterly figures",
                                submittedText(row.record.submitted)};
    for (int column = 0; column < 4; ++column) {
        QAccessibleInterface* cell = list->tableInterface()->cellAt(0, column);
        ASSERT_TRUE(cell) << column;
        EXPECT_FALSE(expected[column].isEmpty()) << column;
        EXPECT_EQ(cell->text(QAccessible::Name), expected[column]) << column;
    }

    // Tab walks the toolbar's buttons, then the list and Close.
    QWidget* button = ui(w).ToolBar1->widgetForAction(ui(w).btnSendDocument);
    QStringList walked;
    for (int i = 0; i < 12 && button; ++i, button = windowtest::nextTabStop(button))
        walked << (qobject_cast<QToolButton*>(button)
                       ? qobject_cast<QToolButton*>(button)->defaultAction()->objectName()
                       : button->objectName());
    EXPECT_EQ(walked,
              (QStringList{"btnSendDocument", "ResendButton", "DeleteAllButton", "btnDeleteFax",
                           "ExportButton", "btnRefresh", "btnViewFax", "btnViewCP", "btnSettings",
                           "ListView1", "Button1", "btnSendDocument"}));

    w.showFaxBalloon("Fax delivered to: ", "15550100199@Ann Lee");
    auto* board = w.findChild<AnnouncementBoard*>();
    ASSERT_TRUE(board);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(board)->text(QAccessible::Name),
              "Fax delivered to: 15550100199@Ann Lee");
}

TEST_F(QueueWindow, WithoutATrayCloseAsksTheExitQuestion) {
    TfrmQueue w;
    QSignalSpy minimizeRan(w.parts().minimizeTimer, &QTimer::timeout);
    w.show();
    // Without a notification area (the offscreen platform has none) the window
    // never hides itself, or the user could not bring it back.
    ASSERT_FALSE(w.trayAvailable());
    ASSERT_TRUE(minimizeRan.wait(5000));
    EXPECT_TRUE(w.isVisible());

    // The window is the only way to the program: closing it asks, and No keeps
    // the program (the window minimised, in the task bar).
    const auto exitQuestion = [] {
        const auto shown = Dialogs::takeShown();
        return shown.size() == 1 &&
               shown[0].text.startsWith(QStringLiteral("If you close this application"));
    };
    Dialogs::queueAnswer(Dialogs::Button::No);
    w.close();
    EXPECT_TRUE(exitQuestion());
    EXPECT_FALSE(w.canClose);
    EXPECT_TRUE(w.isVisible());

    Dialogs::queueAnswer(Dialogs::Button::No);
    ui(w).Close2->trigger();
    EXPECT_TRUE(exitQuestion());
    EXPECT_FALSE(w.canClose);
    EXPECT_TRUE(w.isVisible());

    // Exit asks once, and Yes ends the program.
    Dialogs::queueAnswer(Dialogs::Button::Yes);
    ui(w).Close2->trigger();
    EXPECT_TRUE(exitQuestion());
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

// The notice of a user's first start: once per start while the user has
// neither saved Settings nor clicked or dismissed it; its click opens Settings.
TEST_F(QueueWindow, TheFirstStartNoticeComesUntilSettingsAreSavedOrItIsClicked) {
    const auto noticesAtStart = [] {
        TfrmQueue w;
        w.offerFirstStartNotice(); // the first balloon is shown at once
        return Dialogs::takeBalloons();
    };
    // Not clicked: it comes again at the next start.
    for (int start = 0; start < 2; ++start) {
        const QList<Dialogs::Balloon> shown = noticesAtStart();
        ASSERT_EQ(shown.size(), 1) << "start " << start;
        EXPECT_EQ(shown[0].title, QStringLiteral("The fax program is running"));
        // No tray here: the window is the place to find.
        EXPECT_TRUE(shown[0].text.contains(QStringLiteral("task bar")));
        EXPECT_TRUE(shown[0].text.contains(QStringLiteral("\"Fax\"")));
    }

    {
        TfrmQueue w;
        w.offerFirstStartNotice();
        ASSERT_EQ(Dialogs::takeBalloons().size(), 1);
        bool settingsOpened = false;
        windowtest::whenShown<TfrmSettings>([&](TfrmSettings* settings) {
            settingsOpened = true;
            settings->close();
        });
        emit ui(w).TrayIcon->messageClicked();
        EXPECT_TRUE(settingsOpened);
        EXPECT_TRUE(w.isVisible());
    }
    EXPECT_TRUE(noticesAtStart().isEmpty());
}

TEST_F(QueueWindow, NoFirstStartNoticeOnceSettingsWereSaved) {
    TfrmQueue w; // makes the user folder
    saveUserSettings(UserSettings{});
    w.offerFirstStartNotice();
    EXPECT_TRUE(Dialogs::takeBalloons().isEmpty());
    // A user of an earlier version with credentials in the file is no newcomer.
    storeCredentials();
    EXPECT_FALSE(firstStartNoticeDue());
}

} // namespace
