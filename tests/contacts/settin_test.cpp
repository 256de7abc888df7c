// The Settings dialog: fields from the user settings file, the credential
// check, the six keys written with the password protected, Close writing nothing.
#include "dialogs.h"
#include "formbuilder.h"
#include "inifile.h"
#include "roots.h"
#include "settin.h"
#include "settings.h"
#include "testutil.h"
#include "windowtest.h"

#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using windowtest::whenShown;

namespace {

// Points the program, user and server folders into a temporary folder made anew for each test, so
// no test touches real settings or sees another's file.
class SettingsDialog : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        // The roots must be set before UserFolder() is asked for, or mkpath would make a folder
        // outside the temporary one.
        setRoots(dir.filePath(u"program"_s), dir.filePath(u"user"_s), dir.filePath(u"server"_s));
        ASSERT_TRUE(QDir().mkpath(UserFolder()));
    }
    void TearDown() override {
        // Undoes the read-only mark of ReadOnlyFileIsReportedAndKept so that the folder can be
        // removed; it also runs after a failed assertion. In a test that wrote no file the call
        // simply fails, and its result is ignored.
        QFile::setPermissions(userSettingsPath(), QFile::ReadOwner | QFile::WriteOwner);
    }

    static QString key(const QString& name) {
        // Gives the value as it stands in the file, where the password is still protected;
        // readUserSettings returns it plain.
        return IniDocument::load(userSettingsPath()).readString(u"SETT", name);
    }

    QTemporaryDir dir;
};

TEST_F(SettingsDialog, FormContracts) {
    TfrmSettings w;
    EXPECT_EQ(w.objectName(), u"frmSettings"_s);
    EXPECT_EQ(w.windowTitle(), u"Settings"_s);
    EXPECT_EQ(w.size(), QSize(334, 303));
    EXPECT_EQ(w.minimumSize(), w.maximumSize());
    EXPECT_EQ(form::formControl<QGroupBox>(w, "gbCoverPageInfo")->title(),
              u" Cover Page Information "_s);
    EXPECT_EQ(form::formControl<QGroupBox>(w, "gbAuthorization")->title(), u" Authorization "_s);

    // Each field under the label that names it, in the order Tab visits them.
    const struct {
        const char* label;
        // Compared character by character, so the blank that ends "Your Email Address " belongs to
        // the caption.
        const char* caption;
        const char* field;
    } rows[] = {
        {"lblFullName", "Full Name", "NameEdit"},
        {"lblCompany", "Company", "CompanyEdit"},
        {"lblYourEmailAddress", "Your Email Address ", "EmailEdit"},
        {"lblYourFaxNumber", "Your Fax Number", "MyFaxEdit"},
        {"lblUserName", "User Name", "UsernameEdit"},
        {"lblPassword", "Password", "PasswordEdit"},
    };
    for (const auto& r : rows) {
        const auto* label = form::formControl<QLabel>(w, r.label);
        EXPECT_EQ(label->text(), QLatin1String(r.caption));
        EXPECT_EQ(label->buddy(), form::formControl<QLineEdit>(w, r.field)) << r.field;
        EXPECT_TRUE(label->alignment() & Qt::AlignRight) << r.label;
    }
    windowtest::expectLaidOut(w);
    windowtest::expectTextsFit(w);
    windowtest::expectNamedForScreenReaders(w);
    // The interface language below the account, named by its label.
    auto* language = ui(w).LanguageCB;
    EXPECT_EQ(form::formControl<QLabel>(w, "lblLanguage")->buddy(), language);
    EXPECT_EQ(language->itemText(0), u"System default"_s);
    EXPECT_EQ(language->count(), 5);
    windowtest::expectTabOrder(w, TfrmSettings::formTable());

    const QString hint = u"Password you received from Quorvex upon signup"_s;
    EXPECT_EQ(form::formControl<QLabel>(w, "lblPassword")->toolTip(), hint);
    EXPECT_EQ(ui(w).PasswordEdit->toolTip(), hint);
    EXPECT_EQ(ui(w).PasswordEdit->echoMode(), QLineEdit::Password);
    ui(w).PasswordEdit->setText(u"s3cret"_s);
    // Six typed characters show as six asterisks. The masking sign is pinned as well, since a
    // style may use another, such as a bullet.
    EXPECT_EQ(ui(w).PasswordEdit->displayText(), u"******"_s);

    EXPECT_EQ(ui(w).btnSave->text(), u"Save"_s);
    EXPECT_TRUE(ui(w).btnSave->isDefault());
    EXPECT_EQ(ui(w).btnClose->text(), u"Close"_s);
}

