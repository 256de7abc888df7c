// The Send Fax dialog, offscreen through the Dialogs seam, with a scripted
// server or the reference server on loopback.

#include "sendfax.h"

#include "../contacts/windowtest.h"
#include "abook.h"
#include "settin.h"

#include "addressbook.h"
#include "covernote.h"
#include "cvpage.h"
#include "dialogs.h"
#include "faxstore.h"
#include "inilang.h"
#include "peers.h"
#include "radiogroup.h"
#include "roots.h"
#include "settings.h"
#include "testutil.h"
#include "text_cv.h"
#include "tiffutil.h"

#include <QAbstractItemModel>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

#include <atomic>
#include <initializer_list>
#include <vector>

using namespace peers;

namespace {

// Thirty-two upper-case hex digits, the same form a resend must generate. The value names the
// image and note files in the temp folder, closes the announcement and is kept in the stored
// record, so the tests use it to tie these together.
const QString kCorr = QStringLiteral("0123456789ABCDEF0123456789ABCDEF");

// The protocol's text units end in CR LF. Expected bytes are built through this helper so that
// they match the dialog's output exactly.
QByteArray line(const QByteArray& text) {
    return text + "\r\n";
}

// Decodes as UTF-8. It keeps expected lists short where a row of QStringLiteral would hide the
// values.
QStringList strings(std::initializer_list<const char*> texts) {
    QStringList out;
    for (const char* t : texts)
        out << QString::fromUtf8(t);
    return out;
}

QStringList items(const QListWidget* list) {
    QStringList out;
    for (int i = 0; i < list->count(); ++i)
        out << list->item(i)->text();
    return out;
}

// Keeps the message texts and drops the icons. Tests that care about the icon look at the Shown
// entries directly.
QStringList texts(const QList<Dialogs::Shown>& shown) {
    QStringList out;
    for (const Dialogs::Shown& s : shown)
        out << s.text;
    return out;
}

// GoogleTest builds a new fixture object for each test, so folders, store and dialog start fresh.
// The cover page windows and the translation are global and have to be put back by TearDown.
class SendFaxDialog : public ::testing::Test {
protected:
    // Builds a complete installation in the temporary folder before anything reads it: data files,
    // roots, settings, cover page windows, store and image. The dialog is left to the test, which
    // may still change settings or files first.
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        program = dir.filePath(QStringLiteral("program/"));
        user = dir.filePath(QStringLiteral("user/"));
        // Installation data: templates, layouts and the country list.
        const QString data = testutil::sourceDir() + QStringLiteral("/data/");
        for (const char* f : {"dib/General.bmp", "dib/Urgent.bmp", "dib/Conf.bmp", "dib/donot.bmp",
                              "ini/General.ini", "ini/Urgent.ini", "ini/Conf.ini"}) {
            const QString name = QString::fromLatin1(f);
            testutil::writeFile(program + name, testutil::readFile(data + name));
        }
        // One country per line, label and dialling code separated by " - ". Tests rely on the
        // order: row 0 gives code 1, row 1 gives 49. The last row has the word OTHER in place of a
        // code.
        testutil::writeFile(program + QStringLiteral("cprefix.txt"),
                            "United States - 1\r\nGermany - 49\r\nOther - OTHER\r\n");
        // The roots must point into the temporary folder before the cover page windows or a dialog
        // are created, otherwise those would look up their files elsewhere.
        setRoots(program, user, dir.filePath(QStringLiteral("server")));
        QDir().mkpath(user + QStringLiteral("temp"));
        QDir().mkpath(user + QStringLiteral("fax"));
        QDir().mkpath(user + QStringLiteral("address"));
        // Loopback without TLS is the default for the tests. The port is not part of these
        // settings; open() puts it in the dialog's serverPort.
        writeProgramSettings(QStringLiteral("127.0.0.1"), false);
        // The user name and password here are the ones login() expects on the wire, so the two
        // must be changed together.
        testutil::writeFile(user + QStringLiteral("params.ini"),
                            "[SETT]\r\nNAME=Ann Sender\r\nUSERNAME=demo\r\nPASSW=demo\r\n");
        // Creates the global FrmCVPage, which the tests read and set directly and which holds the
        // cover page choice and note.
        createCoverPageWindows();
        store = std::make_unique<FaxStore>(user + QStringLiteral("fax/faxdata.xml"));
        store->loadFaxData();

        // The path follows the pattern temp/<correlation>.TIF. A resend finds the stored image by
        // this name, and the two pages are the page count in the announcements.
        image = user + QStringLiteral("temp/") + kCorr + QStringLiteral(".TIF");
        writeImage(image, 2);
    }
    // The order matters: the dialog goes first, while the cover page windows still exist.
    // Resetting the translation keeps the captions loaded by one test out of the next.
    void TearDown() override {
        dialog.reset();
        destroyCoverPageWindows();
        SetCurrentTranslation(nullptr);
    }

    // Replaces the whole file, so earlier keys are lost. The extra text lands after the [COMM]
    // keys and must begin with its own section header, or its keys would belong to [COMM].
    void writeProgramSettings(const QString& server, bool tls, const QString& extra = {}) {
        testutil::writeFile(
            program + QStringLiteral("ini/params.ini"),
            (QStringLiteral("[COMM]\r\nSERVERIP=%1\r\nSSL=%2\r\n").arg(server).arg(tls ? 1 : 0) +
             extra)
                .toLatin1());
    }

