// The address book and add-contact windows over the address book file.
#include "abook.h"
#include "addaddr.h"
#include "contactimport.h"
#include "dialogs.h"
#include "formbuilder.h"
#include "importpreview.h"
#include "recipients.h"
#include "roots.h"
#include "testutil.h"
#include "windowtest.h"

#include <QAction>
#include <QComboBox>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using windowtest::whenShown;

namespace {

// Drives the address book, add-contact and import windows as a user would, and compares the grid
// and the bytes of the book file after each action. Every test gets its own program, user and
// server folders, and message boxes and file names are answered from queues filled beforehand. A
// modal window blocks the click or exec that opens it, so the code that works in it is registered
// with whenShown first and runs while that call waits. Most tests write the book, open the window,
// act, then take the recorded boxes; the import tests add a wait for the background reader.
class AddressBookWindow : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        // The roots come first, because the folder functions and the book's path used below are
        // derived from them.
        setRoots(dir.filePath(u"program"_s), dir.filePath(u"user"_s), dir.filePath(u"server"_s));
        // The default locale belongs to the whole process. It is fixed here so that results do not
        // vary with the machine, and TearDown sets it back to the system's.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        // Three countries are enough: the first is the one preselected in a new contact and gives
        // the prefix 1, the second gives 49.
        testutil::writeFile(ProgramFolder() + u"cprefix.txt"_s,
                            "United States - 1\r\nGermany - 49\r\nOther - OTHER\r\n");
        // Only the folder is made. The book file does not exist until a test or the window writes
        // it, which some tests rely on.
        ASSERT_TRUE(QDir().mkpath(UserFolder() + u"address"_s));
    }
    void TearDown() override {
        // Some tests make the book read-only. Write access is given back before the temporary
        // folder is removed; without a book file the call just fails and nothing depends on it.
        QFile::setPermissions(book(), QFile::ReadOwner | QFile::WriteOwner);
        QLocale::setDefault(QLocale::system());
    }

    static QString book() { return AddressBook::defaultPath(); }
    // Takes the recorded boxes away, so each call returns only those shown since the last one. A
    // test that skips a call finds the older boxes in its next count.
    static QList<Dialogs::Shown> shown() { return Dialogs::takeShown(); }
    // The grid's rows as "first|last|company|fax".
    static QStringList rows(const TfrmABook& w) {
        // Read through the window's row access and not from the displayed cells, which may be
        // shortened. The blank row of an empty book comes out as "|||".
        QStringList result;
        for (int r = 0; r < w.rowCount(); ++r) {
            const AddressEntry e = w.rowAt(r);
            result.append(QStringList{e.fname, e.lname, e.company, e.faxnr}.join(u'|'));
        }
        return result;
    }
    // Opens the address book window (not modal) for a test that drives it.
    static std::unique_ptr<TfrmABook> opened() {
        // Shown without exec, so the call returns at once and the test goes on with a live window,
        // which it owns and closes by letting the pointer go.
        auto w = std::make_unique<TfrmABook>();
        w->show();
        return w;
    }

    QTemporaryDir dir;
};

TEST_F(AddressBookWindow, FormContracts) {
    TfrmABook w;
    EXPECT_EQ(w.objectName(), u"frmABook"_s);
    EXPECT_EQ(w.windowTitle(), u"Address Book"_s);
    EXPECT_EQ(w.size(), QSize(563, 264));
    // Equal minimum and maximum sizes mean that the user cannot resize the window.
    EXPECT_EQ(w.minimumSize(), w.maximumSize());
    QAbstractItemModel* m = ui(w).StringGrid1->model();
    ASSERT_EQ(m->columnCount(), 4);
    const char* headers[] = {"First Name", "Last Name", "Company", "Fax #"};
    const int widths[] = {98, 97, 121, 93};
    for (int c = 0; c < 4; ++c) {
        EXPECT_EQ(m->headerData(c, Qt::Horizontal).toString(), QLatin1String(headers[c]));
        EXPECT_EQ(ui(w).StringGrid1->columnWidth(c), widths[c]);
    }
    EXPECT_EQ(ui(w).StringGrid1->verticalHeader()->defaultSectionSize(), 16);
    EXPECT_FALSE(ui(w).StringGrid1->verticalHeader()->isVisible());
    EXPECT_EQ(ui(w).StringGrid1->selectionBehavior(), QAbstractItemView::SelectRows);
    EXPECT_EQ(ui(w).StringGrid1->editTriggers(), QAbstractItemView::NoEditTriggers);
    // No book file exists in this test, and the grid still has one row, an empty one. Code that
    // counts rows must not take it for a contact.
    EXPECT_EQ(rows(w), QStringList{u"|||"_s}); // one blank row

    const struct {
        QPushButton* button;
        const char* caption;
    } buttons[] = {{ui(w).NewButton, "&New"},       {ui(w).EditButton, "&Edit"},
                   {ui(w).DeleteButton, "&Delete"}, {ui(w).RecipButton, "Add Recipient"},
                   {ui(w).btnClose, "&Close"},      {ui(w).ImportButton, "&Import..."},
                   {ui(w).ExportButton, "E&xport"}};
    for (const auto& b : buttons)
        EXPECT_EQ(b.button->text(), QLatin1String(b.caption));
    windowtest::expectLaidOut(w);
    windowtest::expectTextsFit(w);
    windowtest::expectNamedForScreenReaders(w);
    // The expected tab order is taken from the form's own table, so a control moved there moves in
    // the test as well.
    windowtest::expectTabOrder(w, TfrmABook::formTable());
    EXPECT_TRUE(ui(w).RecipButton->isDefault());
}