TEST_F(SettingsDialog, ShowsTheFileAndSavesTheSixKeysInOrder) {
    testutil::writeFile(userSettingsPath(), "[SETT]\r\nNAME=Old\r\nPASSW=legacy-plain\r\n"
                                            "USERNAME=ann\r\nEMAIL=a@example.com\r\n");
    TfrmSettings w;
    // Registered before exec(), which does not return until the dialog closes: the poll timer
    // fires inside exec()'s own event loop and runs this code there. The click on Save closes the
    // dialog and so lets exec() return.
    whenShown<TfrmSettings>([&](TfrmSettings* d) {
        // A plain password of an older version is shown as it is.
        EXPECT_EQ(ui(*d).PasswordEdit->text(), u"legacy-plain"_s);
        EXPECT_EQ(ui(*d).NameEdit->text(), u"Old"_s);
        EXPECT_EQ(ui(*d).UsernameEdit->text(), u"ann"_s);
        EXPECT_EQ(ui(*d).EmailEdit->text(), u"a@example.com"_s);
        EXPECT_EQ(ui(*d).CompanyEdit->text(), QString());
        ui(*d).NameEdit->setText(u"  Ann Lee"_s);
        ui(*d).CompanyEdit->setText(u"ACME"_s);
        ui(*d).MyFaxEdit->setText(u"15550100100"_s);
        ui(*d).btnSave->click();
    });
    EXPECT_EQ(w.exec(), QDialog::Accepted);
    EXPECT_TRUE(Dialogs::takeShown().isEmpty());

    const QString text = QString::fromLatin1(testutil::readFile(userSettingsPath()));
    // The keys the file had keep their places; the new ones follow in the save order.
    QStringList order;
    for (const QString& line : text.split(u"\r\n"_s, Qt::SkipEmptyParts))
        order.append(line.section(u'=', 0, 0));
    // The two missing keys are added after EMAIL, COMPANY before MYFAX as in a new file. The exact
    // list also shows that the language list and the delivery report box, left alone here, add no
    // key to the file.
    EXPECT_EQ(order, (QStringList{u"[SETT]"_s, u"NAME"_s, u"PASSW"_s, u"USERNAME"_s, u"EMAIL"_s,
                                  u"COMPANY"_s, u"MYFAX"_s}));
    // Saved protected, read back plain.
    EXPECT_TRUE(key(u"PASSW"_s).startsWith(QLatin1String(kProtectedPasswordMarker)));
    EXPECT_FALSE(text.contains(u"legacy-plain"_s));
    const UserSettings s = readUserSettings();
    EXPECT_EQ(s.password, u"legacy-plain"_s);
    EXPECT_EQ(s.company, u"ACME"_s);
    EXPECT_EQ(s.myfax, u"15550100100"_s);
    EXPECT_TRUE(text.contains(u"NAME=  Ann Lee"_s)); // as typed
}

