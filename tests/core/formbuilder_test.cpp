// The form builder: a table of controls becomes the window's widgets, and a
// table that names a control twice or names one that is not there is refused.
// The base of every window: what a window does when it is shown.
#include "announce.h"
#include "dialogs.h"
#include "errors.h"
#include "formbuilder.h"
#include "formdialog.h"
#include "inifile.h"
#include "translateforms.h"
#include "windowtest.h"

#include <QAccessible>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QToolButton>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

namespace {

using form::Kind;

constexpr form::Control kControls[] = {
    {Kind::GroupBox, "gbAccount", {8, 6, 200, 70}, " Account "},
    form::fieldLabel("lblUser", {6, 20, 60, 21}, "&User", "UserEdit").in("gbAccount"),
    {Kind::Edit, "UserEdit", {70, 20, 120, 21}, {}, "Your user name", {}, "gbAccount"},
    {Kind::Password, "PasswordEdit", {70, 45, 120, 21}, {}, "Your password", {}, "gbAccount"},
    {Kind::Button, "btnOK", {120, 90, 75, 25}, "OK"},
};
constexpr const char* kTabOrder[] = {"btnOK", "UserEdit", "PasswordEdit"};

TEST(FormBuilder, TableBecomesTheWindow) {
    QDialog d;
    form::buildForm(d, {"frmTest", {220, 120}, form::kFixedDialog, kControls, kTabOrder});
    EXPECT_EQ(d.objectName(), "frmTest");
    EXPECT_EQ(d.size(), QSize(220, 120));
    EXPECT_EQ(d.minimumSize(), d.maximumSize());
    EXPECT_TRUE(d.windowFlags().testFlag(Qt::WindowCloseButtonHint));

    auto* user = form::formControl<QLineEdit>(d, "UserEdit");
    EXPECT_EQ(user->parentWidget(), form::formControl<QGroupBox>(d, "gbAccount"));
    EXPECT_EQ(user->geometry(), QRect(70, 20, 120, 21));
    EXPECT_EQ(user->toolTip(), "Your user name");
    auto* password = form::formControl<QLineEdit>(d, "PasswordEdit");
    EXPECT_EQ(password->echoMode(), QLineEdit::Password);
    EXPECT_TRUE(password->styleSheet().contains("lineedit-password-character: 42"));
    auto* label = form::formControl<QLabel>(d, "lblUser");
    EXPECT_EQ(label->buddy(), user);
    EXPECT_EQ(label->alignment(), Qt::AlignRight | Qt::AlignVCenter);
    EXPECT_EQ(form::formControl<QPushButton>(d, "btnOK")->text(), "OK");
    windowtest::expectTabOrder(d, {"btnOK", "UserEdit", "PasswordEdit"});
    windowtest::expectLaidOut(d);
    EXPECT_THROW(form::formControl<QPushButton>(d, "UserEdit"), std::logic_error);
}

// A window's contracts are checked against its own table: a window whose code
// undoes the table's buddy or takes a field out of the Tab walk is caught.
TEST(FormBuilder, ContractsFromTheTableCatchAWindowThatLeftIt) {
    const form::Window table{"frmTest", {220, 120}, form::kFixedDialog, kControls, kTabOrder};
    QDialog d;
    form::buildForm(d, table);
    windowtest::expectBuddies(d, table);
    windowtest::expectTabOrder(d, table);

    form::formControl<QLabel>(d, "lblUser")->setBuddy(nullptr);
    EXPECT_NONFATAL_FAILURE(windowtest::expectBuddies(d, table), "lblUser");
    form::formControl<QLineEdit>(d, "UserEdit")->setFocusPolicy(Qt::NoFocus);
    EXPECT_NONFATAL_FAILURE(windowtest::expectTabOrder(d, table), "UserEdit");
}

TEST(FormBuilder, FieldLabelGrowsRightWhenTheFontDrawsItWider) {
    const QString text = "A rather long caption";
    const form::Control controls[] = {
        form::fieldLabel("lblLong", {10, 10, 40, 14}, "A rather long caption", nullptr, 30)};
    QDialog d;
    form::buildForm(d, {"frmTest", {300, 40}, form::kFixedDialog, controls, {}});
    auto* label = form::formControl<QLabel>(d, "lblLong");
    EXPECT_EQ(label->x(), 10);
    EXPECT_EQ(label->geometry().right() + 1,
              std::max(50, 30 + label->fontMetrics().horizontalAdvance(text)));
}

// What a screen reader speaks for each control a user works: the label that
// names it, its caption or its hint, each as the translation file leaves it.
TEST(FormBuilder, EveryWorkedControlIsNamedAndTheNameFollowsTheTranslation) {
    const form::Control controls[] = {
        form::fieldLabel("lblUser", {0, 0, 60, 21}, "&User", "UserEdit"),
        {Kind::Edit, "UserEdit", {70, 0, 100, 21}, {}, "Your user name"},
        {Kind::Edit, "NumberEdit", {70, 30, 100, 21}, {}, "Destination number"},
        {Kind::ToolButton, "btnPreview", {0, 60, 22, 22}, "Preview Fax", "Show the fax"},
        {Kind::Button, "btnOK", {70, 60, 75, 25}, "&OK"},
    };
    QDialog d;
    form::buildForm(d, {"frmTest", {200, 100}, form::kFixedDialog, controls, {}});
    form::formControl<QToolButton>(d, "btnPreview")->setIcon(QIcon(QPixmap(16, 16)));
    d.show();
    const auto spoken = [&d](const char* name) {
        auto* w = form::formControl<QWidget>(d, name);
        return QAccessible::queryAccessibleInterface(w)->text(QAccessible::Name);
    };
    const auto description = [&d](const char* name) {
        auto* w = form::formControl<QWidget>(d, name);
        return QAccessible::queryAccessibleInterface(w)->text(QAccessible::Description);
    };
    EXPECT_EQ(spoken("UserEdit"), "User");
    EXPECT_EQ(description("UserEdit"), "Your user name");
    EXPECT_EQ(spoken("NumberEdit"), "Destination number");
    EXPECT_EQ(spoken("btnPreview"), "Preview Fax");
    EXPECT_EQ(spoken("btnOK"), "OK");
    windowtest::expectNamedForScreenReaders(d);

    TranslateForms({&d}, IniDocument::fromText("[frmTest]\n"
                                               "frmTest.lblUser.Caption=&Benutzer\n"
                                               "frmTest.NumberEdit.Hint=Rufnummer\n"
                                               "frmTest.btnPreview.Caption=Vorschau\n"
                                               "frmTest.btnOK.Caption=&Gut\n"));
    EXPECT_EQ(spoken("UserEdit"), "Benutzer");
    EXPECT_EQ(spoken("NumberEdit"), "Rufnummer");
    EXPECT_EQ(spoken("btnPreview"), "Vorschau");
    EXPECT_EQ(spoken("btnOK"), "Gut");
}

// A text that comes without a keypress is told to a screen reader by the
// window's one notification object, again when it repeats, never when empty.
TEST(Announce, TheWindowsNotificationCarriesTheText) {
    QDialog d;
    auto* status = new QLabel(&d);
    d.show();
    announce(*status, "Connecting...");
    announce(*status, "Connecting...");
    announce(*status, "");
    const auto boards = d.findChildren<AnnouncementBoard*>();
    ASSERT_EQ(boards.size(), 1);
    QAccessibleInterface* board = QAccessible::queryAccessibleInterface(boards.first());
    EXPECT_EQ(board->role(), QAccessible::Notification);
    EXPECT_EQ(board->text(QAccessible::Name), "Connecting...");
    EXPECT_TRUE(boards.first()->isVisible());
    EXPECT_TRUE(boards.first()->objectName().isEmpty()); // no translation key, no contract
}

// What a window told stays readable in every window's hidden log after that
// window has closed, oldest first, and the log keeps only the latest lines.
TEST(Announce, TheLogKeepsTheRecentAnnouncementsOfEveryWindow) {
    QDialog cabinet;
    cabinet.show();
    announce(cabinet, "Ready");
    {
        QDialog send;
        send.show();
        announce(send, "Connecting...");
        announce(send, "Disconnected.");
    }
    announce(cabinet, "Your fax has been sent");
    auto* log = cabinet.findChild<AnnouncementLog*>();
    ASSERT_NE(log, nullptr);
    EXPECT_FALSE(log->isVisible()); // never spoken
    QAccessibleInterface* read = QAccessible::queryAccessibleInterface(log);
    EXPECT_EQ(read->text(QAccessible::Name), "Announcements");
    EXPECT_TRUE(read->text(QAccessible::Description)
                    .endsWith("Ready\nConnecting...\nDisconnected.\nYour fax has been sent"))
        << read->text(QAccessible::Description).toStdString();

    for (int i = 0; i < AnnouncementLog::kKept + 5; ++i)
        announce(cabinet, QString::number(i));
    const QStringList kept = read->text(QAccessible::Description).split(u'\n');
    EXPECT_EQ(kept.size(), AnnouncementLog::kKept);
    EXPECT_EQ(kept.first(), "5");
    EXPECT_EQ(kept.last(), QString::number(AnnouncementLog::kKept + 4));
}

// The large-text contract finds a caption or label the font draws wider than
// its control, and passes one that fits.
TEST(FormBuilder, TextsThatDoNotFitAreFound) {
    const form::Control controls[] = {
        {Kind::Button, "btnNarrow", {0, 0, 30, 25}, "A rather long caption"},
        {Kind::Label, "lblNarrow", {0, 30, 20, 16}, "A rather long label"},
        {Kind::Button, "btnWide", {0, 60, 290, 25}, "OK"},
    };
    QDialog d;
    form::buildForm(d, {"frmTest", {300, 100}, form::kFixedDialog, controls, {}});
    QWidget* button = form::formControl<QWidget>(d, "btnNarrow");
    QWidget* label = form::formControl<QWidget>(d, "lblNarrow");
    label->hide();
    EXPECT_NONFATAL_FAILURE(windowtest::expectTextsFit(d), "btnNarrow cuts its caption");
    label->show();
    button->hide();
    EXPECT_NONFATAL_FAILURE(windowtest::expectTextsFit(d), "lblNarrow cuts its text");
    label->hide();
    windowtest::expectTextsFit(d);
}

TEST(FormBuilder, TablesThatNameWrongAreRefused) {
    const form::Control twice[] = {{Kind::Button, "btn", {0, 0, 10, 10}},
                                   {Kind::Button, "btn", {20, 0, 10, 10}}};
    const form::Control noBuddy[] = {form::fieldLabel("lbl", {0, 0, 10, 10}, "x", "missing")};
    const form::Control noParent[] = {{Kind::Edit, "e", {0, 0, 10, 10}, {}, {}, {}, "gb"}};
    const char* const missingInOrder[] = {"nothing"};
    // A label never takes the focus: it cannot be on the tab order.
    const form::Control label[] = {{Kind::Label, "lbl", {0, 0, 10, 10}, "x"}};
    const char* const labelInOrder[] = {"lbl"};
    // A field a screen reader could not name, and a label beside another box's field.
    const form::Control nameless[] = {{Kind::Edit, "e", {0, 0, 10, 10}}};
    const form::Control apart[] = {
        {Kind::GroupBox, "gb", {0, 0, 40, 40}, "Box"},
        form::fieldLabel("lbl", {0, 0, 10, 10}, "x", "e"),
        {Kind::Edit, "e", {0, 0, 10, 10}, {}, {}, {}, "gb"},
    };
    struct Row {
        const char* what;
        form::Window form;
    };
    for (const Row& row :
         {Row{"twice", {"f", {50, 50}, form::kFixedDialog, twice, {}}},
          Row{"no buddy", {"f", {50, 50}, form::kFixedDialog, noBuddy, {}}},
          Row{"no parent", {"f", {50, 50}, form::kFixedDialog, noParent, {}}},
          Row{"tab order", {"f", {50, 50}, form::kFixedDialog, {}, missingInOrder}},
          Row{"label in the tab order", {"f", {50, 50}, form::kFixedDialog, label, labelInOrder}},
          Row{"nameless field", {"f", {50, 50}, form::kFixedDialog, nameless, {}}},
          Row{"label in another parent", {"f", {50, 50}, form::kFixedDialog, apart, {}}}}) {
        QDialog d;
        EXPECT_THROW(form::buildForm(d, row.form), std::logic_error) << row.what;
    }
}

// A window that counts its FormShow calls and can fail one.
class CountingForm : public FormDialog {
public:
    using FormDialog::FormDialog;
    int shows = 0;
    bool fail = false;

protected:
    void FormShow() override {
        ++shows;
        if (fail)
            throw AppError(QStringLiteral("The list cannot be read"));
    }
};

TEST(FormDialog, FormShowRunsAtEachShowAndAFailureStillShowsTheWindow) {
    CountingForm form(nullptr);
    form.show();
    form.hide();
    form.show();
    EXPECT_EQ(form.shows, 2);
    EXPECT_TRUE(Dialogs::takeShown().isEmpty());

    form.hide();
    form.fail = true;
    form.show();
    EXPECT_TRUE(form.isVisible());
    const auto shown = Dialogs::takeShown();
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown[0].text, "The list cannot be read");
}

TEST(FormDialog, AWindowThatAsksForItIsCentredOnTheScreen) {
    QDialog opener;
    opener.setGeometry(10, 10, 200, 150);
    opener.show();
    CountingForm centred(&opener, {}, FormDialog::Placement::ScreenCentre);
    centred.resize(300, 200);
    centred.show();
    const QPoint centre = centred.screen()->availableGeometry().center();
    EXPECT_EQ(centred.pos(), centre - centred.rect().center());
}

} // namespace