    // Pages of 1728 x rows pixels, uncompressed; rows 0 gives small pages with ink.
    static void writeImage(const QString& path, int pages, uint32_t rows = 0) {
        // With rows 0, page i is 40 + i rows high and its diagonal pattern is shifted by i, so no
        // two pages are alike. With rows given, no ink function is set and only the size counts:
        // at one bit per pixel, 2000 rows take 1728 / 8 * 2000 = 432000 bytes.
        std::vector<tiffutil::PageSpec> specs;
        for (int i = 0; i < pages; ++i) {
            tiffutil::PageSpec p;
            p.width = 1728;
            p.height = rows ? rows : 40 + i;
            if (!rows)
                p.ink = [i](uint32_t x, uint32_t y) { return (x + y + i) % 7 == 0; };
            specs.push_back(p);
        }
        tiffutil::writeTiff(path, specs);
    }

    // A new-job dialog, shown (not modal: Send returns when the exchange ends).
    TfrmSendFax& open(quint16 port = 0) {
        // The assignment destroys a dialog left from an earlier call in the same test, so a
        // reference returned by that call is dead from here on. The fields are filled in before
        // show(), because showing the dialog already works with them.
        dialog = std::make_unique<TfrmSendFax>(*store, nullptr);
        dialog->APFImageName = image;
        dialog->Correlation = kCorr;
        dialog->serverPort = port;
        dialog->show();
        return *dialog;
    }

    // The exact units a one-recipient exchange without a cover page sends.
    static QByteArray announce(const QByteArray& subject, const QList<QByteArray>& entries,
                               int pages) {
        // The order is subject, number of entries, the entries, number of pages, correlation. For
        // "Q3", one entry "4930123@Bob" and 2 pages this gives "Q3" CR LF, be32(1), "4930123@Bob"
        // CR LF, be32(2) and the correlation with CR LF.
        QByteArray b = line(subject) + be32(static_cast<int>(entries.size()));
        for (const QByteArray& e : entries)
            b += line(e);
        return b + be32(pages) + line(kCorr.toLatin1());
    }
    // Three lines: the command, then user name and password as written to the user's params.ini by
    // SetUp.
    static QByteArray login() { return line("START_NEW_VER6") + line("demo") + line("demo"); }

    // Members are destroyed in reverse order, so the dialog goes before the store it was built on,
    // and the folder is removed last.
    QTemporaryDir dir;
    QString program, user, image;
    std::unique_ptr<FaxStore> store;
    std::unique_ptr<TfrmSendFax> dialog;
};

} // namespace

// Fixes the layout in pixels as well as the initial state, the Tab order and Escape. A control
// that is moved on purpose needs its row in the table changed too.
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
                           Place{d.SendButton, {211, 290, 75, 25}},
                           Place{d.CloseButton, {299, 290, 75, 25}}})
        EXPECT_EQ(p.w->geometry(), p.r) << p.w->objectName().toStdString();
    // Add Recipient stays off while the number box is empty, and Send is the default button so
    // that Enter in a field presses it.
    EXPECT_FALSE(d.AddButton->isEnabled());
    EXPECT_TRUE(d.SendButton->isDefault());
    EXPECT_FALSE(d.LogoImage->isVisible());
    EXPECT_EQ(d.ListBox2->focusPolicy(), Qt::NoFocus);
    EXPECT_EQ(items(d.lstRecips), QStringList());
    ASSERT_EQ(d.CountryCB->count(), 3);
    EXPECT_EQ(d.CountryCB->currentIndex(), 0);
    EXPECT_EQ(FrmCVPage->iWithCoverPage, 0);

    // Keyboard: Tab walks the fields from the To box in visual order.
    d.activateWindow();
    (void)QTest::qWaitForWindowActive(&d, 1000);
    // focusWidget() on the dialog names the child that has or would get the focus, even if the
    // window never became active. That is why the result of the wait above can be ignored.
    d.ToEdit->setFocus();
    for (QWidget* next : {static_cast<QWidget*>(d.cbSave), static_cast<QWidget*>(d.AddressButton),
                          static_cast<QWidget*>(d.SubjectEdit)}) {
        // The key goes to whichever child has the focus now, so each round moves exactly one step
        // from where the last one ended.
        QTest::keyClick(d.focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(d.focusWidget(), next);
    }
    // Escape closes the dialog as rejected while nothing is being sent. During an exchange it must
    // not, which SecondClickNeverStartsASecondExchange checks.
    QTest::keyClick(&d, Qt::Key_Escape);
    EXPECT_FALSE(d.isVisible());
    EXPECT_EQ(d.result(), QDialog::Rejected);

    const QString shots = qEnvironmentVariable("FAXDESK_SCREENSHOT_DIR");
    // Runs only when the environment variable names a folder. The dialog was closed by Escape
    // above, so it has to be shown again before it can be grabbed.
    if (!shots.isEmpty()) {
        d.show();
        d.addRecipient(QStringLiteral("15550100199@Bob"));
        d.ToEdit->setText(QStringLiteral("Bob"));
        d.SubjectEdit->setText(QStringLiteral("Quarterly figures"));
        d.addStatusLine(QStringLiteral("Connecting...please wait..."));
        d.addStatusLine(QStringLiteral("Connected."));
        d.addStatusLine(QStringLiteral("Sending your fax. Please wait..."));
        d.UploadProgress->setRange(0, 10);
        d.UploadProgress->setValue(4);
        d.UploadProgress->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&d, 5000));
        d.grab().save(shots + QStringLiteral("/sendfax.png"));
    }
}