TEST_F(SettingsDialog, NewFileGetsTheKeysInTheSaveOrder) {
    TfrmSettings w;
    whenShown<TfrmSettings>([&](TfrmSettings* d) {
        ui(*d).UsernameEdit->setText(u"bob"_s); // no password: passes the check
        ui(*d).btnSave->click();
    });
    EXPECT_EQ(w.exec(), QDialog::Accepted);
    // SetUp makes the folder but no file, so this is the whole result: empty fields get their keys
    // too, and an empty password is written as nothing rather than as a protected value.
    EXPECT_EQ(testutil::readFile(userSettingsPath()),
              "[SETT]\r\nNAME=\r\nCOMPANY=\r\nEMAIL=\r\nMYFAX=\r\nUSERNAME=bob\r\nPASSW=\r\n");
}

TEST_F(SettingsDialog, BothCredentialsEmptyChangeNothing) {
    // The comment line and the lower-case key would betray a rewrite: a file read and saved again
    // in another form differs in bytes even where its values are the same.
    const QByteArray before = "; mine\r\n[SETT]\r\nNAME=Ann\r\nusername=\r\n";
    testutil::writeFile(userSettingsPath(), before);
    TfrmSettings w;
    whenShown<TfrmSettings>([&](TfrmSettings* d) {
        ui(*d).NameEdit->setText(u"Changed"_s);
        ui(*d).btnSave->click();
        EXPECT_TRUE(d->isVisible()) << "the dialog stays open";
        const QList<Dialogs::Shown> shown = Dialogs::takeShown();
        // A fatal check leaves just this lambda, not the test. Close is then not pressed, and the
        // dialog stays up until whenShown rejects it after 10 seconds, so exec() still returns.
        ASSERT_EQ(shown.size(), 1);
        EXPECT_EQ(shown[0].icon, Dialogs::Icon::Error);
        EXPECT_EQ(shown[0].text, u"You have to fill your authorization informations first"_s);
        ui(*d).btnClose->click();
    });
    EXPECT_EQ(w.exec(), QDialog::Rejected);
    EXPECT_EQ(testutil::readFile(userSettingsPath()), before);
}

TEST_F(SettingsDialog, CloseAndTitleBarWriteNothing) {
    // The password stored protected: a plain one is protected in the file as
    // soon as it is read, which is a write of its own.
    const QByteArray before =
        "[SETT]\r\nNAME=Ann\r\nUSERNAME=ann\r\nPASSW=" + protectPassword(u"pw"_s).toLatin1() +
        "\r\n";
    testutil::writeFile(userSettingsPath(), before);
    const struct {
        const char* how;
        std::function<void(TfrmSettings*)> close;
    } ways[] = {
        {"Close", [](TfrmSettings* d) { ui(*d).btnClose->click(); }},
        {"title bar", [](TfrmSettings* d) { d->close(); }},
        {"Escape", [](TfrmSettings* d) { QTest::keyClick(ui(*d).NameEdit, Qt::Key_Escape); }},
    };
    // A new dialog for each way: the name it reads from the file shows that "Typed" from the round
    // before was not kept.
    for (const auto& way : ways) {
        TfrmSettings w;
        whenShown<TfrmSettings>([&](TfrmSettings* d) {
            EXPECT_EQ(ui(*d).NameEdit->text(), u"Ann"_s) << way.how; // the file's value again
            ui(*d).NameEdit->setText(u"Typed"_s);
            ui(*d).PasswordEdit->clear();
            way.close(d);
        });
        EXPECT_EQ(w.exec(), QDialog::Rejected) << way.how;
        EXPECT_EQ(testutil::readFile(userSettingsPath()), before) << way.how;
    }
}

