// The Send Fax dialog's window: its controls, translation, the number fields,
// the logo and the address book and settings windows it opens.
#include "sendfaxtest.h"

using namespace peers;

// The checks of the untouched dialog come before the keyboard part, because the Escape at the end
// hides the window.
TEST_F(SendFaxDialog, FormContracts) {
    // The fixture owns the dialog behind this reference, and another open() in the same test would
    // destroy it.
    TfrmSendFax& d = open();
    EXPECT_EQ(d.size(), QSize(455, 331));
    EXPECT_EQ(d.windowTitle(), QStringLiteral("Telvanta"));
    // The names the translation file addresses.
    for (const char* name : {"frmSendFax",
                             "Image1",
                             "Bevel1",
                             "Bevel2",
                             "lblTo",
                             "ToEdit",
                             "cbSave",
                             "AddressButton",
                             "lblSubject",
                             "SubjectEdit",
                             "lblCountry",
                             "CountryCB",
                             "lblFaxNo",
                             "PrefixEdit",
                             "Label7",
                             "NumberEdit",
                             "AddButton",
                             "lstRecips",
                             "btnLoadBroadcastList",
                             "btnDeleteNumber",
                             "btnClearList",
                             "ListBox2",
                             "LogoImage",
                             "CoverPageBtn",
                             "SettingsButton",
                             "SpeedButton1",
                             "PagesButton",
                             "SendButton",
                             "CloseButton",
                             "PopupMenu1",
                             "LoadList1",
                             "N1",
                             "DeleteSelected1",
                             "DeleteAll1"})
        EXPECT_TRUE(d.objectName() == QLatin1StringView(name) ||
                    d.findChild<QObject*>(QString::fromLatin1(name)))
            << name;
    windowtest::expectLaidOut(d);
    windowtest::expectTextsFit(d);
    windowtest::expectNamedForScreenReaders(d);
    windowtest::expectBuddies(d, TfrmSendFax::formTable());
    windowtest::expectTabOrder(d, TfrmSendFax::formTable());
    // Add stays disabled while the number box is empty, as it is in a fresh dialog.
    EXPECT_FALSE(ui(d).AddButton->isEnabled());
    EXPECT_TRUE(ui(d).SendButton->isDefault());
    // The settings written by SetUp hold no SHOWLOGO entry, so the logo stays hidden until a test
    // sets one.
    EXPECT_FALSE(ui(d).LogoImage->isVisible());
    EXPECT_EQ(ui(d).ListBox2->focusPolicy(), Qt::NoFocus);
    EXPECT_EQ(items(ui(d).lstRecips), QStringList());
    // The three entries are the three lines of the cprefix.txt that SetUp writes. Index 0 is
    // therefore United States with code 1, which the number tests rely on for their expected
    // entries.
    ASSERT_EQ(ui(d).CountryCB->count(), 3);
    EXPECT_EQ(ui(d).CountryCB->currentIndex(), 0);
    EXPECT_EQ(d.coverChoice(), CoverChoice());

    // Keyboard: Tab walks the fields from the To box in visual order.
    d.activateWindow();
    (void)QTest::qWaitForWindowActive(&d, 1000);
    // The result of the wait above is dropped, so a desktop that never activates the window does
    // not fail the test there. The walk needs only the dialog's own idea of its focus widget.
    ui(d).ToEdit->setFocus();
    for (QWidget* next :
         {static_cast<QWidget*>(ui(d).cbSave), static_cast<QWidget*>(ui(d).AddressButton),
          static_cast<QWidget*>(ui(d).SubjectEdit)}) {
        // The key goes to whichever child holds the focus now, so each step starts where the last
        // one ended. One wrong stop in the chain shows at that step and usually at the ones after
        // it.
        QTest::keyClick(d.focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(d.focusWidget(), next);
    }
    // Escape reaches QDialog's reject(), which hides the dialog and sets the result. The object
    // itself lives on in the fixture, so it can still be asked for both.
    QTest::keyClick(&d, Qt::Key_Escape);
    EXPECT_FALSE(d.isVisible());
    EXPECT_EQ(d.result(), QDialog::Rejected);
}

TEST_F(SendFaxDialog, TranslationReplacesTitleCaptionsAndMessages) {
    // The file has to be in the program folder before open() below. The mark *|* inside a message
    // stands for a line break: "Kein Ziel*|*angegeben" is expected in the box as two lines joined
    // by CR LF.
    testutil::writeFile(program + QStringLiteral("translation.ini"),
                        "[frmSendFax]\r\nfrmSendFax.Caption=Fax senden\r\n"
                        "frmSendFax.SendButton.Caption=&Senden\r\n"
                        "frmSendFax.LoadList1.Caption=Liste laden\r\n"
                        "frmSendFax.ToEdit.Hint=Name\r\n"
                        "[Misc]\r\nEnterDestination=Kein Ziel*|*angegeben\r\n");
    TfrmSendFax& d = open(freePort("127.0.0.1"));
    EXPECT_EQ(d.windowTitle(), QStringLiteral("Fax senden"));
    EXPECT_EQ(ui(d).SendButton->text(), QStringLiteral("&Senden"));
    EXPECT_EQ(ui(d).LoadList1->text(), QStringLiteral("Liste laden"));
    EXPECT_EQ(ui(d).ToEdit->toolTip(), QStringLiteral("Name"));
    // The recipient list and the number box are both empty, so Send has no destination and ends
    // with the translated message. Just one text is expected, so no connection error may follow
    // it.
    QTest::mouseClick(ui(d).SendButton, Qt::LeftButton);
    EXPECT_EQ(texts(Dialogs::takeShown()), QStringList{QStringLiteral("Kein Ziel\r\nangegeben")});
}

TEST_F(SendFaxDialog, NumberFieldsAndListButtons) {
    TfrmSendFax& d = open();
    // Add follows the text of the number box alone; the prefix box is still empty here.
    ui(d).NumberEdit->setText(QStringLiteral("5"));
    EXPECT_TRUE(ui(d).AddButton->isEnabled());
    ui(d).NumberEdit->clear();
    EXPECT_FALSE(ui(d).AddButton->isEnabled());

    // Letters in the number: OnlyNumbers shown over the typed number, then both
    // boxes emptied, nothing added.
    ui(d).PrefixEdit->setText(QStringLiteral("30"));
    // The hyphen is enough to have the number refused, while the prefix 30 is plain digits. Both
    // boxes are emptied all the same.
    ui(d).NumberEdit->setText(QStringLiteral("12-3"));
    // The observer fills this while the message is up. Once the click has returned the boxes are
    // already empty, so the order of message and clearing could not be seen from outside.
    QStringList fieldsUnderTheBox;
    Dialogs::setBoxObserver([&](const Dialogs::Shown&) {
        fieldsUnderTheBox = {ui(d).PrefixEdit->text(), ui(d).NumberEdit->text()};
    });
    QTest::mouseClick(ui(d).AddButton, Qt::LeftButton);
    // The observer holds references to locals of this test, so it is taken out before they go and
    // before later clicks show other boxes.
    Dialogs::setBoxObserver({});
    EXPECT_EQ(texts(Dialogs::takeShown()),
              QStringList{QStringLiteral("You can use only numbers in number field.")});
    EXPECT_EQ(fieldsUnderTheBox, strings({"30", "12-3"}));
    EXPECT_TRUE(ui(d).PrefixEdit->text().isEmpty());
    EXPECT_TRUE(ui(d).NumberEdit->text().isEmpty());
    EXPECT_EQ(ui(d).lstRecips->count(), 0);

    ui(d).ToEdit->setText(QStringLiteral("Ann"));
    // Each entry is country code, prefix, number, then @ and the name. With code 1, the prefix
    // emptied by the refusal above and the name Ann, 123 becomes 1123@Ann. The third round builds
    // the same entry again and must not add a second copy.
    for (const char* n : {"123", "456", "123"}) {
        ui(d).NumberEdit->setText(QString::fromLatin1(n));
        QTest::mouseClick(ui(d).AddButton, Qt::LeftButton);
    }
    EXPECT_EQ(items(ui(d).lstRecips), strings({"1123@Ann", "1456@Ann"}));
    // Add leaves the To box alone, which is why the second number got the same name without typing
    // it again.
    EXPECT_EQ(ui(d).ToEdit->text(), QStringLiteral("Ann"));

    // Delete Selected with nothing selected does nothing; then with a selection.
    ui(d).lstRecips->clearSelection();
    // Clearing the selection still leaves a current row in a QListWidget, so that is removed as
    // well. Otherwise a delete that goes by the current row would find one.
    ui(d).lstRecips->setCurrentRow(-1);
    QTest::mouseClick(ui(d).btnDeleteNumber, Qt::LeftButton);
    EXPECT_EQ(ui(d).lstRecips->count(), 2);
    ui(d).lstRecips->setCurrentRow(0);
    QTest::mouseClick(ui(d).btnDeleteNumber, Qt::LeftButton);
    EXPECT_EQ(items(ui(d).lstRecips), strings({"1456@Ann"}));
    // The visible list and the dialog's own recipients are separate views of the same entries, so
    // a removal has to show in both.
    EXPECT_EQ(d.recipients().entries(), strings({"1456@Ann"}));
    QTest::mouseClick(ui(d).btnClearList, Qt::LeftButton);
    EXPECT_EQ(ui(d).lstRecips->count(), 0);
    EXPECT_TRUE(d.recipients().isEmpty());

    // Preview opens the image; the logo opens the home page only when set.
    QTest::mouseClick(ui(d).SpeedButton1, Qt::LeftButton);
    // Taking the opened items also empties the record, so the check after the logo call sees only
    // what that call opened.
    EXPECT_EQ(Dialogs::takeOpened(), QStringList{image});
    // The logo is hidden with these settings, so its handler is called directly rather than
    // through a mouse click.
    d.LogoImageClick(); // no home page in the settings
    EXPECT_TRUE(Dialogs::takeOpened().isEmpty());
}

TEST_F(SendFaxDialog, LogoShownAndMissingLogoSwitchedOff) {
    writeProgramSettings(
        QStringLiteral("127.0.0.1"), false,
        QStringLiteral("[APP]\r\nSHOWLOGO=1\r\nHOMEURL=https://telvanta.example/\r\n"));
    {
        TfrmSendFax& d = open();
        // SHOWLOGO is 1 but no logo.bmp exists in the program folder yet. The dialog hides the
        // image and also writes 0 back to the settings, as the next check reads from the file.
        EXPECT_FALSE(ui(d).LogoImage->isVisible());
        EXPECT_EQ(IniReadInteger(programSettingsPath(), QStringLiteral("APP"),
                                 QStringLiteral("SHOWLOGO")),
                  0);
    }
    { // An installed settings file the user cannot write: the switch is kept for
      // this user, the installed file stays as it is, and no error is shown.
        writeProgramSettings(
            QStringLiteral("127.0.0.1"), false,
            QStringLiteral("[APP]\r\nSHOWLOGO=1\r\nHOMEURL=https://telvanta.example/\r\n"));
        const QString installed = program + QStringLiteral("ini/params.ini");
        const QByteArray before = testutil::readFile(installed);
        // With read permission alone the installed file refuses a write from an ordinary account,
        // which sends the dialog to the per-user settings instead.
        ASSERT_TRUE(QFile::setPermissions(installed, QFileDevice::ReadOwner));
        TfrmSendFax& d = open();
        EXPECT_FALSE(ui(d).LogoImage->isVisible());
        EXPECT_TRUE(Dialogs::takeShown().isEmpty());
        EXPECT_EQ(testutil::readFile(installed), before);
        // The installed file still says 1, so the 0 read here comes from the user's override,
        // which wins over it.
        EXPECT_EQ(readFaxSettings().showLogo, 0);
        // Write permission has to come back before the settings are written again below.
        QFile::setPermissions(installed, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        // A leftover override would go on supplying SHOWLOGO 0 and hide the logo in the last part,
        // whatever the installed file says.
        QFile::remove(programSettingsOverridePath());
    }
    writeProgramSettings(
        QStringLiteral("127.0.0.1"), false,
        QStringLiteral("[APP]\r\nSHOWLOGO=1\r\nHOMEURL=https://telvanta.example/\r\n"));
    QImage logo(40, 20, QImage::Format_RGB32);
    logo.fill(Qt::red);
    // The image must be on disk before open(), since a dialog that finds none switches the logo
    // off.
    ASSERT_TRUE(logo.save(program + QStringLiteral("logo.bmp"), "BMP"));
    TfrmSendFax& d = open();
    EXPECT_TRUE(ui(d).LogoImage->isVisible());
    QTest::mouseClick(ui(d).LogoImage, Qt::LeftButton);
    EXPECT_EQ(Dialogs::takeOpened(), QStringList{QStringLiteral("https://telvanta.example/")});
}

TEST_F(SendFaxDialog, AddressBookPickAndConfig) {
    // The fields are parted by $@#. The first two, Ann and Lee, are joined with a space to make
    // the recipient's name, and the last is the number; Acme appears in neither result.
    testutil::writeFile(user + QStringLiteral("address/addrs.lst"),
                        "Ann$@#Lee$@#Acme$@#1555 0100199\r\n");
    TfrmSendFax& d = open();
    // Closed without a choice: nothing changes.
    windowtest::whenShown<TfrmABook>([](TfrmABook* book) { ui(*book).btnClose->click(); });
    // The handler for the address book is registered before this click, because the checks that
    // follow expect the window to have opened and closed by the time the click returns.
    QTest::mouseClick(ui(d).AddressButton, Qt::LeftButton);
    EXPECT_EQ(ui(d).lstRecips->count(), 0);
    // A contact chosen: it joins the list, its name fills the To box and its
    // number (spaces kept) numberstr.
    windowtest::whenShown<TfrmABook>([](TfrmABook* book) {
        book->setCurrentRow(0);
        ui(*book).RecipButton->click();
    });
    QTest::mouseClick(ui(d).AddressButton, Qt::LeftButton);
    // A contact's number is taken as it stands. Country code 1 is selected, yet the entry begins
    // 1555 and not 11555, unlike a number that goes through Add.
    EXPECT_EQ(items(ui(d).lstRecips), QStringList{QStringLiteral("1555 0100199@Ann Lee")});
    EXPECT_EQ(ui(d).ToEdit->text(), QStringLiteral("Ann Lee"));
    EXPECT_EQ(d.destinationNumber(), QStringLiteral("1555 0100199"));

    // Config: the settings dialog, then the settings read again.
    windowtest::whenShown<TfrmSettings>([](TfrmSettings* settings) {
        ui(*settings).UsernameEdit->setText(QStringLiteral("carol"));
        ui(*settings).PasswordEdit->setText(QStringLiteral("secret"));
        ui(*settings).btnSave->click();
    });
    QTest::mouseClick(ui(d).SettingsButton, Qt::LeftButton);
    // SetUp stored demo for both values, so carol and secret can only come from a fresh read after
    // the save.
    EXPECT_EQ(d.settings().user.username, QStringLiteral("carol"));
    EXPECT_EQ(d.settings().user.password, QStringLiteral("secret"));
    EXPECT_TRUE(Dialogs::takeShown().isEmpty());
}

TEST_F(SendFaxDialog, CoverPageChoiceBelongsToTheDialog) {
    TfrmSendFax& d = open();
    // General and a note, confirmed with OK.
    chooseCoverWithNote(d, 1, QStringLiteral("Please call back"));
    // Kind 1 is the button index in the cover window, and the note is held as a list of lines,
    // here just one.
    const CoverChoice general{1, {QStringLiteral("Please call back")}};
    EXPECT_EQ(d.coverChoice(), general);
    // Urgent picked but the window closed with its close box: the choice
    // stays, and the window opens again on what the user left.
    windowtest::whenShown<TFrmCVPage>([](TFrmCVPage* cover) {
        EXPECT_EQ(ui(*cover).CoverPageRG->itemIndex(), 1);
        ui(*cover).CoverPageRG->button(2)->click();
        cover->close();
    });
    QTest::mouseClick(ui(d).CoverPageBtn, Qt::LeftButton);
    // Only OK hands a pick over to the dialog. The window keeps its own state, so it can stand at
    // 2 while the dialog still holds 1 with its note.
    EXPECT_EQ(d.coverChoice(), general);
    windowtest::whenShown<TFrmCVPage>([](TFrmCVPage* cover) {
        EXPECT_EQ(ui(*cover).CoverPageRG->itemIndex(), 2);
        cover->close();
    });
    QTest::mouseClick(ui(d).CoverPageBtn, Qt::LeftButton);

    // The next dialog starts without a cover page, its window at "Do not send".
    TfrmSendFax& next = open();
    // The open() above has destroyed the first dialog, so d must not be used from here on.
    EXPECT_EQ(next.coverChoice(), CoverChoice());
    windowtest::whenShown<TFrmCVPage>([](TFrmCVPage* cover) {
        EXPECT_EQ(ui(*cover).CoverPageRG->itemIndex(), 0);
        // A note needs a cover page to stand on, so its button is disabled at index 0.
        EXPECT_FALSE(ui(*cover).TextOnCVBtn->isEnabled());
        cover->close();
    });
    QTest::mouseClick(ui(next).CoverPageBtn, Qt::LeftButton);
    EXPECT_TRUE(Dialogs::takeShown().isEmpty());
}