// Follows a whole successful send, from the typed fields through the bytes on the wire to the
// stored record. The reply to the login is WELCOME here and OK in other tests, and both let the
// dialog go on.
TEST_F(SendFaxDialog, TypedNumberIsSentWithoutAddRecipient) {
    ScriptedPeer peer({waitFor(login()), sendBytes("WELCOME\r\n"),
                       waitFor(announce("Q3", {"4930123@Bob"}, 2)), sendBytes("READY\r\n")});
    TfrmSendFax& d = open(peer.port());
    // Send must build the recipient itself, as Add Recipient is never pressed: code 49, prefix 30
    // and number 123 join to 4930123, and the To box adds "@Bob".
    d.CountryCB->setCurrentIndex(1); // Germany - 49
    d.PrefixEdit->setText(QStringLiteral("30"));
    d.NumberEdit->setText(QStringLiteral("123"));
    d.ToEdit->setText(QStringLiteral("Bob"));
    d.SubjectEdit->setText(QStringLiteral("Q3"));
    // The spy has to exist before the click, since the whole exchange runs inside it and the
    // progress signals would be missed afterwards.
    QSignalSpy progress(d.UploadProgress, &QProgressBar::valueChanged);
    QTest::mouseClick(d.SendButton, Qt::LeftButton);
    // Page k of n while the pages went up; hidden again afterwards.
    ASSERT_EQ(progress.size(), 2);
    // The first index picks the signal and the second its argument, so this is the value of the
    // second change. Exactly two changes also means the bar is hidden without its value being
    // reset.
    EXPECT_EQ(progress[1][0].toInt(), 2);
    EXPECT_EQ(d.UploadProgress->accessibleDescription(), QStringLiteral("Page 2 of 2"));
    EXPECT_TRUE(d.UploadProgress->isHidden());

    // The peer's copy of the bytes is checked from the start, so anything sent before or between
    // login and announcement would fail here.
    const QByteArray got = peer.received();
    const QByteArray head = login() + announce("Q3", {"4930123@Bob"}, 2);
    ASSERT_TRUE(got.startsWith(head));
    // Two page blocks follow, each the extracted one-page TIFF.
    const QByteArray rest = got.mid(head.size());
    // The contents of the page blocks are not compared; this only makes sure that something of a
    // minimum size followed the announcement.
    ASSERT_GE(rest.size(), 8);
    EXPECT_FALSE(d.isVisible());
    EXPECT_EQ(d.result(), QDialog::Accepted);
    const QList<FaxRecord> records = store->inSubmissionOrder();
    ASSERT_EQ(records.size(), 1);
    EXPECT_EQ(records[0].recip, QStringLiteral("4930123@Bob"));
    // The tests see four status values: 1888 for an accepted fax to one recipient, 7373 for
    // several recipients, 555 when no connection was made and 9999 when the login was refused.
    EXPECT_EQ(records[0].status, 1888);
    EXPECT_EQ(records[0].correlation, kCorr);
    EXPECT_EQ(records[0].serverip, QStringLiteral("127.0.0.1"));
    EXPECT_EQ(records[0].subject, QStringLiteral("Q3"));
    EXPECT_EQ(items(d.ListBox2), strings({"Connecting...please wait...", "Connected.",
                                          "Sending your fax. Please wait...", "Sending Done.",
                                          "Disconnecting...", "Disconnected."}));
    // The newest status line is made current, which keeps it in view in a box only a few lines
    // high.
    EXPECT_EQ(d.ListBox2->currentRow(), d.ListBox2->count() - 1);
    // numberstr holds the joined number alone, without the "@" and the name that the list entry
    // carries.
    EXPECT_EQ(d.numberstr, QStringLiteral("4930123"));
    EXPECT_TRUE(Dialogs::takeShown().isEmpty());
}

TEST_F(SendFaxDialog, TranslationReplacesTitleCaptionsAndMessages) {
    // The file has to be in place before the dialog is opened, because the title and captions are
    // checked straight after.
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
    // The mark *|* in a translated message stands for a line break and comes out as CR LF.
    EXPECT_EQ(texts(Dialogs::takeShown()), QStringList{QStringLiteral("Kein Ziel\r\nangegeben")});
}

TEST_F(SendFaxDialog, EmptyListIsRefusedAndNothingSent) {
    // Nothing listens on this port, so an attempt to connect would leave status lines in ListBox2.
    // The zero count below shows that the refusal comes before any connection.
    TfrmSendFax& d = open(freePort("127.0.0.1"));
    // Enter in a field presses Send, the default button.
    QTest::keyClick(d.ToEdit, Qt::Key_Return);
    const QList<Dialogs::Shown> shown = Dialogs::takeShown();
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown[0].icon, Dialogs::Icon::Warning);
    EXPECT_EQ(shown[0].text, QStringLiteral("You have to enter a destination number first."));
    EXPECT_TRUE(d.isVisible());
    // A refusal leaves no trace: no record, no status line, and Send stays enabled so the user can
    // add a number and try again.
    EXPECT_EQ(store->count(), 0);
    EXPECT_EQ(d.ListBox2->count(), 0);
    EXPECT_TRUE(d.SendButton->isEnabled());
}