// Needs no fixture: the window is built and inspected but never opened, and no address book is
// read.
TEST(AddContactWindow, FormContracts) {
    TfrmAddContact c;
    EXPECT_EQ(c.objectName(), u"frmAddContact"_s);
    EXPECT_EQ(c.windowTitle(), u"Add New Contact"_s);
    EXPECT_EQ(c.size(), QSize(366, 185));
    windowtest::expectLaidOut(c);
    windowtest::expectTextsFit(c);
    windowtest::expectNamedForScreenReaders(c);
    windowtest::expectBuddies(c, TfrmAddContact::formTable());
    windowtest::expectTabOrder(c, TfrmAddContact::formTable());
    EXPECT_TRUE(ui(c).btnOK->isDefault());
    EXPECT_EQ(ui(c).btnCancel->text(), u"&Cancel"_s);
}

TEST_F(AddressBookWindow, ShowsTheFileSortedAndDeletesTheRowAsked) {
    // A line holds first name, last name, company and fax number with $@# between them. Empty
    // fields keep their separators, so bob's number still stands in fourth place.
    testutil::writeFile(book(), "bob$@#$@#$@#1\r\nAlice$@#Smith$@#ACME$@#2\r\n");
    auto w = opened();
    EXPECT_EQ(rows(*w), (QStringList{u"Alice|Smith|ACME|2"_s, u"bob|||1"_s}));

    // Cancel keeps the contact.
    w->setCurrentRow(1);
    // The answer has to be queued before the click, because the question is asked and answered
    // inside it.
    Dialogs::queueAnswer(Dialogs::Button::Cancel);
    ui(*w).DeleteButton->click();
    const QList<Dialogs::Shown> asked = shown();
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked[0].title, u"Warning"_s);
    EXPECT_EQ(asked[0].text, u"Delete bob ?"_s);
    EXPECT_EQ(rows(*w).size(), 2);

    Dialogs::queueAnswer(Dialogs::Button::Ok);
    ui(*w).DeleteButton->click();
    EXPECT_EQ(shown().size(), 1);
    // Bob was the first line of the file but the second row of the grid, so the right line goes
    // only if the row is matched to its contact and not to its position in the file.
    EXPECT_EQ(testutil::readFile(book()), "Alice$@#Smith$@#ACME$@#2\r\n");
    EXPECT_EQ(rows(*w), QStringList{u"Alice|Smith|ACME|2"_s});
}

TEST_F(AddressBookWindow, ChoosingGivesTheRecipientEntry) {
    // In the grid the contact without a last name sorts first: row 0 is 15550100200 and row 1 is
    // Ann Lee, the reverse of the file.
    testutil::writeFile(book(), "Ann$@#Lee$@#$@#15550100199\r\nAnn$@#$@#$@#15550100200\r\n");
    const struct {
        const char* how;
        int row;
        // The action that chooses, run inside the open window once the case's row has been made
        // current.
        std::function<void(TfrmABook*)> choose;
        QString expected;
    } cases[] = {
        {"button, no last name", 0, [](TfrmABook* d) { ui(*d).RecipButton->click(); },
         u"15550100200@Ann "_s},
        {"double click", 0,
         [](TfrmABook* d) {
             // The click lands on row 1 although the case made row 0 current. Ann Lee as the
             // result shows that the row under the pointer is the one taken.
             const QModelIndex cell = ui(*d).StringGrid1->model()->index(1, 1);
             const QPoint at = ui(*d).StringGrid1->visualRect(cell).center();
             QTest::mouseClick(ui(*d).StringGrid1->viewport(), Qt::LeftButton, {}, at);
             QTest::mouseDClick(ui(*d).StringGrid1->viewport(), Qt::LeftButton, {}, at);
         },
         u"15550100199@Ann Lee"_s},
        {"Enter", 1, [](TfrmABook* d) { QTest::keyClick(ui(*d).StringGrid1, Qt::Key_Return); },
         u"15550100199@Ann Lee"_s},
    };
    for (const auto& c : cases) {
        TfrmABook w;
        // Registered before exec, which does not return until the window closes; the chosen action
        // is what closes it.
        whenShown<TfrmABook>([&](TfrmABook* d) {
            d->setCurrentRow(c.row);
            c.choose(d);
        });
        EXPECT_EQ(w.exec(), QDialog::Accepted) << c.how;
        EXPECT_TRUE(w.okPressed()) << c.how;
        // The entry is number, @, first name, a space and last name. The space stays when there is
        // no last name, hence "Ann " in the first case.
        EXPECT_EQ(w.recipTo(), c.expected) << c.how;
    }
}

