// The Send Fax dialog's window: its controls, translation, the number fields,
// the logo and the address book and settings windows it opens.
#include "sendfaxtest.h"

using namespace peers;

TEST_F(SendFaxDialog, ControlsAtTheirPlaces) {
    TfrmSendFax& d = open();
    EXPECT_EQ(d.size(), QSize(455, 331));
    EXPECT_EQ(d.windowTitle(), QStringLiteral("Telvanta"));
    struct Place {
        QWidget* w;
        QRect r;
    };
    for (const Place& p : {Place{d.Image1, {16, 6, 104, 191}},
                           Place{d.ToEdit, {176, 7, 119, 21}},
                           Place{d.cbSave, {301, 9, 45, 17}},
                           Place{d.AddressButton, {350, 4, 99, 25}},
                           Place{d.SubjectEdit, {176, 36, 194, 21}},
                           Place{d.CountryCB, {176, 63, 194, 21}},
                           Place{d.PrefixEdit, {176, 90, 34, 21}},
                           Place{d.NumberEdit, {224, 90, 120, 21}},
                           Place{d.AddButton, {350, 89, 99, 25}},
                           Place{d.lstRecips, {138, 121, 207, 96}},
                           Place{d.btnLoadBroadcastList, {350, 125, 99, 25}},
                           Place{d.btnDeleteNumber, {350, 157, 99, 25}},
                           Place{d.btnClearList, {350, 189, 99, 25}},
                           Place{d.ListBox2, {138, 224, 311, 49}},
                           Place{d.LogoImage, {2, 205, 132, 47}},
                           Place{d.CoverPageBtn, {17, 265, 103, 25}},
                           Place{d.SettingsButton, {17, 298, 103, 25}},
                           Place{d.SpeedButton1, {148, 290, 23, 22}},
                           Place{d.PagesButton, {171, 290, 18, 22}},
                           Place{d.SendButton, {211, 290, 75, 25}},
                           Place{d.CloseButton, {299, 290, 75, 25}}})
        EXPECT_EQ(p.w->geometry(), p.r) << p.w->objectName().toStdString();
    EXPECT_FALSE(d.AddButton->isEnabled());
    EXPECT_TRUE(d.SendButton->isDefault());
    EXPECT_FALSE(d.LogoImage->isVisible());
    EXPECT_EQ(d.ListBox2->focusPolicy(), Qt::NoFocus);
    EXPECT_EQ(items(d.lstRecips), QStringList());
    ASSERT_EQ(d.CountryCB->count(), 3);
    EXPECT_EQ(d.CountryCB->currentIndex(), 0);
    EXPECT_EQ(d.coverChoice(), CoverChoice());

    // Keyboard: Tab walks the fields from the To box in visual order.
    d.activateWindow();
    (void)QTest::qWaitForWindowActive(&d, 1000);
    d.ToEdit->setFocus();
    for (QWidget* next : {static_cast<QWidget*>(d.cbSave), static_cast<QWidget*>(d.AddressButton),
                          static_cast<QWidget*>(d.SubjectEdit)}) {
        QTest::keyClick(d.focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(d.focusWidget(), next);
    }
    QTest::keyClick(&d, Qt::Key_Escape);
    EXPECT_FALSE(d.isVisible());
    EXPECT_EQ(d.result(), QDialog::Rejected);
}

TEST_F(SendFaxDialog, TranslationReplacesTitleCaptionsAndMessages) {
    testutil::writeFile(program + QStringLiteral("translation.ini"),
                        "[frmSendFax]\r\nfrmSendFax.Caption=Fax senden\r\n"
                        "frmSendFax.SendButton.Caption=&Senden\r\n"
                        "frmSendFax.LoadList1.Caption=Liste laden\r\n"
                        "frmSendFax.ToEdit.Hint=Name\r\n"
                        "[Misc]\r\nEnterDestination=Kein Ziel*|*angegeben\r\n");
    TfrmSendFax& d = open(freePort("127.0.0.1"));
    EXPECT_EQ(d.windowTitle(), QStringLiteral("Fax senden"));
    EXPECT_EQ(d.SendButton->text(), QStringLiteral("&Senden"));
    EXPECT_EQ(d.LoadList1->text(), QStringLiteral("Liste laden"));
    EXPECT_EQ(d.ToEdit->toolTip(), QStringLiteral("Name"));
    QTest::mouseClick(d.SendButton, Qt::LeftButton);
    EXPECT_EQ(texts(Dialogs::takeShown()), QStringList{QStringLiteral("Kein Ziel\r\nangegeben")});
}

TEST_F(SendFaxDialog, NumberFieldsAndListButtons) {
    TfrmSendFax& d = open();
    d.NumberEdit->setText(QStringLiteral("5"));
    EXPECT_TRUE(d.AddButton->isEnabled());
    d.NumberEdit->clear();
    EXPECT_FALSE(d.AddButton->isEnabled());

    // Letters in the number: OnlyNumbers, both boxes emptied, nothing added.
    d.PrefixEdit->setText(QStringLiteral("30"));
    d.NumberEdit->setText(QStringLiteral("12-3"));
    QTest::mouseClick(d.AddButton, Qt::LeftButton);
    EXPECT_EQ(texts(Dialogs::takeShown()),
              QStringList{QStringLiteral("You can use only numbers in number field.")});
    EXPECT_TRUE(d.PrefixEdit->text().isEmpty());
    EXPECT_TRUE(d.NumberEdit->text().isEmpty());
    EXPECT_EQ(d.lstRecips->count(), 0);

    d.ToEdit->setText(QStringLiteral("Ann"));
    for (const char* n : {"123", "456", "123"}) {
        d.NumberEdit->setText(QString::fromLatin1(n));
        QTest::mouseClick(d.AddButton, Qt::LeftButton);
    }
    EXPECT_EQ(items(d.lstRecips), strings({"1123@Ann", "1456@Ann"}));
    EXPECT_EQ(d.ToEdit->text(), QStringLiteral("Ann"));

    // Delete Selected with nothing selected does nothing; then with a selection.
    d.lstRecips->clearSelection();
    d.lstRecips->setCurrentRow(-1);
    QTest::mouseClick(d.btnDeleteNumber, Qt::LeftButton);
    EXPECT_EQ(d.lstRecips->count(), 2);
    d.lstRecips->setCurrentRow(0);
    QTest::mouseClick(d.btnDeleteNumber, Qt::LeftButton);
    EXPECT_EQ(items(d.lstRecips), strings({"1456@Ann"}));
    EXPECT_EQ(d.recipients().entries(), strings({"1456@Ann"}));
    QTest::mouseClick(d.btnClearList, Qt::LeftButton);
    EXPECT_EQ(d.lstRecips->count(), 0);
    EXPECT_TRUE(d.recipients().isEmpty());

    // Preview opens the image; the logo opens the home page only when set.
    QTest::mouseClick(d.SpeedButton1, Qt::LeftButton);
    EXPECT_EQ(Dialogs::takeOpened(), QStringList{image});
    d.homeURL.clear();
    d.LogoImageClick();
    EXPECT_TRUE(Dialogs::takeOpened().isEmpty());
}

TEST_F(SendFaxDialog, LogoShownAndMissingLogoSwitchedOff) {
    writeProgramSettings(
        QStringLiteral("127.0.0.1"), false,
        QStringLiteral("[APP]\r\nSHOWLOGO=1\r\nHOMEURL=https://telvanta.example/\r\n"));
    {
        TfrmSendFax& d = open();
        EXPECT_FALSE(d.LogoImage->isVisible());
        EXPECT_EQ(IniReadInteger(programSettingsPath(), QStringLiteral("APP"),
                                 QStringLiteral("SHOWLOGO")),
                  0);
    }
    writeProgramSettings(
        QStringLiteral("127.0.0.1"), false,
        QStringLiteral("[APP]\r\nSHOWLOGO=1\r\nHOMEURL=https://telvanta.example/\r\n"));
    QImage logo(40, 20, QImage::Format_RGB32);
    logo.fill(Qt::red);
    ASSERT_TRUE(logo.save(program + QStringLiteral("logo.bmp"), "BMP"));
    TfrmSendFax& d = open();
    EXPECT_TRUE(d.LogoImage->isVisible());
    QTest::mouseClick(d.LogoImage, Qt::LeftButton);
    EXPECT_EQ(Dialogs::takeOpened(), QStringList{QStringLiteral("https://telvanta.example/")});
}

TEST_F(SendFaxDialog, AddressBookPickAndConfig) {
    testutil::writeFile(user + QStringLiteral("address/addrs.lst"),
                        "Ann$@#Lee$@#Acme$@#1555 0100199\r\n");
    TfrmSendFax& d = open();
    // Closed without a choice: nothing changes.
    windowtest::whenShown<TfrmABook>([](TfrmABook* book) { book->btnClose->click(); });
    QTest::mouseClick(d.AddressButton, Qt::LeftButton);
    EXPECT_EQ(d.lstRecips->count(), 0);
    // A contact chosen: it joins the list, its name fills the To box and its
    // number (spaces kept) numberstr.
    windowtest::whenShown<TfrmABook>([](TfrmABook* book) {
        book->setCurrentRow(0);
        book->RecipButton->click();
    });
    QTest::mouseClick(d.AddressButton, Qt::LeftButton);
    EXPECT_EQ(items(d.lstRecips), QStringList{QStringLiteral("1555 0100199@Ann Lee")});
    EXPECT_EQ(d.ToEdit->text(), QStringLiteral("Ann Lee"));
    EXPECT_EQ(d.numberstr, QStringLiteral("1555 0100199"));

    // Config: the settings dialog, then the settings read again.
    windowtest::whenShown<TfrmSettings>([](TfrmSettings* settings) {
        settings->UsernameEdit->setText(QStringLiteral("carol"));
        settings->PasswordEdit->setText(QStringLiteral("secret"));
        settings->btnSave->click();
    });
    QTest::mouseClick(d.SettingsButton, Qt::LeftButton);
    EXPECT_EQ(d.username, QStringLiteral("carol"));
    EXPECT_EQ(d.passwstr, QStringLiteral("secret"));
    EXPECT_TRUE(Dialogs::takeShown().isEmpty());
}

TEST_F(SendFaxDialog, CoverPageChoiceBelongsToTheDialog) {
    TfrmSendFax& d = open();
    // General and a note, confirmed with OK.
    chooseCoverWithNote(d, 1, QStringLiteral("Please call back"));
    const CoverChoice general{1, {QStringLiteral("Please call back")}};
    EXPECT_EQ(d.coverChoice(), general);
    // Urgent picked but the window closed with its close box: the choice
    // stays, and the window opens again on what the user left.
    windowtest::whenShown<TFrmCVPage>([](TFrmCVPage* cover) {
        EXPECT_EQ(cover->CoverPageRG->itemIndex(), 1);
        cover->CoverPageRG->button(2)->click();
        cover->close();
    });
    QTest::mouseClick(d.CoverPageBtn, Qt::LeftButton);
    EXPECT_EQ(d.coverChoice(), general);
    windowtest::whenShown<TFrmCVPage>([](TFrmCVPage* cover) {
        EXPECT_EQ(cover->CoverPageRG->itemIndex(), 2);
        cover->close();
    });
    QTest::mouseClick(d.CoverPageBtn, Qt::LeftButton);

    // The next dialog starts without a cover page, its window at "Do not send".
    TfrmSendFax& next = open();
    EXPECT_EQ(next.coverChoice(), CoverChoice());
    windowtest::whenShown<TFrmCVPage>([](TFrmCVPage* cover) {
        EXPECT_EQ(cover->CoverPageRG->itemIndex(), 0);
        EXPECT_FALSE(cover->TextOnCVBtn->isEnabled());
        cover->close();
    });
    QTest::mouseClick(next.CoverPageBtn, Qt::LeftButton);
    EXPECT_TRUE(Dialogs::takeShown().isEmpty());
}