TEST_F(SendFaxDialog, NumberFieldsAndListButtons) {
    TfrmSendFax& d = open();
    // The Add button follows the number box alone; the prefix is still empty here.
    d.NumberEdit->setText(QStringLiteral("5"));
    EXPECT_TRUE(d.AddButton->isEnabled());
    d.NumberEdit->clear();
    EXPECT_FALSE(d.AddButton->isEnabled());

    // Letters in the number: OnlyNumbers, both boxes emptied, nothing added.
    d.PrefixEdit->setText(QStringLiteral("30"));
    // One character that is not a digit is enough for the number to be refused as a whole. The
    // digits around it are not salvaged, unlike in a broadcast list.
    d.NumberEdit->setText(QStringLiteral("12-3"));
    QTest::mouseClick(d.AddButton, Qt::LeftButton);
    EXPECT_EQ(texts(Dialogs::takeShown()),
              QStringList{QStringLiteral("You can use only numbers in number field.")});
    EXPECT_TRUE(d.PrefixEdit->text().isEmpty());
    EXPECT_TRUE(d.NumberEdit->text().isEmpty());
    EXPECT_EQ(d.lstRecips->count(), 0);

    d.ToEdit->setText(QStringLiteral("Ann"));
    // Country row 0 puts code 1 in front, so "123" becomes "1123@Ann". The third round repeats the
    // first and is dropped without a message.
    for (const char* n : {"123", "456", "123"}) {
        d.NumberEdit->setText(QString::fromLatin1(n));
        QTest::mouseClick(d.AddButton, Qt::LeftButton);
    }
    EXPECT_EQ(items(d.lstRecips), strings({"1123@Ann", "1456@Ann"}));
    // The name survives Add Recipient, so several numbers can be added for the same person.
    EXPECT_EQ(d.ToEdit->text(), QStringLiteral("Ann"));

    // Delete Selected with nothing selected does nothing; then with a selection.
    d.lstRecips->clearSelection();
    // Clearing the selection does not reset the current row, so both are cleared to make sure that
    // no row is left to delete.
    d.lstRecips->setCurrentRow(-1);
    QTest::mouseClick(d.btnDeleteNumber, Qt::LeftButton);
    EXPECT_EQ(d.lstRecips->count(), 2);
    d.lstRecips->setCurrentRow(0);
    QTest::mouseClick(d.btnDeleteNumber, Qt::LeftButton);
    EXPECT_EQ(items(d.lstRecips), strings({"1456@Ann"}));
    // The entries are held twice, in the list widget and in recipients(). Delete and Clear must
    // change both, or the dialog would show one list and send another.
    EXPECT_EQ(d.recipients().entries(), strings({"1456@Ann"}));
    QTest::mouseClick(d.btnClearList, Qt::LeftButton);
    EXPECT_EQ(d.lstRecips->count(), 0);
    EXPECT_TRUE(d.recipients().isEmpty());

    // Preview opens the image; the logo opens the home page only when set.
    QTest::mouseClick(d.SpeedButton1, Qt::LeftButton);
    // The Dialogs seam records what would have been opened, so no viewer or browser starts during
    // the tests.
    EXPECT_EQ(Dialogs::takeOpened(), QStringList{image});
    d.homeURL.clear();
    // The handler is called directly because the logo is hidden in this setup and cannot be
    // clicked.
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
        // With SHOWLOGO=1 but no logo.bmp, the dialog hides the logo and writes SHOWLOGO=0 back to
        // the program settings.
        EXPECT_EQ(IniReadInteger(programSettingsPath(), QStringLiteral("APP"),
                                 QStringLiteral("SHOWLOGO")),
                  0);
    }
    // The first dialog has changed the file, so the settings are written again. Without this the
    // logo would stay off even though the picture now exists.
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

TEST_F(SendFaxDialog, BroadcastListRules) {
    struct Case {
        const char* name;
        QByteArray file;
        // When set, neither the duplicate test nor the number test applies: "letters" and even an
        // empty line become entries, as "letters@" and "@".
        bool noDups;
        // Entries in the list before loading. A load adds to them instead of replacing them, and
        // the new lines are also compared with them for duplicates.
        std::vector<const char*> before;
        std::vector<const char*> expected;
    };
    // In the first row "(555) 010-0199" is reduced to its digits, "letters" is dropped, and the
    // text after "=" becomes the name. Before "=" a space is not forgiven, so "555 0100=Bob" adds
    // nothing. The name A to Z is cut after T, its 20th letter. The last row mixes three kinds of
    // line end in one file and starts with a byte order mark that must not reach the first number.
    const QList<Case> cases{
        {"four lines",
         "15550100199\r\n(555) 010-0199\r\n5550100=Bob Smith\r\nletters\r\n",
         false,
         {},
         {"15550100199@", "5550100199@", "5550100@Bob Smith"}},
        {"no duplicate check",
         "15550100199\r\nletters\r\n\r\n5550100=Bob\r\n",
         true,
         {},
         {"15550100199@", "letters@", "@", "5550100@Bob"}},
        {"spaced number before =", "555 0100=Bob\r\n", false, {}, {}},
        {"long name cut to 20",
         "5550100=ABCDEFGHIJKLMNOPQRSTUVWXYZ\r\n",
         false,
         {},
         {"5550100@ABCDEFGHIJKLMNOPQRST"}},
        {"duplicates ignoring case",
         "5550100=bob\r\n5550100=BOB\r\n",
         false,
         {"5550100@Bob"},
         {"5550100@Bob"}},
        {"LF, CR and a UTF-8 mark",
         "\xEF\xBB\xBF"
         "111\n222\r333\r\n",
         false,
         {"9@x"},
         {"9@x", "111@", "222@", "333@"}},
    };
    TfrmSendFax& d = open();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All cases share one dialog, so the list is emptied before the starting entries go in.
        d.btnClearListClick();
        for (const char* e : c.before)
            d.addRecipient(QString::fromUtf8(e));
        d.no_check_duplicates = c.noDups;
        const QString path = dir.filePath(QStringLiteral("list.txt"));
        testutil::writeFile(path, c.file);
        // Queues the answer for the file dialog. It has to come before the click, which asks for
        // the name at once.
        Dialogs::queueFileName(path);
        QTest::mouseClick(d.btnLoadBroadcastList, Qt::LeftButton);
        QStringList expected;
        for (const char* e : c.expected)
            expected << QString::fromUtf8(e);
        EXPECT_EQ(items(d.lstRecips), expected);
        // The number reported is the size of the whole list, not of what was loaded: the last case
        // says 4 for three new lines, and the duplicate case says 1 although nothing was added.
        // The spelling must match the dialog's message letter for letter.
        EXPECT_EQ(texts(Dialogs::takeShown()),
                  QStringList{QString::number(expected.size()) +
                              QStringLiteral(" destination numbers successfuly loaded from your "
                                             "broadcast list.")});
    }
}