TEST_F(AddressBookWindow, CloseEscapeAndTitleBarChooseNothing) {
    testutil::writeFile(book(), "Ann$@#Lee$@#$@#15550100199\r\n");
    const std::function<void(TfrmABook*)> ways[] = {
        [](TfrmABook* d) { ui(*d).btnClose->click(); },
        [](TfrmABook* d) { QTest::keyClick(ui(*d).StringGrid1, Qt::Key_Escape); },
        [](TfrmABook* d) { d->close(); },
    };
    // Each way gets a new window, so a result left by an earlier one cannot hide a failure.
    for (const auto& way : ways) {
        TfrmABook w;
        whenShown<TfrmABook>(way);
        EXPECT_EQ(w.exec(), QDialog::Rejected);
        EXPECT_FALSE(w.okPressed());
        EXPECT_TRUE(w.recipTo().isEmpty());
    }
}

TEST_F(AddressBookWindow, BlankRowOfAnEmptyBookIsNoRecipient) {
    testutil::writeFile(book(), "");
    TfrmABook w;
    whenShown<TfrmABook>([&](TfrmABook* d) {
        // The blank row is current, but it holds no number to send to, so the button must leave
        // the window open and without a result.
        ui(*d).RecipButton->click();
        EXPECT_TRUE(d->isVisible()) << "nothing chosen";
        EXPECT_FALSE(ui(*d).EditButton->isEnabled());
        EXPECT_FALSE(ui(*d).DeleteButton->isEnabled());
        ui(*d).EditButton->click(); // disabled: nothing
        ui(*d).btnClose->click();
    });
    EXPECT_EQ(w.exec(), QDialog::Rejected);
    EXPECT_TRUE(w.recipTo().isEmpty());
    EXPECT_EQ(testutil::readFile(book()), "");
}

TEST_F(AddressBookWindow, NewComposesTheNumberAndRefusesLetters) {
    auto w = opened();
    // Letters first: refused, area code and number emptied, nothing saved.
    whenShown<TfrmAddContact>([&](TfrmAddContact* c) {
        EXPECT_EQ(c->windowTitle(), u"Add New Contact"_s);
        EXPECT_TRUE(ui(*c).CountryCB->isVisible());
        EXPECT_EQ(ui(*c).CountryCB->count(), 3);
        EXPECT_EQ(ui(*c).CountryCB->currentIndex(), 0);
        ui(*c).FirstNameEdit->setText(u"Ann"_s);
        ui(*c).ACodeEdit->setText(u"555"_s);
        ui(*c).NumberEdit->setText(u"abc"_s);
        ui(*c).btnOK->click();
        // Taken inside the callback, while the contact window is still open: the refusal must be
        // there directly after the click.
        const QList<Dialogs::Shown> s = shown();
        ASSERT_EQ(s.size(), 1);
        EXPECT_EQ(s[0].title, u"ERROR"_s);
        EXPECT_EQ(s[0].icon, Dialogs::Icon::None);
        EXPECT_EQ(s[0].text, u"You can use only numbers in number field"_s);
        // Area code and number are emptied together although only the number had letters; the name
        // stays, so the user need not type it again.
        EXPECT_TRUE(ui(*c).ACodeEdit->text().isEmpty());
        EXPECT_TRUE(ui(*c).NumberEdit->text().isEmpty());
        EXPECT_EQ(ui(*c).FirstNameEdit->text(), u"Ann"_s);
        EXPECT_TRUE(c->isVisible());

        ui(*c).btnOK->click(); // now empty
        const QList<Dialogs::Shown> s2 = shown();
        ASSERT_EQ(s2.size(), 1);
        EXPECT_EQ(s2[0].text, u"You have to enter a number first."_s);
        ui(*c).btnCancel->click();
    });
    // Runs the callback above and comes back only after its Cancel has closed the contact window.
    ui(*w).NewButton->click();
    // A cancelled new contact does not even create the book file.
    EXPECT_FALSE(QFile::exists(book()));

    // 1, "555 " and "0100 199": the number field becomes 0100199, the contact 15550100199.
    whenShown<TfrmAddContact>([&](TfrmAddContact* c) {
        EXPECT_TRUE(ui(*c).FirstNameEdit->text().isEmpty()) << "a new contact starts empty";
        ui(*c).FirstNameEdit->setText(u"Ann"_s);
        ui(*c).LastNameEdit->setText(u"Lee"_s);
        ui(*c).ACodeEdit->setText(u"555 "_s);
        ui(*c).NumberEdit->setText(u"0100 199"_s);
        ui(*c).btnOK->click();
        // The spaces are removed in the field itself when OK is clicked. The stored number is then
        // 1, 555 and 0100199 put together: 15550100199.
        EXPECT_EQ(ui(*c).NumberEdit->text(), u"0100199"_s);
    });
    ui(*w).NewButton->click();
    EXPECT_EQ(testutil::readFile(book()), "Ann$@#Lee$@#$@#15550100199\r\n");
    EXPECT_EQ(rows(*w), QStringList{u"Ann|Lee||15550100199"_s});
}

