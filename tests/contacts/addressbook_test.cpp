// The address book file: rows, sorting, edit and delete, encodings.
#include "addressbook.h"
#include "errors.h"
#include "platform.h"
#include "roots.h"
#include "testutil.h"

#include <QDir>
#include <QLocale>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// A row is cut at the first three separators only: missing fields come back empty, and whatever
// follows the third separator stays whole in faxnr. So "a$@#b$@#c$@#1$@#2" gives the number
// "1$@#2", and 1200 digits are cut to 1000. Writing puts in all three separators even when every
// field is empty.
TEST(AddressRow, ParseAndWrite) {
    const struct {
        const char* name;
        QString line;
        AddressEntry expected;
    } cases[] = {
        {"seed", "Test$@#Number$@#$@#15550100199", {"Test", "Number", "", "15550100199"}},
        {"all empty", "$@#$@#$@#", {"", "", "", ""}},
        {"two separators", "Ann$@#Lee$@#ACME", {"Ann", "Lee", "ACME", ""}},
        {"no separator", "Ann", {"Ann", "", "", ""}},
        {"empty line", "", {"", "", "", ""}},
        {"extra separator stays in the number", "a$@#b$@#c$@#1$@#2", {"a", "b", "c", "1$@#2"}},
        {"long number cut to 1000",
         "a$@#b$@#c$@#" + QString(1200, u'5'),
         {"a", "b", "c", QString(1000, u'5')}},
    };
    for (const auto& c : cases) {
        const AddressEntry e = ParseOneRow(c.line);
        EXPECT_EQ(e.fname, c.expected.fname) << c.name;
        EXPECT_EQ(e.lname, c.expected.lname) << c.name;
        EXPECT_EQ(e.company, c.expected.company) << c.name;
        EXPECT_EQ(e.faxnr, c.expected.faxnr) << c.name;
    }
    EXPECT_EQ(WriteOneRow("Test", "Number", "", "15550100199"), "Test$@#Number$@#$@#15550100199");
    EXPECT_EQ(WriteOneRow("", "", "", ""), "$@#$@#$@#");
}

TEST(AddressRow, RecipientEntryOfAContact) {
    EXPECT_EQ((AddressEntry{"Ann", "Lee", "", "15550100199"}).recipientEntry(),
              "15550100199@Ann Lee");
    // The space between first and last name is written even without a last name, hence the
    // trailing blank.
    EXPECT_EQ((AddressEntry{"Ann", "", "", "15550100199"}).recipientEntry(), "15550100199@Ann ");
}

TEST(NewContact, NumberComposition) {
    bool valid = false;
    const QString number = normalizeContactNumber("0100 199", &valid);
    EXPECT_TRUE(valid);
    EXPECT_EQ(number, "0100199");
    // The pieces are the code after the dash, the area code without its blank, and the normalized
    // number: 1 + 555 + 0100199.
    EXPECT_EQ(composeContactNumber("United States - 1", "555 ", number), "15550100199");
    // No other-country rule for contacts: the code's letters stay.
    EXPECT_EQ(composeContactNumber("Other - OTHER", "", "1"), "OTHER1");
    // valid is still true from the call above, so this also proves that a failing call resets it.
    normalizeContactNumber("abc", &valid);
    EXPECT_FALSE(valid);
}

class BookTest : public ::testing::Test {
protected:
    // Each test gets a new fixture and with it a new temporary folder, so no address book carries
    // over. The locale is pinned because the sort order depends on it.
    void SetUp() override {
        setRoots(dir.filePath("program"), dir.filePath("user"), dir.filePath("server"));
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    }
    // The default locale is process-wide and would otherwise leak into later tests. The code page
    // is set here too because some tests change it.
    void TearDown() override {
        QLocale::setDefault(QLocale::system());
        platform::setAnsiCodePage("");
    }
    // UserFolder() has to end in a slash, since none is added here. A default-constructed
    // AddressBook works on this same file.
    QString path() const { return UserFolder() + "address/addrs.lst"; }

    QTemporaryDir dir;
};

TEST_F(BookTest, SortedCaseInsensitiveThenDeleteSecondRow) {
    testutil::writeFile(path(), "bob$@#$@#$@#1\r\nAlice$@#$@#$@#2\r\n");
    AddressBook book;
    ASSERT_TRUE(book.readSorted());
    EXPECT_EQ(book.entries().at(0).fname, "Alice");
    EXPECT_EQ(book.entries().at(1).fname, "bob");
    // Indexes count from 0 in sorted order, so 1 is bob although bob is the first line of the
    // file.
    book.removeAt(1); // grid row 2
    book.write();
    EXPECT_EQ(testutil::readFile(path()), "Alice$@#$@#$@#2\r\n");
}