TEST_F(SendFaxDialog, BadBroadcastListsAddNothing) {
    TfrmSendFax& d = open();
    d.addRecipient(QStringLiteral("1@a"));
    // Binary garbage (with digits in it) and a file that is gone.
    QByteArray binary("\x7f"
                      "ELF\x02\x01\x01",
                      7);
    // The explicit length 7 keeps the zero byte, which would otherwise end the literal. The
    // literal is split so that \x01 does not swallow the digits after it. Each piece holds "123"
    // and a line feed, so a reader looking only for digits would find numbers here.
    for (int i = 0; i < 2000; ++i)
        binary += QByteArray("\0\x01"
                             "123\n\xff",
                             7);
    testutil::writeFile(dir.filePath(QStringLiteral("bin.txt")), binary);
    for (const QString& name :
         {dir.filePath(QStringLiteral("bin.txt")), dir.filePath(QStringLiteral("gone.txt"))}) {
        SCOPED_TRACE(name.toStdString());
        Dialogs::queueFileName(name);
        QTest::mouseClick(d.btnLoadBroadcastList, Qt::LeftButton);
        const QList<Dialogs::Shown> shown = Dialogs::takeShown();
        ASSERT_EQ(shown.size(), 1);
        EXPECT_EQ(shown[0].icon, Dialogs::Icon::Error);
        // The same spelling as in the success message, since a different one would let this check
        // pass whatever was shown.
        EXPECT_FALSE(shown[0].text.contains(QStringLiteral("successfuly")));
        // A failed load leaves the list as it was, with the entry added earlier still in it.
        EXPECT_EQ(items(d.lstRecips), QStringList{QStringLiteral("1@a")});
        EXPECT_TRUE(d.btnLoadBroadcastList->isEnabled());
    }

    // A large list loads whole, the duplicate test included.
    QByteArray big;
    // i % 60000 gives the 60000 numbers from 5550000000 to 5550059999, and the last 40000 lines
    // repeat them. With the entry "1@a" already there the list ends at 60001.
    for (int i = 0; i < 100000; ++i)
        big += QByteArray::number(5550000000LL + i % 60000) + "\r\n";
    testutil::writeFile(dir.filePath(QStringLiteral("big.txt")), big);
    Dialogs::queueFileName(dir.filePath(QStringLiteral("big.txt")));
    QTest::mouseClick(d.btnLoadBroadcastList, Qt::LeftButton);
    EXPECT_EQ(d.lstRecips->count(), 60001);
    // value(0) yields an empty string when no message was shown, so the test fails in that case
    // instead of reading past the end.
    EXPECT_EQ(texts(Dialogs::takeShown()).value(0).left(6), QStringLiteral("60001 "));
}

// A resend gets only the old correlation and has to find the rest through it: the record in the
// store, the image and the note file in the temp folder.
TEST_F(SendFaxDialog, ResendRestoresTheStoredFax) {
    store->saveFaxInfo(QStringLiteral("15550100199@Bob"), QStringLiteral("Quarterly"), 1888, kCorr,
                       QStringLiteral("127.0.0.1"), 2, 1, QString());
    // The note file shares the correlation with the image. The second line is four spaces and must
    // come back unchanged, so the note may not be trimmed on reading.
    writeCoverNote(user + QStringLiteral("temp/") + kCorr + QStringLiteral(".cvp"),
                   {QStringLiteral("Call me"), QStringLiteral("    ")});
    // open() is not used because it would set the image name, which the dialog has to work out by
    // itself here.
    dialog = std::make_unique<TfrmSendFax>(*store, nullptr);
    TfrmSendFax& d = *dialog;
    d.Correlation = kCorr;
    d.IsResend = true;
    d.show();

    // The resent fax gets a correlation of its own, so its files and record do not overwrite those
    // of the first one.
    EXPECT_NE(d.Correlation, kCorr);
    EXPECT_EQ(d.Correlation.size(), 32);
    EXPECT_EQ(d.Correlation, d.Correlation.toUpper());
    EXPECT_EQ(d.APFImageName,
              user + QStringLiteral("temp/") + d.Correlation + QStringLiteral(".TIF"));
    // The image is copied under the new name and the original stays, so the same fax can be resent
    // again.
    EXPECT_EQ(testutil::readFile(d.APFImageName), testutil::readFile(image));
    EXPECT_EQ(items(d.lstRecips), QStringList{QStringLiteral("15550100199@Bob")});
    EXPECT_EQ(d.ToEdit->text(), QStringLiteral("Bob"));
    EXPECT_EQ(d.SubjectEdit->text(), QStringLiteral("Quarterly"));
    EXPECT_EQ(FrmCVPage->iWithCoverPage, 2);
    // The cover page choice from the record has to reach both the stored value and the radio
    // group, or the window would show something other than what is sent.
    EXPECT_EQ(FrmCVPage->CoverPageRG->itemIndex(), 2);
    EXPECT_EQ(FrmCVPage->sCVPageNote, strings({"Call me", "    "}));
    EXPECT_TRUE(Dialogs::takeShown().isEmpty());
}