TEST_F(AddressBookWindow, SeparatorInAFieldIsRefused) {
    auto w = opened();
    whenShown<TfrmAddContact>([&](TfrmAddContact* c) {
        ui(*c).FirstNameEdit->setText(u"Ann"_s);
        // Stored as it is, this company would split into two fields and move the fax number out of
        // its place in the line.
        ui(*c).CompanyEdit->setText(u"A$@#B"_s);
        ui(*c).NumberEdit->setText(u"1"_s);
        ui(*c).btnOK->click();
        const QList<Dialogs::Shown> s = shown();
        ASSERT_EQ(s.size(), 1);
        EXPECT_EQ(s[0].title, u"ERROR"_s);
        EXPECT_TRUE(s[0].text.contains(u"$@#"_s));
        EXPECT_TRUE(c->isVisible());
        ui(*c).CompanyEdit->setText(u"A B"_s);
        ui(*c).btnOK->click();
    });
    ui(*w).NewButton->click();
    // The number is 11 because the preselected country's 1 goes before the typed 1; the empty area
    // code adds nothing.
    EXPECT_EQ(testutil::readFile(book()), "Ann$@#$@#A B$@#11\r\n");
}

TEST_F(AddressBookWindow, EditMovesTheLineToTheEnd) {
    testutil::writeFile(book(), "Carl$@#$@#$@#3\r\nbob$@#$@#$@#1\r\nAlice$@#$@#$@#2\r\n");
    auto w = opened();
    // Row 0 of the sorted grid is the third line of the file, so the edit must find the contact
    // and not the line with the same index.
    w->setCurrentRow(0); // Alice
    whenShown<TfrmAddContact>([&](TfrmAddContact* c) {
        EXPECT_EQ(c->windowTitle(), u"Edit Contact"_s);
        // A stored number already contains its country and area code, so Edit hides those fields
        // and shows the whole number in one.
        EXPECT_FALSE(ui(*c).CountryCB->isVisible());
        EXPECT_FALSE(ui(*c).ACodeEdit->isVisible());
        EXPECT_FALSE(ui(*c).lblCountryCode->isVisible());
        EXPECT_FALSE(ui(*c).lblAreaCode->isVisible());
        EXPECT_EQ(ui(*c).FirstNameEdit->text(), u"Alice"_s);
        EXPECT_EQ(ui(*c).NumberEdit->text(), u"2"_s);
        ui(*c).FirstNameEdit->setText(u"Alicia"_s);
        ui(*c).NumberEdit->setText(u"2 2"_s);
        ui(*c).btnOK->click();
    });
    ui(*w).EditButton->click();
    // The contacts not edited are written in sorted order and the edited one after them. "2 2"
    // became 22, with no country prefix added.
    EXPECT_EQ(testutil::readFile(book()),
              "bob$@#$@#$@#1\r\nCarl$@#$@#$@#3\r\nAlicia$@#$@#$@#22\r\n");
    // Sorting ignores case: by character codes, Carl would come before bob.
    EXPECT_EQ(rows(*w), (QStringList{u"Alicia|||22"_s, u"bob|||1"_s, u"Carl|||3"_s}));

    // Cancel writes the file back sorted and changes no contact.
    whenShown<TfrmAddContact>([](TfrmAddContact* c) { ui(*c).btnCancel->click(); });
    ui(*w).EditButton->click();
    EXPECT_EQ(testutil::readFile(book()),
              "Alicia$@#$@#$@#22\r\nbob$@#$@#$@#1\r\nCarl$@#$@#$@#3\r\n");
}