TEST_F(SettingsDialog, KeyboardAloneFillsAndSaves) {
    TfrmSettings w;
    whenShown<TfrmSettings>([&](TfrmSettings* d) {
        // Activated by hand because focusWidget() is null while the application has no active
        // window, and the test types into whatever has the focus.
        d->activateWindow();
        QApplication::setActiveWindow(d);
        // One text for each edit in Tab order, from NameEdit to PasswordEdit; a field moved in the
        // form needs the same move here.
        const char* typed[] = {"Ann Lee", "ACME", "ann@example.com", "15550100100", "ann", "pw"};
        for (const char* text : typed) {
            QWidget* focus = QApplication::focusWidget();
            ASSERT_NE(focus, nullptr);
            QTest::keyClicks(focus, QLatin1String(text));
            QTest::keyClick(focus, Qt::Key_Tab);
        }
        // The language list keeps its choice (the system's) and passes on.
        EXPECT_EQ(QApplication::focusWidget()->objectName(), u"LanguageCB"_s);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        // Space ticks the delivery report box, Tab goes on to Save.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), ui(*d).btnSave);
        // Sent to the password field although Save has the focus by now: the line edit passes
        // Return on to the dialog, which clicks its default button.
        QTest::keyClick(ui(*d).PasswordEdit, Qt::Key_Return); // Enter presses Save
    });
    EXPECT_EQ(w.exec(), QDialog::Accepted);
    const UserSettings s = readUserSettings();
    EXPECT_EQ(s.name, u"Ann Lee"_s);
    EXPECT_EQ(s.company, u"ACME"_s);
    EXPECT_EQ(s.email, u"ann@example.com"_s);
    EXPECT_EQ(s.myfax, u"15550100100"_s);
    EXPECT_EQ(s.username, u"ann"_s);
    EXPECT_EQ(s.password, u"pw"_s);
    EXPECT_TRUE(readAutoDeliveryReport());
}

TEST_F(SettingsDialog, ReadOnlyFileIsReportedAndKept) {
    // With a plain password, reading the settings calls for a write that protects it, and this
    // file refuses that one as well as the one from Save. Both have to leave the bytes as they
    // were.
    const QByteArray before = "[SETT]\r\nUSERNAME=ann\r\nPASSW=pw\r\n";
    testutil::writeFile(userSettingsPath(), before);
    ASSERT_TRUE(QFile::setPermissions(userSettingsPath(), QFile::ReadOwner | QFile::ReadGroup));
    TfrmSettings w;
    whenShown<TfrmSettings>([&](TfrmSettings* d) {
        ui(*d).NameEdit->setText(u"Ann"_s);
        ui(*d).btnSave->click();
        EXPECT_TRUE(d->isVisible()) << "the dialog stays open";
        const QList<Dialogs::Shown> shown = Dialogs::takeShown();
        // The one message is that of Save, so a failure to protect the password while loading must
        // pass without a message of its own.
        ASSERT_EQ(shown.size(), 1);
        EXPECT_EQ(shown[0].icon, Dialogs::Icon::Error);
        EXPECT_TRUE(shown[0].text.startsWith(u"Unable to write to"_s))
            << shown[0].text.toStdString();
        EXPECT_EQ(ui(*d).NameEdit->text(), u"Ann"_s) << "what was typed is still there";
        ui(*d).btnClose->click();
    });
    EXPECT_EQ(w.exec(), QDialog::Rejected);
    EXPECT_EQ(testutil::readFile(userSettingsPath()), before);
}

TEST_F(SettingsDialog, TranslationRetitlesOnShow) {
    // Written before the dialog is built. An entry names the form, then the control if there is
    // one, then the property: Caption becomes the window title or the button text, Hint the tool
    // tip.
    testutil::writeFile(ProgramFolder() + u"translation.ini"_s,
                        "[frmSettings]\r\nfrmSettings.Caption=Einstellungen\r\n"
                        "frmSettings.btnSave.Caption=Speichern\r\n"
                        "frmSettings.PasswordEdit.Hint=Ihr Passwort\r\n");
    TfrmSettings w;
    whenShown<TfrmSettings>([&](TfrmSettings* d) {
        EXPECT_EQ(d->windowTitle(), u"Einstellungen"_s);
        EXPECT_EQ(ui(*d).btnSave->text(), u"Speichern"_s);
        EXPECT_EQ(ui(*d).PasswordEdit->toolTip(), u"Ihr Passwort"_s);
        ui(*d).btnClose->click();
    });
    w.exec();
    QFile::remove(ProgramFolder() + u"translation.ini"_s);
}

} // namespace