TEST_F(SendFaxDialog, ResendOfABroadcastAndOfDamagedRecords) {
    // No image with this name is in the temp folder, so the copy made on resending is missing as
    // well.
    const QString broadcastCorr = QStringLiteral("AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA");
    // A broadcast is stored as a summary, not as its numbers. "3-Numbers" cannot be dialled, so on
    // a resend the recipient list must stay empty.
    store->saveFaxInfo(QStringLiteral("3-Numbers@Broadcast"), QStringLiteral("All"), 7373,
                       broadcastCorr, QStringLiteral("127.0.0.1"), 0, 1, QString());
    // A record whose note file is gone, and one whose fields are out of range.
    const QString noNote = QStringLiteral("BBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBB");
    store->saveFaxInfo(QStringLiteral("1@x"), QStringLiteral("s"), 1888, noNote, QString(), 1, 1,
                       QString());
    // A correlation with path parts and a cover page type of 7 stand for a damaged record. Neither
    // may be taken over as it is.
    const QString odd = QStringLiteral("../../outside");
    store->saveFaxInfo(QStringLiteral("2@y"), QStringLiteral("t"), 1888, odd, QString(), 7, 1,
                       QString());

    // The return type is spelled out because a lambda would otherwise deduce a value, and a dialog
    // cannot be copied. As in open(), each call destroys the dialog before it.
    auto resend = [&](const QString& corr) -> TfrmSendFax& {
        dialog = std::make_unique<TfrmSendFax>(*store, nullptr);
        dialog->Correlation = corr;
        dialog->IsResend = true;
        dialog->show();
        return *dialog;
    };
    {
        TfrmSendFax& d = resend(broadcastCorr);
        EXPECT_EQ(d.lstRecips->count(), 0);
        EXPECT_EQ(d.ToEdit->text(), QStringLiteral("Broadcast"));
        EXPECT_NE(d.Correlation, broadcastCorr);
        EXPECT_TRUE(Dialogs::takeShown().isEmpty());
        // The user must add recipients first.
        QTest::mouseClick(d.SendButton, Qt::LeftButton);
        EXPECT_EQ(Dialogs::takeShown().size(), 1); // the image copy is missing: count error
    }
    {
        // The missing note is reported; the later steps still run.
        TfrmSendFax& d = resend(noNote);
        const QList<Dialogs::Shown> shown = Dialogs::takeShown();
        ASSERT_EQ(shown.size(), 1);
        EXPECT_TRUE(shown[0].text.contains(noNote + QStringLiteral(".cvp")));
        EXPECT_NE(d.Correlation, noNote);
        // The country list and the new correlation show that opening went on after the missing
        // note had been reported.
        EXPECT_EQ(d.CountryCB->count(), 3);
        // The cover page type is kept from the record even though its note could not be read; only
        // the note is empty.
        EXPECT_EQ(FrmCVPage->iWithCoverPage, 1);
        EXPECT_TRUE(FrmCVPage->sCVPageNote.isEmpty());
    }
    {
        TfrmSendFax& d = resend(odd);
        // Messages are taken only to empty the queue; this case does not say which ones a damaged
        // record causes.
        Dialogs::takeShown();
        // The type 7 is out of range and falls back to 0, no cover page.
        EXPECT_EQ(FrmCVPage->iWithCoverPage, 0);
        EXPECT_EQ(items(d.lstRecips), QStringList{QStringLiteral("2@y")});
        // The name after the last slash is 32 digits plus the 4 characters of ".TIF", so nothing
        // of the stored "../../outside" is left in it.
        EXPECT_EQ(d.APFImageName.section(u'/', -1).size(), 36); // <32 hex>.TIF
    }
}

TEST_F(SendFaxDialog, CoverPageWithNoteAgainstTheReferenceServer) {
    RefServer server(
        dir.filePath(QStringLiteral("refserver")),
        strings({"--address", "127.0.0.1", "--plain-port", "0", "--tls-port", "-1", "--quiet"}));
    ASSERT_TRUE(server.ok()) << server.output().toStdString();
    // The server was started with plain port 0, so the port actually in use has to be asked for
    // after ok().
    TfrmSendFax& d = open(server.plainPort());
    // The radio group and iWithCoverPage are both set by hand, because the cover page window that
    // would keep them in step is not opened here.
    FrmCVPage->CoverPageRG->setItemIndex(1);
    FrmCVPage->iWithCoverPage = 1;
    FrmCVPage->sCVPageNote = {QStringLiteral("Please call back")};
    d.NumberEdit->setText(QStringLiteral("5550100"));
    d.ToEdit->setText(QStringLiteral("Bob"));
    QTest::mouseClick(d.SendButton, Qt::LeftButton);
    EXPECT_FALSE(d.isVisible());
    EXPECT_TRUE(Dialogs::takeShown().isEmpty());

    const QString folder = dir.filePath(QStringLiteral("refserver/faxes/")) + kCorr;
    // The dialog can close before the server has finished writing the job, so the file is polled
    // for up to 10 seconds. Reading it once would make the test depend on timing.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return testutil::readFile(folder + QStringLiteral("/job.txt")).contains("complete=1\n");
        },
        10000));
    const QByteArray job = testutil::readFile(folder + QStringLiteral("/job.txt"));
    // One cover page and the two pages of the image make 3.
    EXPECT_TRUE(job.contains("pages=3\n")) << job.toStdString();
    // The subject box was left empty; the replacement text goes to the server and into the record
    // alike.
    EXPECT_TRUE(job.contains("subject=no subject\n"));
    // Country code 1 and the number 5550100 give 15550100.
    EXPECT_TRUE(job.contains("recipient0=15550100@Bob\n"));
    EXPECT_EQ(tiffutil::readPages(folder + QStringLiteral("/page-000.tif")).size(), 1u);
    // Only one note line was set, yet two are written: the second is filled with four spaces, the
    // form that the resend test reads back.
    EXPECT_EQ(testutil::readFile(user + QStringLiteral("temp/") + kCorr + QStringLiteral(".cvp")),
              QByteArray("Please call back\r\n    \r\n"));
    ASSERT_EQ(store->count(), 1);
    EXPECT_EQ(store->inSubmissionOrder()[0].cptype, 1);
    EXPECT_EQ(store->inSubmissionOrder()[0].subject, QStringLiteral("no subject"));
}

