// Contacts taken in from CSV and vCard files, the address book's rules over
// them, the one write that adds them, and the export read back by the import.
#include "contactexport.h"
#include "contactimport.h"
#include "errors.h"
#include "platform.h"
#include "roots.h"
#include "scopeexit.h"
#include "testutil.h"

#include <QBuffer>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <span>

namespace {

// "first|last|company|fax" of each contact added.
QStringList added(const ContactImport& result) {
    QStringList out;
    for (const AddressEntry& e : result.added)
        out.append(QStringList{e.fname, e.lname, e.company, e.faxnr}.join(u'|'));
    return out;
}

// "<record>: <reason>" of each row skipped (short names in the order of
// SkipReason).
QString reasonName(SkipReason r) {
    // Indexed by the integer value of the reason, so the order here must match the enum. A reason
    // added there without a name here would read past the end of the array.
    const char* const names[] = {"no fax",    "not digits",    "in book",  "repeated",
                                 "separator", "not encodable", "too long", "unfinished"};
    return names[int(r)];
}
QStringList skipped(const ContactImport& result) {
    QStringList out;
    for (const SkippedContact& s : result.skipped)
        out.append(QString::number(s.record) + ": " + reasonName(s.reason));
    return out;
}

// The 8-bit code page for one test, the usual one again afterwards.
auto codePage(const char* name) {
    // Takes effect at once. Callers must hold the returned guard in a named local: a discarded one
    // would reset the page before the test has decoded anything.
    platform::setAnsiCodePage(name);
    return onScopeExit([] { platform::setAnsiCodePage(""); });
}

// One line of the book, its fields parted by "$@#": Test, Number, no company, 15550100199. Ann Lee
// is imported below with that same number and still added, so a matching number alone does not
// make a duplicate.
const QStringList kBook = {"Test$@#Number$@#$@#15550100199"};

// A file's bytes, the contacts it adds and the rows it skips.
struct ImportCase {
    const char* name;
    QByteArray file;
    QStringList added;
    QStringList skipped;
};
// Whole lists are compared, so an extra, missing or reordered contact fails too. read is a plain
// function pointer, which takes a function or a lambda without captures.
void expectImports(std::span<const ImportCase> cases, ContactImport (*read)(const QByteArray&)) {
    for (const ImportCase& c : cases) {
        const ContactImport result = read(c.file);
        EXPECT_EQ(added(result), c.added) << c.name;
        EXPECT_EQ(skipped(result), c.skipped) << c.name;
    }
}

// Bytes to text, text to contacts, contacts through the rules against kBook. The encoding goes to
// the last step alone, as what the book can hold; it does not choose how the file is decoded.
ContactImport importCsv(const QByteArray& bytes, TextEncoding encoding = TextEncoding::Utf8) {
    return applyImportRules(csvContacts(decodeImportText(bytes)), kBook, encoding);
}

// Record numbers count the header as 1. Records without a contact are counted but not reported: 9
// and 10 are missing from the skipped list, yet the overlong name is still 11.
TEST(CsvImport, RowsAddedAndSkipped) {
    // Fax numbers come out as bare digits: "+49 30/1234-5" gives 493012345, while "12a" is refused
    // for its letter. Mary Ann's Business Fax is empty, so 456 from Home Fax is used. The unclosed
    // quote of record 12 swallows the rest of the file, its fax number included.
    const ImportCase cases[] = {
        {"quotes inside quotes and the separator inside quotes",
         "First Name,Last Name,Company,Fax\r\n"
         "Ann,Lee,\"Lee \"\"Quick\"\" Imports, Ltd\",+1 (555) 010-0199\r\n",
         {"Ann|Lee|Lee \"Quick\" Imports, Ltd|15550100199"},
         {}},
        {"a line break inside a field is a blank, and the row after it is row 3",
         "Company,Fax\n\"Harbour\r\nOffice\",4940998877\nNext,12a\n",
         {"||Harbour Office|4940998877"},
         {"3: not digits"}},
        {"German headers, semicolons, a BOM",
         "\xEF\xBB\xBFVorname;Nachname;Firma;Telefax\r\nJ\xC3\xBCrgen;Gro\xC3\x9F;"
         "Gro\xC3\x9F GmbH;+49 30/1234-5\r\n",
         {"J\xC3\xBCrgen|Gro\xC3\x9F|Gro\xC3\x9F GmbH|493012345"},
         {}},
        {"Spanish headers in UTF-8 without a BOM",
         "Nombre,Apellidos,Empresa,N\xC3\xBAmero de fax\nMar\xC3\xAD"
         "a,L\xC3\xB3pez,"
         "Compa\xC3\xB1\xC3\xAD"
         "a,34 91 123 45 67\n",
         {"Mar\xC3\xAD"
          "a|L\xC3\xB3pez|Compa\xC3\xB1\xC3\xAD"
          "a|34911234567"},
         {}},
        {"a full name is split at its last blank; the first fax column that holds a number",
         "Name;Business Fax;Home Fax;E-mail\nMary Ann Smith;;456;m@x.example\nCher;789;;\n",
         {"Mary Ann|Smith||456", "Cher|||789"},
         {}},
        {"the address book's rules",
         "First Name,Last Name,Fax\n"
         "No,Fax,\n"                    // 2
         "Letters,In,FAX-ME\n"          // 3
         "test,NUMBER,1 555 010 0199\n" // 4: in the book, letter case aside
         "Bo,Ek,123\n"                  // 5
         "bo,ek,(1)23\n"                // 6: the same contact again
         "Bo,Ek,124\n"                  // 7: another number is another contact
         "A$@#B,C,125\n"                // 8
         ",,\n"                         // 9: no contact at all
         "\n"                           // 10: blank line
         "Long," +
             QByteArray(1001, 'x') +
             ",126\n"              // 11
             "Open,\"quote,127\n", // 12
         {"Bo|Ek||123", "Bo|Ek||124"},
         {"2: no fax", "3: not digits", "4: in book", "6: repeated", "8: separator", "11: too long",
          "12: unfinished"}},
    };
    // The lambda is needed because importCsv has a second parameter: a default value is not part
    // of a function's type, so its own address would not fit the one-argument pointer.
    expectImports(cases, [](const QByteArray& csv) { return importCsv(csv); });
}

TEST(CsvImport, SystemCodePageWithoutBom) {
    const auto restore = codePage("ISO-8859-1");
    // The lone \xE9 bytes are not valid UTF-8, so the whole file is read in the code page. The
    // pair \xC3\xA9 in the last row then becomes two characters, not one. The literal is split
    // before "copie" because the hex escape would take the c as another digit.
    const ContactImport result =
        importCsv("Pr\xE9nom,Nom,Soci\xE9t\xE9,T\xE9l\xE9"
                  "copie (bureau)\r\n"
                  "Ren\xE9,Dupont,Caf\xE9,01 42 68 53 00\r\n"
                  "Yuki,Tanaka,\xC3\xA9,8135\r\n", // UTF-8 lookalike, read as Latin-1
                  TextEncoding::Ansi);
    EXPECT_EQ(added(result), (QStringList{"Ren\u00e9|Dupont|Caf\u00e9|0142685300",
                                          "Yuki|Tanaka|\u00c3\u00a9|8135"}));
}

TEST(CsvImport, CharactersTheBookCannotHoldAreSkipped) {
    const auto restore = codePage("ISO-8859-1");
    // These bytes are valid UTF-8 and are decoded as such although the code page is Latin-1. That
    // page matters afterwards, for the book: it cannot hold the two Han characters of record 2,
    // but it can hold the accented e of record 3.
    const ContactImport result = importCsv(
        "Name,Fax\nYuki \xE7\x94\xB0\xE4\xB8\xAD,8135\nRen\xC3\xA9,33\n", TextEncoding::Ansi);
    EXPECT_EQ(added(result), QStringList{"Ren\u00e9|||33"});
    EXPECT_EQ(skipped(result), QStringList{"2: not encodable"});
}

// Letter case, accents and signs such as # and _ must not matter, and an unknown or empty heading
// gives -1. In the last loop a name listed under two columns gets one answer, which cannot equal
// both, so one of the entries fails.
TEST(CsvImport, HeaderNames) {
    const struct {
        const char* header;
        int column;
    } cases[] = {
        {"Fax", int(ContactColumn::Fax)},
        {"FAX #", int(ContactColumn::Fax)},
        {"T\xC3\xA9l\xC3\xA9"
         "copie (bureau)",
         int(ContactColumn::Fax)},
        {"telecopie", int(ContactColumn::Fax)},
        {"Soci\xC3\xA9t\xC3\xA9", int(ContactColumn::Company)},
        {"Firma", int(ContactColumn::Company)},
        {"Empresa", int(ContactColumn::Company)},
        {"first_name", int(ContactColumn::FirstName)},
        {"Phone", -1},
        {"", -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(columnOfHeader(QString::fromUtf8(c.header)), c.column) << c.header;
    // Every name of the table is found again (no two columns share a name).
    for (const ColumnName& n : columnNames())
        EXPECT_EQ(columnOfHeader(QString::fromUtf8(n.name)), int(n.column)) << n.name;
}

TEST(CsvImport, MissingFaxColumnIsAClearError) {
    for (const QByteArray& csv :
         {QByteArray("First Name,Last Name,Phone\nAnn,Lee,555\n"), QByteArray()}) {
        try {
            csvContacts(decodeImportText(csv));
            ADD_FAILURE() << "no error for " << csv.constData();
        } catch (const AppError& e) {
            EXPECT_TRUE(e.message().contains("no fax number column")) << e.message().toStdString();
        }
    }
}

ContactImport importVCard(const QByteArray& bytes) {
    QBuffer buffer;
    // The data has to be set before the buffer is opened, as QBuffer ignores setData while open.
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    return applyImportRules(vcardContacts(buffer), kBook, TextEncoding::Utf8);
}

TEST(VCardImport, CardsAddedAndSkipped) {
    // Unfolding drops the break and one blank or tab, so "Bur", "eau Pa" and "ris" join to "Bureau
    // Paris" before the name is split. In the quoted 4.0 card the escape is undone first, which
    // leaves the comma with the first name, and ";ext=5" stays out of the number.
    const ImportCase cases[] = {
        {"3.0, several TEL: the fax one; N before FN; the first ORG component",
         "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Ann Lee\r\nN:Lee;Ann;;;\r\n"
         "ORG:Lee Imports;Sales\r\nTEL;TYPE=WORK,VOICE:+1 555 010 0100\r\n"
         "TEL;TYPE=work,fax:+1 555 010 0199\r\nTEL;TYPE=FAX:+1 555 010 0198\r\nEND:VCARD\r\n",
         {"Ann|Lee|Lee Imports|15550100199"},
         {}},
        {"folded lines (blank and tab), FN split, TYPE=FAX, a group prefix",
         "BEGIN:VCARD\nVERSION:3.0\nFN:Bur\n eau Pa\n\tris\nitem1.TEL;TYPE=FAX:33 1 42\n"
         " 68 53 00\nEND:VCARD\n",
         {"Bureau|Paris||33142685300"},
         {}},
        {"4.0: quoted TYPE, a tel: URI, escapes",
         "BEGIN:VCARD\r\nVERSION:4.0\r\nFN:Smith\\, Jones\r\nORG:Smith\\, Jones \\& Co\r\n"
         "TEL;VALUE=uri;TYPE=\"fax,work\":tel:+1-555-010-0123;ext=5\r\nEND:VCARD\r\n",
         {"Smith,|Jones|Smith, Jones & Co|15550100123"},
         {}},
        {"4.0 VALUE before TYPE, 2.1 bare types",
         "BEGIN:VCARD\r\nVERSION:4.0\r\nFN:Ida\r\nTEL;VALUE=uri;TYPE=fax:tel:+4930111\r\n"
         "END:VCARD\r\nBEGIN:VCARD\r\nVERSION:2.1\r\nN:Berg;Ole\r\nTEL;WORK;FAX:4930222\r\n"
         "END:VCARD\r\n",
         {"Ida|||4930111", "Ole|Berg||4930222"},
         {}},
        {"no fax number; a card cut off by the end of the file",
         "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Cell Only\r\nTEL;TYPE=CELL:123\r\nEND:VCARD\r\n"
         "BEGIN:VCARD\r\nFN:Good\r\nTEL;TYPE=fax:456\r\nEND:VCARD\r\n"
         "BEGIN:VCARD\r\nFN:Cut\r\nTEL;TYPE=fax:789\r\n",
         {"Good|||456"},
         {"1: no fax", "3: unfinished"}},
    };
    expectImports(cases, importVCard);
}

class ImportFile : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    QString path(const char* name) const { return dir.filePath(name); }
    QTemporaryDir dir;
};

// A card with a 50 MB photo before and after its fax number: the photo is
// passed over as one line and as 75-byte folded lines.
TEST_F(ImportFile, HugeInlinePhotoIsPassedOver) {
    QFile file(path("photo.vcf"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    constexpr qint64 kPhotoBytes = qint64(50) * 1024 * 1024;
    const QByteArray chunk(1024 * 1024, 'A');
    file.write("BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Ann Lee\r\nPHOTO;ENCODING=b;TYPE=JPEG:");
    for (qint64 written = 0; written < kPhotoBytes; written += chunk.size())
        file.write(chunk);
    file.write("\r\nTEL;TYPE=fax:4930123456\r\nEND:VCARD\r\n");
    file.write("BEGIN:VCARD\r\nVERSION:4.0\r\nFN:Bo Ek\r\nPHOTO:data:image/jpeg;base64,");
    // Each piece begins with the line break that ends the piece before it, and the blank marks a
    // continuation. The last line is left open until the next write closes it before TEL.
    const QByteArray folded = "\r\n " + QByteArray(73, 'B');
    for (qint64 written = 0; written < kPhotoBytes; written += folded.size())
        file.write(folded);
    file.write("\r\nTEL;TYPE=fax:4930654321\r\nEND:VCARD\r\n");
    file.close();

    const ContactImport result = importContactsFile(path("photo.vcf"), {}, TextEncoding::Utf8);
    EXPECT_EQ(added(result), (QStringList{"Ann|Lee||4930123456", "Bo|Ek||4930654321"}));
    EXPECT_TRUE(result.skipped.isEmpty());
}

TEST_F(ImportFile, ExportReadBackByTheImport) {
    // Each contact strains one part of the formats: quotes and a comma, a semicolon and a
    // backslash, no name, outer blanks, and folding. The last company has 40 characters of 3 bytes
    // each in UTF-8, 120 bytes against a limit of 75.
    const QList<AddressEntry> contacts = {
        {"Ann", "Lee", "Lee \"Quick\" Imports, Ltd", "15550100199"},
        {"Ren\u00e9", "", "Caf\u00e9; Bar \\ Bistro", "33142685300"},
        {"", "", "Only A Company", "4930123456"},
        {" Lead", "Blank ", "", "81355501234"},
        {"Yuki", "Tanaka", QString(40, QChar(0x7530)) + "KK", "81355501235"},
    };
    const auto expected = [&] {
        QStringList out;
        for (const AddressEntry& e : contacts)
            out.append(
                QStringList{e.fname.trimmed(), e.lname.trimmed(), e.company, e.faxnr}.join(u'|'));
        return out;
    }();
    testutil::writeFile(path("book.csv"), contactsCsv(contacts));
    testutil::writeFile(path("book.vcf"), contactsVCard(contacts));
    for (const char* name : {"book.csv", "book.vcf"}) {
        const ContactImport result = importContactsFile(path(name), {}, TextEncoding::Utf8);
        EXPECT_EQ(added(result), expected) << name;
        EXPECT_TRUE(result.skipped.isEmpty()) << name;
    }
    // Folded at 75 bytes, never inside a character.
    for (const QByteArray& line : contactsVCard(contacts).split('\n')) {
        EXPECT_LE(line.size(), 76) << line.constData(); // with its CR
        // A line is decoded by itself: a character cut by a fold would leave incomplete bytes,
        // which fromUtf8 turns into replacement characters.
        EXPECT_FALSE(QString::fromUtf8(line).contains(QChar::ReplacementCharacter));
    }
}

TEST_F(ImportFile, WrittenOnceAndAllOrNothing) {
    const QString book = path("addrs.lst");
    testutil::writeFile(book, "Test$@#Number$@#$@#15550100199\r\n");
    // A send saved Bo meanwhile: he is not added twice.
    const QList<AddressEntry> contacts = {{"Ann", "Lee", "", "4930123456"},
                                          {"Bo", "Ek", "", "123"}};
    // Rewritten after the contacts were listed, to play the other save. addImportedContacts has to
    // compare with the file as it is now: Bo is found there, so it returns 1 for the two contacts
    // and appends just Ann.
    testutil::writeFile(book, "Test$@#Number$@#$@#15550100199\r\nBo$@#Ek$@#$@#123\r\n");
    EXPECT_EQ(addImportedContacts(contacts, book), 1);
    const QByteArray after = testutil::readFile(book);
    EXPECT_EQ(after, "Test$@#Number$@#$@#15550100199\r\nBo$@#Ek$@#$@#123\r\n"
                     "Ann$@#Lee$@#$@#4930123456\r\n");

    // A book that cannot be written (no write permission bit, refused also for
    // root): nothing is added, the file is as it was.
    ASSERT_TRUE(QFile::setPermissions(book, QFile::ReadOwner | QFile::ReadGroup));
    const auto restore =
        onScopeExit([&] { QFile::setPermissions(book, QFile::ReadOwner | QFile::WriteOwner); });
    EXPECT_THROW(addImportedContacts({{"Cy", "Do", "", "456"}}, book), AppError);
    EXPECT_EQ(testutil::readFile(book), after);
}

TEST_F(ImportFile, UnreadableFilesAreErrors) {
    EXPECT_THROW(importContactsFile(path("missing.csv"), {}, TextEncoding::Utf8), AppError);
    // A folder exists but cannot be read as a file; it must end in the same error and not in an
    // import with no contacts.
    EXPECT_THROW(importContactsFile(dir.path(), {}, TextEncoding::Utf8), AppError);
}

} // namespace