TEST_F(AddressBookWindow, ChangedFileMeanwhileChangesNothing) {
    testutil::writeFile(book(), "bob$@#$@#$@#1\r\nCarl$@#$@#$@#3\r\n");
    auto w = opened();
    w->setCurrentRow(0); // bob
    // While the contact is edited, a send appends a contact that sorts first.
    const QByteArray changed = "bob$@#$@#$@#1\r\nCarl$@#$@#$@#3\r\nAlice$@#$@#$@#2\r\n";
    // The file changes while the contact window is open. Row 0 was bob when Edit was clicked and
    // is Alice after sorting the new content, so saving by row number would overwrite the wrong
    // contact.
    whenShown<TfrmAddContact>([&](TfrmAddContact* c) {
        testutil::writeFile(book(), changed);
        ui(*c).FirstNameEdit->setText(u"Robert"_s);
        ui(*c).btnOK->click();
    });
    ui(*w).EditButton->click();
    EXPECT_EQ(testutil::readFile(book()), changed);
    // The edit is dropped, but the grid is loaded again and now shows the contact that was added.
    EXPECT_EQ(rows(*w), (QStringList{u"Alice|||2"_s, u"bob|||1"_s, u"Carl|||3"_s}));

    // The same for Delete: the grid still shows the old rows.
    w->setCurrentRow(2); // Carl
    // Row 2 no longer exists in the shortened file, so the deletion must not rely on the index
    // from the grid.
    testutil::writeFile(book(), "Carl$@#$@#$@#3\r\n");
    Dialogs::queueAnswer(Dialogs::Button::Ok);
    ui(*w).DeleteButton->click();
    EXPECT_EQ(shown().size(), 1);
    // Carl stays although he was the contact asked about: when the file is not the one the grid
    // showed, nothing is deleted and the grid is refreshed.
    EXPECT_EQ(testutil::readFile(book()), "Carl$@#$@#$@#3\r\n");
    EXPECT_EQ(rows(*w), QStringList{u"Carl|||3"_s});
}

TEST_F(AddressBookWindow, MissingCountryListClosesNewButNotEdit) {
    QFile::remove(ProgramFolder() + u"cprefix.txt"_s);
    testutil::writeFile(book(), "Ann$@#$@#$@#1\r\n");
    auto w = opened();
    // No whenShown here, since nobody has to close the window. If it stayed open, this click would
    // not return.
    ui(*w).NewButton->click(); // the window closes by itself
    const QList<Dialogs::Shown> s = shown();
    ASSERT_EQ(s.size(), 1);
    EXPECT_EQ(s[0].title, u"Error"_s);
    EXPECT_EQ(s[0].text, u"cprefix.txt not found."_s);
    EXPECT_EQ(testutil::readFile(book()), "Ann$@#$@#$@#1\r\n");
    EXPECT_TRUE(w->isVisible()) << "the address book (and the program) go on";

    whenShown<TfrmAddContact>([](TfrmAddContact* c) {
        ui(*c).LastNameEdit->setText(u"Lee"_s);
        ui(*c).btnOK->click();
    });
    ui(*w).EditButton->click();
    // Edit shows no country field and so gets along without the list: no error, and the change is
    // saved.
    EXPECT_TRUE(shown().isEmpty());
    EXPECT_EQ(testutil::readFile(book()), "Ann$@#Lee$@#$@#1\r\n");
}

TEST_F(AddressBookWindow, TranslationReplacesBothContactCaptions) {
    // Written before the window is opened, whose button is then expected to carry the translated
    // caption.
    testutil::writeFile(ProgramFolder() + u"translation.ini"_s,
                        "[frmAddContact]\r\nfrmAddContact.Caption=Kontakt\r\n"
                        "[frmABook]\r\nfrmABook.NewButton.Caption=&Neu\r\n");
    testutil::writeFile(book(), "Ann$@#$@#$@#1\r\n");
    auto w = opened();
    EXPECT_EQ(ui(*w).NewButton->text(), u"&Neu"_s);
    // New and Edit normally give the contact window different titles; the one translated caption
    // must replace both.
    for (QPushButton* b : {ui(*w).NewButton, ui(*w).EditButton}) {
        whenShown<TfrmAddContact>([](TfrmAddContact* c) {
            EXPECT_EQ(c->windowTitle(), u"Kontakt"_s);
            ui(*c).btnCancel->click();
        });
        b->click();
    }
    QFile::remove(ProgramFolder() + u"translation.ini"_s);
}