TEST_F(SendFaxDialog, SaveTickedWithThreeRecipients) {
    RefServer server(
        dir.filePath(QStringLiteral("refserver")),
        strings({"--address", "127.0.0.1", "--plain-port", "0", "--tls-port", "-1", "--quiet"}));
    ASSERT_TRUE(server.ok()) << server.output().toStdString();
    TfrmSendFax& d = open(server.plainPort());
    // The space in "3 33" is deliberate: it has to be gone from the number saved in the address
    // book below.
    for (const char* e : {"111@A", "222@B", "3 33@C"})
        d.addRecipient(QString::fromLatin1(e));
    d.ToEdit->setText(QStringLiteral("Carol"));
    d.cbSave->setChecked(true);
    QTest::mouseClick(d.SendButton, Qt::LeftButton);
    EXPECT_FALSE(d.isVisible());
    AddressBook book;
    ASSERT_TRUE(book.read());
    // The contact is appended as four fields separated by "$@#", with the To text as the first,
    // two empty ones, and the number of the last recipient added.
    EXPECT_EQ(book.lines().value(book.lines().size() - 1), QStringLiteral("Carol$@#$@#$@#333"));
    ASSERT_EQ(store->count(), 1);
    // Three recipients make a single record with a summary in place of the numbers, the same form
    // that a resend has to recognise.
    EXPECT_EQ(store->inSubmissionOrder()[0].status, 7373);
    EXPECT_EQ(store->inSubmissionOrder()[0].recip, QStringLiteral("3-Numbers@Broadcast"));
}

TEST_F(SendFaxDialog, NoConnectionAndRefusedCredentialsCloseWithARecord) {
    {
        // Nothing listens on this port, so the connection fails. The dialog still closes and
        // stores a record, so the user finds the failed fax in the list.
        TfrmSendFax& d = open(freePort("127.0.0.1"));
        d.addRecipient(QStringLiteral("5550100@Bob"));
        d.ToEdit->setText(QStringLiteral("Bob"));
        QTest::mouseClick(d.SendButton, Qt::LeftButton);
        EXPECT_FALSE(d.isVisible());
        const QList<Dialogs::Shown> shown = Dialogs::takeShown();
        ASSERT_EQ(shown.size(), 1);
        EXPECT_TRUE(shown[0].text.startsWith(QStringLiteral("Cannot connect to the server.")));
        ASSERT_EQ(store->count(), 1);
        EXPECT_EQ(store->inSubmissionOrder()[0].status, 555);
        // Without a connection no server address is stored.
        EXPECT_EQ(store->inSubmissionOrder()[0].serverip, QString());
    }
    {
        ScriptedPeer peer({waitFor(login()), sendBytes("_USER_UNAUTH_\r\n")});
        TfrmSendFax& d = open(peer.port());
        d.addRecipient(QStringLiteral("5550100@Bob"));
        QTest::mouseClick(d.SendButton, Qt::LeftButton);
        // The login is the only thing sent: after the refusal neither the announcement nor a page
        // may follow.
        EXPECT_EQ(peer.received(), login());
        EXPECT_FALSE(d.isVisible());
        const QList<Dialogs::Shown> shown = Dialogs::takeShown();
        ASSERT_EQ(shown.size(), 1);
        EXPECT_TRUE(shown[0].text.startsWith(QStringLiteral("User not authorized!")));
        // The store is shared by both blocks, so the record of the failed connection is still
        // there and the new one comes second.
        ASSERT_EQ(store->count(), 2);
        EXPECT_EQ(store->inSubmissionOrder()[1].status, 9999);
    }
}

TEST_F(SendFaxDialog, SecondClickNeverStartsASecondExchange) {
    // The server answers the login only once the second clicks were tried.
    std::atomic<bool> clickedAgain{false};
    // The script holds back its reply until clickedAgain is set, which keeps the first exchange
    // waiting while the second attempts are made.
    ScriptedPeer peer({waitFor(login()), waitUntil(clickedAgain), sendBytes("OK\r\n"),
                       waitFor(announce("no subject", {"5550100@"}, 2)), sendBytes("READY\r\n")});
    TfrmSendFax& d = open(peer.port());
    d.addRecipient(QStringLiteral("5550100@"));
    int nested = 0;
    // While the first exchange waits: clicks, Escape, the title bar, and the
    // handler called directly.
    QObject::connect(d.ListBox2->model(), &QAbstractItemModel::rowsInserted, &d, [&] {
        // The slot runs for every status line but acts only on the second, when the connection is
        // up and the login has not been answered yet.
        if (d.ListBox2->count() != 2) // "Connected."
            return;
        EXPECT_FALSE(d.SendButton->isEnabled());
        EXPECT_FALSE(d.CloseButton->isEnabled());
        EXPECT_TRUE(d.ToEdit->isReadOnly());
        EXPECT_TRUE(d.SubjectEdit->isReadOnly());
        EXPECT_FALSE(d.lstRecips->isEnabled());
        EXPECT_FALSE(d.CoverPageBtn->isEnabled());
        d.SendButton->click();
        // A disabled button ignores click(), so the handler is also called directly to check that
        // it refuses by itself to start a second exchange.
        d.SendButtonClick();
        QTest::keyClick(&d, Qt::Key_Escape);
        d.close();
        EXPECT_TRUE(d.isVisible());
        ++nested;
        // Set last, since it lets the server answer and the exchange go on.
        clickedAgain = true;
    });
    // Two clicks are queued before the event loop runs, like a fast double click. The second is
    // still pending when the first starts the exchange.
    QMetaObject::invokeMethod(d.SendButton, &QAbstractButton::click, Qt::QueuedConnection);
    QMetaObject::invokeMethod(d.SendButton, &QAbstractButton::click, Qt::QueuedConnection);
    QTRY_VERIFY_WITH_TIMEOUT(!d.isVisible(), 15000);
    // Both queued clicks have been delivered by now; run whatever they posted.
    QCoreApplication::processEvents();
    // A second exchange would have reported "Connected." again or added another record, so both
    // counts must be one.
    EXPECT_EQ(nested, 1);
    EXPECT_EQ(store->count(), 1);
    const QByteArray head = login() + announce("no subject", {"5550100@"}, 2);
    EXPECT_TRUE(peer.received().startsWith(head));
}

