// The page preview window and the pre-flight check of the Send Fax dialog.

#include "announce.h"
#include "clock.h"
#include "pageswindow.h"
#include "sendfaxtest.h"

#include <QAccessible>
#include <QListView>
#include <QScrollArea>

namespace {

// Waits (at most 10 s) until the condition holds.
bool waitUntil(const std::function<bool()>& condition) {
    return QTest::qWaitFor(condition, 10000);
}

} // namespace

TEST_F(SendFaxDialog, CheckFindingsGoToTheStatusList) {
    writeImage(image, 3, 2200); // three blank pages
    dialog = std::make_unique<TfrmSendFax>(
        *store, SendFaxRequest{.imagePath = image, .correlation = kCorr}, nullptr);
    dialog->show();
    TfrmSendFax& d = *dialog;
    ASSERT_TRUE(waitUntil([&] { return ui(d).ListBox2->count() == 3; })) << ui(d).ListBox2->count();
    EXPECT_EQ(items(ui(d).ListBox2), strings({"Page 1 is blank: remove it, or check the scan",
                                              "Page 2 is blank: remove it, or check the scan",
                                              "Page 3 is blank: remove it, or check the scan"}));
    EXPECT_EQ(ui(d).ListBox2->item(0)->toolTip(), ui(d).ListBox2->item(0)->text());
    // Each finding came without a keypress: a screen reader heard the last one.
    auto* board = d.findChild<AnnouncementBoard*>();
    ASSERT_TRUE(board);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(board)->text(QAccessible::Name),
              "Page 3 is blank: remove it, or check the scan");
    EXPECT_TRUE(ui(d).SendButton->isEnabled());
}

// The preview's cover page is the one Send uploads: its fax number is the
// last recipient entry's (the one announced last), not the first one's.
TEST_F(SendFaxDialog, PreviewCoverPageShowsTheLastRecipientsNumberAsSent) {
    writeImage(image, 1, 2200);
    const TestClock clock(QDateTime(QDate(2024, 3, 5), QTime(9, 30)));
    TfrmSendFax& d = open();
    d.setCoverChoice({1, {QStringLiteral("a note")}});
    const auto previewCover = [&](std::initializer_list<const char*> numbers) {
        QTest::mouseClick(ui(d).btnClearList, Qt::LeftButton);
        for (const char* number : numbers) {
            ui(d).NumberEdit->setText(QString::fromLatin1(number));
            QTest::mouseClick(ui(d).AddButton, Qt::LeftButton);
        }
        QTest::mouseClick(ui(d).PagesButton, Qt::LeftButton);
        auto* pages = d.findChild<TfrmPages*>();
        return pages ? pages->model().page(0) : QImage();
    };
    const QImage firstThenLast = previewCover({"111", "222"});
    ASSERT_FALSE(firstThenLast.isNull());
    EXPECT_TRUE(firstThenLast == previewCover({"222"}));
    EXPECT_FALSE(firstThenLast == previewCover({"111"})) << "the comparison sees the number";
}