// Plain code point order would give ADAM2, Eve, adam, eric, zoe, Émile: capitals first and the
// accented letter last.
TEST_F(BookTest, SortOrderFollowsTheLocaleIgnoringCase) {
    QStringList lines{"zoe", "Émile", "adam", "Eve", "ADAM2", "eric"};
    sortAddressLines(lines);
    EXPECT_EQ(lines, (QStringList{"adam", "ADAM2", "Émile", "eric", "Eve", "zoe"}));
}

// replaceAt takes the row out and appends the new text, and write keeps the order in memory.
// Sorted Alice, bob, Carl therefore becomes bob, Carl, Alicia on disk until the next readSorted.
TEST_F(BookTest, EditMovesTheLineToTheEndAndDeleteWritesSorted) {
    testutil::writeFile(path(), "Carl$@#$@#$@#3\r\nbob$@#$@#$@#1\r\nAlice$@#$@#$@#2\r\n");
    AddressBook book;
    ASSERT_TRUE(book.readSorted());
    book.replaceAt(0, WriteOneRow("Alicia", "", "", "22"));
    book.write();
    EXPECT_EQ(testutil::readFile(path()),
              "bob$@#$@#$@#1\r\nCarl$@#$@#$@#3\r\nAlicia$@#$@#$@#22\r\n");
    // Shown sorted again.
    AddressBook shown;
    shown.readSorted();
    EXPECT_EQ(shown.entries().at(0).fname, "Alicia");
}