TEST_F(SendFaxDialog, ServerClosingAfterReadyLeavesTheDialogUsable) {
    // The announced 40 pages match an image written only after the dialog is open, so the pages
    // must be counted when Send is pressed.
    ScriptedPeer peer({waitFor(login()), sendBytes("OK\r\n"),
                       waitFor(announce("no subject", {"5550100@"}, 40)), sendBytes("READY\r\n"),
                       closeNow()});
    TfrmSendFax& d = open(peer.port());
    d.addRecipient(QStringLiteral("5550100@"));
    // A large image, so the upload is still going when the server closes.
    writeImage(image, 40, 2000); // 17 MB: more than the socket buffers hold
    // 40 pages of 432000 bytes come to about 17 MB, so part of the upload is still unsent when the
    // peer closes.
    QTest::mouseClick(d.SendButton, Qt::LeftButton);
    EXPECT_TRUE(d.isVisible());
    // A break during the upload leaves no record and keeps the dialog open for another try,
    // whereas a failed connection or login closes it with a record.
    EXPECT_EQ(store->count(), 0);
    const QList<Dialogs::Shown> shown = Dialogs::takeShown();
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown[0].icon, Dialogs::Icon::Error);
    EXPECT_TRUE(d.SendButton->isEnabled());
    EXPECT_TRUE(d.CloseButton->isEnabled());
    EXPECT_FALSE(d.ToEdit->isReadOnly());
    EXPECT_TRUE(d.lstRecips->isEnabled());
    EXPECT_FALSE(d.isSending());
    EXPECT_FALSE(d.UploadProgress->isVisible());
    // The closing lines must appear on this path too, so the status box does not end with an
    // exchange that looks unfinished.
    EXPECT_EQ(items(d.ListBox2).mid(items(d.ListBox2).size() - 2),
              strings({"Disconnecting...", "Disconnected."}));
    QTest::mouseClick(d.CloseButton, Qt::LeftButton);
    EXPECT_FALSE(d.isVisible());
}

TEST_F(SendFaxDialog, AcceptedFaxWhoseRecordCannotBeWrittenStillCloses) {
    // The answer to the announcement is NO here instead of READY, and the dialog still has to end
    // as accepted.
    ScriptedPeer peer({waitFor(login()), sendBytes("OK\r\n"),
                       waitFor(announce("no subject", {"5550100@"}, 2)), sendBytes("NO\r\n")});
    TfrmSendFax& d = open(peer.port());
    d.addRecipient(QStringLiteral("5550100@"));
    // The record file's folder is gone: the write fails after the server took the fax.
    ASSERT_TRUE(QDir(user + QStringLiteral("fax")).removeRecursively());
    QTest::mouseClick(d.SendButton, Qt::LeftButton);
    EXPECT_FALSE(d.isVisible());
    // The server already has the fax. If the dialog stayed open because the record could not be
    // written, the user might send the same fax twice.
    EXPECT_EQ(d.result(), QDialog::Accepted);
    const QList<Dialogs::Shown> shown = Dialogs::takeShown();
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown[0].icon, Dialogs::Icon::Error);
}

TEST_F(SendFaxDialog, ImageThatIsNotAFaxIsRefusedAtSend) {
    // Each row on its own: a failed assertion ends that row only.
    const auto row = [&](const QByteArray& content) {
        SCOPED_TRACE(content.isEmpty() ? "no image file" : "not a TIFF");
        TfrmSendFax& d = open(freePort("127.0.0.1"));
        // Empty content means no file at all. The image is changed after the dialog was opened, so
        // the check has to happen when Send is pressed.
        if (content.isEmpty())
            QFile::remove(image);
        else
            testutil::writeFile(image, content);
        d.addRecipient(QStringLiteral("5550100@"));
        QTest::mouseClick(d.SendButton, Qt::LeftButton);
        const QList<Dialogs::Shown> shown = Dialogs::takeShown();
        ASSERT_EQ(shown.size(), 1);
        EXPECT_EQ(shown[0].icon, Dialogs::Icon::Error);
        EXPECT_TRUE(d.isVisible());
        // No status line was added, so the image is checked before the dialog tries to connect.
        EXPECT_EQ(d.ListBox2->count(), 0);
        EXPECT_EQ(store->count(), 0);
    };
    for (const QByteArray& content : {QByteArray("not a tiff at all"), QByteArray()})
        row(content);
}

TEST_F(SendFaxDialog, AddressBookPickAndConfig) {
    // The four fields are first name, last name, company and number. The first two make up the
    // name in the list, and the company is left out of it.
    testutil::writeFile(user + QStringLiteral("address/addrs.lst"),
                        "Ann$@#Lee$@#Acme$@#1555 0100199\r\n");
    TfrmSendFax& d = open();
    // Closed without a choice: nothing changes.
    windowtest::whenShown<TfrmABook>([](TfrmABook* book) { book->btnClose->click(); });
    // The click returns only after the address book has closed, so the action to run in it has to
    // be registered beforehand.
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
        // The new login is typed into the settings dialog and saved there. The open Send Fax
        // dialog must then hold it in username and passwstr in place of "demo", without being
        // opened again.
        settings->UsernameEdit->setText(QStringLiteral("carol"));
        settings->PasswordEdit->setText(QStringLiteral("secret"));
        settings->btnSave->click();
    });
    QTest::mouseClick(d.SettingsButton, Qt::LeftButton);
    EXPECT_EQ(d.username, QStringLiteral("carol"));
    EXPECT_EQ(d.passwstr, QStringLiteral("secret"));
    EXPECT_TRUE(Dialogs::takeShown().isEmpty());
}