TEST_F(SendFaxDialog, PagesWindowOpensByItsShortcutAndPagesByKeyboard) {
    writeImage(image, 3, 2200);
    TfrmSendFax& d = open();
    EXPECT_EQ(QAccessible::queryAccessibleInterface(ui(d).PagesButton)->text(QAccessible::Name),
              "Preview Pages");
    // A cover page goes first.
    d.setCoverChoice({1, {}});
    d.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&d, 5000));
    QTest::keyClick(&d, Qt::Key_P, Qt::ControlModifier);

    // The shortcut clicks the button as a user would (the click shows for a moment).
    TfrmPages* pages = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (pages = d.findChild<TfrmPages*>()) != nullptr; }));
    EXPECT_TRUE(pages->isVisible());
    ASSERT_EQ(pages->pageCount(), 4);
    const auto& c = ui(*pages);
    EXPECT_EQ(pages->currentPage(), 0);
    EXPECT_EQ(c.lblPageNo->text(), "Page 1 of 4");
    windowtest::expectNamedForScreenReaders(*pages);
    // The cover page is there at once; a fax page once the model rendered it.
    EXPECT_FALSE(c.imgPage->pixmap().isNull());

    const auto key = [&](Qt::Key k, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QTest::keyClick(c.lstPages, k, mods);
    };
    key(Qt::Key_PageDown);
    EXPECT_EQ(pages->currentPage(), 1);
    EXPECT_EQ(c.lblPageNo->text(), "Page 2 of 4");
    ASSERT_TRUE(waitUntil([&] { return !c.imgPage->pixmap().isNull(); }));
    // The check numbers the image's first page 2, after the cover page.
    ASSERT_TRUE(waitUntil([&] { return c.lblFindings->isVisible(); }));
    EXPECT_EQ(c.lblFindings->text(), "Page 2 is blank: remove it, or check the scan");
    EXPECT_TRUE(pages->model().findings(0).isEmpty());

    key(Qt::Key_End);
    EXPECT_EQ(c.lblPageNo->text(), "Page 4 of 4");
    key(Qt::Key_PageDown); // past the last page: stays
    EXPECT_EQ(pages->currentPage(), 3);
    key(Qt::Key_Up);
    EXPECT_EQ(pages->currentPage(), 2);
    key(Qt::Key_Home);
    EXPECT_EQ(pages->currentPage(), 0);
    key(Qt::Key_PageUp);
    EXPECT_EQ(pages->currentPage(), 0);

    // 100 %: one fax pixel on one screen pixel; Ctrl+1 fits the width again.
    key(Qt::Key_0, Qt::ControlModifier);
    EXPECT_EQ(pages->zoom(), 1.0);
    EXPECT_EQ(c.imgPage->width(), 1728);
    key(Qt::Key_Minus, Qt::ControlModifier);
    EXPECT_LT(pages->zoom(), 1.0);
    key(Qt::Key_1, Qt::ControlModifier);
    EXPECT_EQ(pages->zoom(), 0.0);
    EXPECT_LE(c.imgPage->width(), c.scrPage->viewport()->width());

    // Every thumbnail fills in; pages with findings carry them as tool tips
    // once the check (on its own thread) has come to them.
    ASSERT_TRUE(waitUntil([&] { return pages->model().allThumbnailsReady(); }));
    const QModelIndex last = pages->model().index(3);
    ASSERT_TRUE(waitUntil([&] { return !last.data(Qt::ToolTipRole).toString().isEmpty(); }));
    EXPECT_EQ(last.data(Qt::ToolTipRole).toString(),
              "Page 4 is blank: remove it, or check the scan");

    // The dialog is not held up: Escape on the window closes only it.
    key(Qt::Key_Escape);
    EXPECT_FALSE(pages->isVisible());
    EXPECT_TRUE(d.isVisible());
}

// Send does not wait for the check; findings that come during the send are
// left out of the status list, which is the exchange's then.
TEST_F(SendFaxDialog, SendGoesOutWhileTheCheckRuns) {
    using namespace peers;
    ScriptedPeer peer({waitFor(login()), sendBytes("WELCOME\r\n"),
                       waitFor(announce("Q3", {"4930123@Bob"}, 2)), sendBytes("READY\r\n")});
    // Two pages 1728 x 40: landscape findings.
    dialog = std::make_unique<TfrmSendFax>(
        *store, SendFaxRequest{.imagePath = image, .correlation = kCorr, .port = peer.port()},
        nullptr);
    dialog->show();
    TfrmSendFax& d = *dialog;
    ui(d).CountryCB->setCurrentIndex(1); // Germany - 49
    ui(d).PrefixEdit->setText(QStringLiteral("30"));
    ui(d).NumberEdit->setText(QStringLiteral("123"));
    ui(d).ToEdit->setText(QStringLiteral("Bob"));
    ui(d).SubjectEdit->setText(QStringLiteral("Q3"));
    QTest::mouseClick(ui(d).SendButton, Qt::LeftButton);
    EXPECT_EQ(d.result(), QDialog::Accepted);
    EXPECT_EQ(items(ui(d).ListBox2), strings({"Connecting...please wait...", "Connected.",
                                              "Sending your fax. Please wait...", "Sending Done.",
                                              "Disconnecting...", "Disconnected."}));
}