// changeShownRow reads and sorts the file itself, then acts only if the given row still equals the
// entry the user saw. Otherwise it returns false and leaves the file as it was, even its unsorted
// order.
TEST_F(BookTest, ShownRowChangesOnlyWhileTheFileStillHoldsIt) {
    using Change = AddressBook::RowChange;
    const QByteArray file = "Carl$@#$@#$@#3\r\nbob$@#$@#$@#1\r\nAlice$@#$@#$@#2\r\n";
    const AddressEntry bob{"bob", "", "", "1"}; // row 1 of the sorted lines
    const QString bobby = WriteOneRow("Bobby", "", "", "11");
    const struct {
        const char* name;
        QByteArray before; // empty: no file
        qsizetype row;
        Change change;
        bool done;
        // Empty means that no file may exist afterwards.
        QByteArray after;
    } cases[] = {
        {"replace", file, 1, Change::Replace, true,
         "Alice$@#$@#$@#2\r\nCarl$@#$@#$@#3\r\nBobby$@#$@#$@#11\r\n"},
        {"keep writes sorted", file, 1, Change::Keep, true,
         "Alice$@#$@#$@#2\r\nbob$@#$@#$@#1\r\nCarl$@#$@#$@#3\r\n"},
        {"remove", file, 1, Change::Remove, true, "Alice$@#$@#$@#2\r\nCarl$@#$@#$@#3\r\n"},
        // A send appended a contact that sorts before bob: row 1 is Anna now.
        {"line added above", file + "Anna$@#$@#$@#4\r\n", 1, Change::Remove, false,
         file + "Anna$@#$@#$@#4\r\n"},
        {"row past the end", file, 3, Change::Remove, false, file},
        {"file gone", {}, 1, Change::Replace, false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this the "file gone" case would find the file left by the case before it.
        QFile::remove(path());
        if (!c.before.isEmpty())
            testutil::writeFile(path(), c.before);
        // The new text is passed in every case, but only Replace may use it.
        EXPECT_EQ(AddressBook().changeShownRow(c.row, bob, c.change, bobby), c.done);
        EXPECT_EQ(testutil::readFile(path()), c.after);
        // Comparing contents alone would not tell a missing file from an empty one.
        EXPECT_EQ(QFile::exists(path()), !c.after.isEmpty());
    }
}

TEST_F(BookTest, SaveAddressToFileAppendsAndCreates) {
    AddressBook book;
    // A missing file is an ordinary result, reported by false and not by an exception.
    EXPECT_FALSE(book.read());
    testutil::writeFile(path(), "zed$@#$@#$@#9"); // no final line break, unsorted
    // The book found no file above, yet zed survives: saving reads the file again first. It then
    // ends the open last line and appends without sorting.
    book.SaveAddressToFile("Bob", "", "", "15550100199");
    book.SaveAddressToFile("Bob", "", "", "15550100199"); // no duplicate check
    EXPECT_EQ(testutil::readFile(path()),
              "zed$@#$@#$@#9\r\nBob$@#$@#$@#15550100199\r\nBob$@#$@#$@#15550100199\r\n");

    // A separator in a name would shift the fields when read back: refused.
    EXPECT_THROW(book.SaveAddressToFile(QStringLiteral("A$@#B"), {}, {}, QStringLiteral("1")),
                 AppError);
    // Written out, that name would have made the number read back as "$@#1". The refusal must come
    // before the file is touched.
    EXPECT_EQ(testutil::readFile(path()),
              "zed$@#$@#$@#9\r\nBob$@#$@#$@#15550100199\r\nBob$@#$@#$@#15550100199\r\n");

    AddressBook fresh(dir.filePath("user/address/new.lst"));
    fresh.SaveAddressToFile("Ann", "Lee", "ACME", "1");
    EXPECT_EQ(testutil::readFile(fresh.path()), "Ann$@#Lee$@#ACME$@#1\r\n");
}

TEST_F(BookTest, WritesBackInTheEncodingItWasReadIn) {
    // In this code page ü is the single byte FC, which is not valid UTF-8 by itself, so the 8-bit
    // and UTF-8 cases really differ.
    platform::setAnsiCodePage("ISO-8859-1");
    const QString line = QStringLiteral("J\u00FCrgen$@#$@#$@#49");
    const struct {
        const char* name;
        TextEncoding encoding;
    } cases[] = {
        {"8-bit", TextEncoding::Ansi},
        {"UTF-8", TextEncoding::Utf8},
        {"UTF-16LE", TextEncoding::Utf16LE},
        {"UTF-16BE", TextEncoding::Utf16BE},
    };
    for (const auto& c : cases) {
        // The LF also shows that saving rewrites old line ends: the existing line comes back with
        // CRLF.
        testutil::writeFile(path(), encodeText(line + "\n", c.encoding)); // LF only
        AddressBook book;
        book.SaveAddressToFile("Ann", "", "", "1");
        EXPECT_EQ(book.encoding(), c.encoding) << c.name;
        EXPECT_EQ(testutil::readFile(path()),
                  encodeText(line + "\r\nAnn$@#$@#$@#1\r\n", c.encoding))
            << c.name;
    }
    // The 8-bit form really is one byte for the umlaut.
    testutil::writeFile(path(), "");
    AddressBook book;
    book.SaveAddressToFile(QStringLiteral("J\u00FCrgen"), "", "", "49");
    EXPECT_EQ(testutil::readFile(path()), QByteArray("J\xFCrgen$@#$@#$@#49\r\n"));
}

TEST_F(BookTest, UnreadableFileIsNeverReplaced) {
    // A folder where the file should be: it exists but cannot be read as a file.
    ASSERT_TRUE(QDir().mkpath(path()));
    AddressBook book;
    // exists() must be true here, or saving could take the path for a missing file and start a new
    // book.
    EXPECT_TRUE(book.exists());
    EXPECT_THROW(book.SaveAddressToFile("a", "", "", "1"), AppError);
}

TEST_F(BookTest, OnlyTextIsTakenAsAnAddressBook) {
    // Bytes without a mark must now be valid UTF-8, which makes a lone FC unreadable, unlike in
    // the ISO-8859-1 test above.
    platform::setAnsiCodePage("UTF-8");
    const struct {
        const char* name;
        // Inputs with a NUL need an explicit length, or the array would end at the NUL. The UTF-16
        // literal is split because the A would otherwise be read as another hex digit of the
        // escape before it.
        QByteArray bytes;
        bool readable;
    } cases[] = {
        {"LF line ends", "Ann$@#$@#$@#1\nbob$@#$@#$@#2", true},
        {"tab in a field", "Ann\tB$@#$@#$@#1\r\n", true},
        {"UTF-8 without mark", "J\xC3\xBCrgen$@#$@#$@#1\r\n", true},
        {"NUL byte", QByteArray("Ann$@#\0$@#$@#1\r\n", 16), false},
        {"other control character", "Ann\x01$@#$@#$@#1\r\n", false},
        {"bytes the encoding cannot hold", "J\xFCrgen$@#$@#$@#1\r\n", false},
        {"UTF-16 cut in a character",
         QByteArray("\xFF\xFE"
                    "A\0n",
                    5),
         false},
    };
    for (const auto& c : cases) {
        testutil::writeFile(path(), c.bytes);
        AddressBook book;
        if (c.readable) {
            EXPECT_NO_THROW(book.read()) << c.name;
            EXPECT_FALSE(book.lines().isEmpty()) << c.name;
        } else {
            EXPECT_THROW(book.read(), AppError) << c.name;
            // Saving after a failed read must fail too, and not treat the book as empty and write
            // just the new row.
            EXPECT_THROW(book.SaveAddressToFile(QStringLiteral("a"), {}, {}, QStringLiteral("1")),
                         AppError)
                << c.name;
            EXPECT_EQ(testutil::readFile(path()), c.bytes) << c.name;
        }
    }
}

} // namespace