TEST_F(AddressBookWindow, FailedWriteIsReportedWithTheWindowOpen) {
    const QByteArray before = "Ann$@#$@#$@#1\r\nbob$@#$@#$@#2\r\n";
    testutil::writeFile(book(), before);
    ASSERT_TRUE(QFile::setPermissions(book(), QFile::ReadOwner));
    auto w = opened();
    w->setCurrentRow(1);
    Dialogs::queueAnswer(Dialogs::Button::Ok);
    ui(*w).DeleteButton->click();
    const QList<Dialogs::Shown> s = shown();
    // The first box is the delete question, the second the error.
    ASSERT_EQ(s.size(), 2);
    EXPECT_EQ(s[1].icon, Dialogs::Icon::Error);
    EXPECT_TRUE(s[1].text.startsWith(u"Unable to write to"_s)) << s[1].text.toStdString();
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(testutil::readFile(book()), before);
    // The contact stays in the grid as well, so the window does not show a deletion that never
    // reached the file.
    EXPECT_EQ(rows(*w).size(), 2);
}

TEST_F(AddressBookWindow, DamagedFilesOpenQuicklyAndAreNeverRewritten) {
    // Binary garbage: reported, the grid stays blank, New does not replace it.
    QByteArray garbage;
    for (int i = 0; i < 4096; ++i)
        garbage.append(char((i * 7919) & 0xFF));
    testutil::writeFile(book(), garbage);
    {
        auto w = opened();
        const QList<Dialogs::Shown> s = shown();
        ASSERT_EQ(s.size(), 1);
        EXPECT_TRUE(s[0].text.contains(u"not a text file"_s));
        EXPECT_EQ(rows(*w), QStringList{u"|||"_s});
        whenShown<TfrmAddContact>([](TfrmAddContact* c) {
            ui(*c).NumberEdit->setText(u"1"_s);
            ui(*c).btnOK->click();
        });
        ui(*w).NewButton->click();
        // A valid new contact is refused with the same report, because saving it would replace a
        // file that could not be read.
        EXPECT_EQ(shown().size(), 1); // the same report
        EXPECT_EQ(testutil::readFile(book()), garbage);
    }

    // UTF-16 with its mark: shown, and written back in UTF-16.
    testutil::writeFile(book(), encodeText(u"J\u00FCrgen$@#$@#$@#49\r\nAnn$@#$@#$@#1\r\n"_s,
                                           TextEncoding::Utf16LE));
    {
        auto w = opened();
        EXPECT_EQ(rows(*w), (QStringList{u"Ann|||1"_s, u"J\u00FCrgen|||49"_s}));
        w->setCurrentRow(0);
        Dialogs::queueAnswer(Dialogs::Button::Ok);
        ui(*w).DeleteButton->click();
        // Discards the delete question, so that the check for an empty list further down counts
        // only the boxes of the next window.
        shown();
        EXPECT_EQ(testutil::readFile(book()),
                  encodeText(u"J\u00FCrgen$@#$@#$@#49\r\n"_s, TextEncoding::Utf16LE));
    }

    // A line of 100 KB among 20,000 contacts.
    QByteArray big;
    for (int i = 0; i < 20000; ++i)
        big += "Name" + QByteArray::number(i) + "$@#Last$@#Company$@#1555" + QByteArray::number(i) +
               "\r\n";
    // Starts with x and so sorts after all the "Name" contacts, which makes it the last row, where
    // the checks below look for it.
    big += QByteArray(100 * 1024, 'x') + "$@#$@#$@#1\r\n";
    testutil::writeFile(book(), big);
    {
        auto w = opened();
        EXPECT_TRUE(shown().isEmpty());
        EXPECT_EQ(w->rowCount(), 20001);
        EXPECT_EQ(w->rowAt(w->rowCount() - 1).fname.size(), 100 * 1024);
        // The entry keeps its full 102,400 characters, but the text handed to the grid is limited,
        // so that drawing the row stays quick.
        EXPECT_LE(ui(*w).StringGrid1->model()->index(w->rowCount() - 1, 0).data().toString().size(),
                  1000);
        // Brings the long row into view and lets pending events run, so that it is really painted.
        ui(*w).StringGrid1->scrollToBottom();
        QTest::qWait(1);
    }
}

TEST_F(AddressBookWindow, KeyboardAloneAddsAContact) {
    auto w = opened();
    whenShown<TfrmAddContact>([](TfrmAddContact* c) {
        c->activateWindow();
        // Focus is followed only in an active window; without this, focusWidget could be null and
        // the keys would have no target.
        QApplication::setActiveWindow(c);
        EXPECT_EQ(QApplication::focusWidget(), ui(*c).FirstNameEdit);
        // One item per field in tab order. The null stands for the country box, where Down moves
        // from the first country to Germany, 49.
        const char* typed[] = {"Ann", "Lee", "ACME", nullptr, "30", "123"};
        for (const char* text : typed) {
            QWidget* focus = QApplication::focusWidget();
            ASSERT_NE(focus, nullptr);
            if (text)
                QTest::keyClicks(focus, QLatin1String(text));
            else
                QTest::keyClick(focus, Qt::Key_Down); // the next country
            // No Tab after the last field, so the focus is still on the number when Return
            // confirms the window. The inner check is needed because a string_view must not be
            // made from a null pointer.
            if (std::string_view(text ? text : "") != "123")
                QTest::keyClick(focus, Qt::Key_Tab);
        }
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    });
    ui(*w).NewButton->click();
    // Country 49, area code 30 and number 123, put together without separators.
    EXPECT_EQ(testutil::readFile(book()), "Ann$@#Lee$@#ACME$@#4930123\r\n");
}

// The cells of a grid's rows, "|" between them.
QStringList cells(const QTableView* grid) {
    // Unlike rows, this reads the displayed text of every column, so it fits the preview's two
    // grids with their different columns.
    QStringList out;
    const QAbstractItemModel* m = grid->model();
    for (int r = 0; r < m->rowCount(); ++r) {
        QStringList row;
        for (int c = 0; c < m->columnCount(); ++c)
            row.append(m->index(r, c).data().toString());
        out.append(row.join(u'|'));
    }
    return out;
}

class AddressBookImport : public AddressBookWindow {
protected:
    void SetUp() override {
        // Must come first: it sets the roots, and the book's path depends on them.
        AddressBookWindow::SetUp();
        testutil::writeFile(book(), kBook);
        // One row for each outcome: a new contact with a comma inside quotes, a number the book
        // already has, and a row without a number.
        testutil::writeFile(dir.filePath(u"in.csv"_s),
                            "First Name,Last Name,Company,Fax\r\n"
                            "Ann,Lee,\"Lee Imports, Ltd\",+49 30 123456\r\n"
                            "test,number,,15550100199\r\n"
                            "No,Fax,,\r\n");
    }
    // Clicks Import with the file queued and waits (bounded) until it is read
    // and whatever window or box followed has closed.
    static void importFile(TfrmABook& w, const QString& path) {
        Dialogs::queueFileName(path);
        // The click only starts the reading; the preview or error comes later from the event loop.
        // A test that expects the preview must therefore register its whenShown before calling
        // this.
        ui(w).ImportButton->click();
        EXPECT_TRUE(QTest::qWaitFor([&] { return !w.importRunning(); }, 10000));
    }
    static constexpr const char* kBook = "Test$@#Number$@#$@#15550100199\r\n";
};

TEST_F(AddressBookImport, PreviewShowsAddedAndSkippedAndOkWritesOnce) {
    auto w = opened();
    whenShown<TfrmImportPreview>([](TfrmImportPreview* p) {
        const auto& c = ui(*p);
        EXPECT_EQ(p->windowTitle(), u"Import Contacts"_s);
        EXPECT_EQ(c.lblSummary->text(), u"1 contacts will be added, 2 rows are skipped."_s);
        EXPECT_EQ(cells(c.gridAdded), QStringList{u"Ann|Lee|Lee Imports, Ltd|4930123456"_s});
        EXPECT_EQ(cells(c.gridSkipped),
                  (QStringList{u"3|test|number||15550100199|already in the address book"_s,
                               u"4|No|Fax|||no fax number"_s}));
        windowtest::expectLaidOut(*p);
        windowtest::expectTabOrder(*p, TfrmImportPreview::formTable());
        windowtest::expectBuddies(*p, TfrmImportPreview::formTable());
        c.btnOK->click();
    });
    importFile(*w, dir.filePath(u"in.csv"_s));
    // The new contact is appended behind the untouched old line, while the grid below shows both
    // in sorted order.
    EXPECT_EQ(testutil::readFile(book()),
              QByteArray(kBook) + "Ann$@#Lee$@#Lee Imports, Ltd$@#4930123456\r\n");
    EXPECT_EQ(rows(*w), (QStringList{u"Ann|Lee|Lee Imports, Ltd|4930123456"_s,
                                     u"Test|Number||15550100199"_s}));
}

TEST_F(AddressBookImport, CancelAndErrorsLeaveTheBookAsItWas) {
    auto w = opened();
    whenShown<TfrmImportPreview>([](TfrmImportPreview* p) { ui(*p).btnCancel->click(); });
    importFile(*w, dir.filePath(u"in.csv"_s));
    EXPECT_EQ(testutil::readFile(book()), kBook);

    // No fax column: the error, and no preview.
    testutil::writeFile(dir.filePath(u"nofax.csv"_s), "Name,Phone\r\nAnn,123\r\n");
    // No handler is registered, as no preview may open; one that did would stay open and the
    // bounded wait would fail.
    importFile(*w, dir.filePath(u"nofax.csv"_s));
    QList<Dialogs::Shown> boxes = shown();
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes[0].title, u"ERROR"_s);
    EXPECT_TRUE(boxes[0].text.contains(u"no fax number column"_s));

    // OK, but the book cannot be written then: the error, the file unchanged.
    QFile::setPermissions(book(), QFile::ReadOwner);
    whenShown<TfrmImportPreview>([](TfrmImportPreview* p) { ui(*p).btnOK->click(); });
    importFile(*w, dir.filePath(u"in.csv"_s));
    boxes = shown();
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_TRUE(boxes[0].text.contains(u"Unable to write"_s)) << boxes[0].text.toStdString();
    EXPECT_EQ(testutil::readFile(book()), kBook);
}

TEST_F(AddressBookImport, WindowClosedWhileReadingShowsNothing) {
    auto w = opened();
    Dialogs::queueFileName(dir.filePath(u"in.csv"_s));
    ui(*w).ImportButton->click();
    // No events have run since the click, so the result cannot have been delivered yet and the
    // window is surely closed in the middle of the import.
    EXPECT_TRUE(w->importRunning());
    EXPECT_FALSE(ui(*w).ImportButton->isEnabled());
    w.reset(); // waits for the reader; its result goes nowhere
    // Gives a late result the chance to arrive: one still addressed to the deleted window would
    // show up here.
    QCoreApplication::processEvents();
    // The wait cursor applies to the whole application and would outlive the window if closing did
    // not take it back.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(testutil::readFile(book()), kBook);
}

TEST_F(AddressBookImport, ExportsReadBackByTheImportAndLoadList) {
    // Sorted, the rows are Ann Lee, Bo Ek, Odd Number and Yuki Tanaka. The comma in Ann's company
    // tests the quoting, and OTHER1 is the one number that is not digits.
    testutil::writeFile(book(), "Yuki$@#Tanaka$@#Tanaka KK$@#81355501234\r\n"
                                "Ann$@#Lee$@#Lee Imports, Ltd$@#4930123456\r\n"
                                "Odd$@#Number$@#$@#OTHER1\r\n"
                                "Bo$@#Ek$@#$@#4940998877\r\n");
    auto w = opened();
    const QString csv = dir.filePath(u"out.csv"_s), vcf = dir.filePath(u"out.vcf"_s);
    Dialogs::queueFileName(csv);
    ui(*w).ExportCsvItem->trigger();
    Dialogs::queueFileName(vcf);
    ui(*w).ExportVCardItem->trigger();
    const QStringList shownRows = rows(*w);
    for (const QString& file : {csv, vcf}) {
        const ContactImport back = importContactsFile(file, {}, TextEncoding::Utf8);
        QStringList read;
        for (const AddressEntry& e : back.added)
            read.append(QStringList{e.fname, e.lname, e.company, e.faxnr}.join(u'|'));
        // Row 2, Odd Number, is missing from what is read back: the export wrote it and the import
        // skips it.
        EXPECT_EQ(read, (QStringList{shownRows[0], shownRows[1], shownRows[3]}))
            << file.toStdString();
        ASSERT_EQ(back.skipped.size(), 1); // OTHER1 is no fax number of digits
        EXPECT_EQ(back.skipped[0].reason, SkipReason::NotDigits);
    }

    // The selected contacts as a broadcast list, read back by Load List; the
    // one whose number is not digits is left out and the user is told.
    QItemSelectionModel* selection = ui(*w).StringGrid1->selectionModel();
    // Opening the window may leave a current row selected; clearing makes sure that just the three
    // rows below are exported.
    selection->clearSelection();
    for (const int row : {0, 1, 2}) // Ann Lee, Bo Ek, Odd Number
        selection->select(ui(*w).StringGrid1->model()->index(row, 0),
                          QItemSelectionModel::Select | QItemSelectionModel::Rows);
    const QString list = dir.filePath(u"list.txt"_s);
    Dialogs::queueFileName(list);
    ui(*w).ExportBroadcastItem->trigger();
    const QList<Dialogs::Shown> boxes = shown();
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes[0].text,
              u"2 contacts written; 1 without a fax number of digits were left out."_s);
    RecipientList loaded;
    // Two of the three selected contacts were written, and both load again, in the order of the
    // grid.
    EXPECT_EQ(loadBroadcastList(loaded, list, false), 2);
    EXPECT_EQ(loaded.entries(),
              (QStringList{w->rowAt(0).recipientEntry(), w->rowAt(1).recipientEntry()}));

    // Nothing selected: said, and no file asked for.
    selection->clearSelection();
    // No file name is queued for this call: the one box expected is the message, and the export
    // ends before asking for a file.
    ui(*w).ExportBroadcastItem->trigger();
    ASSERT_EQ(shown().size(), 1);
}

} // namespace
