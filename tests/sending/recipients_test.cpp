// Recipient entries, number composition, the country list and broadcast lists,
// and the bounds of the text files read.
#include "covernote.h"
#include "errors.h"
#include "myfunc.h"
#include "recipients.h"
#include "testutil.h"
#include "textfile.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>
#include <utility>

namespace {

// One row gives the dialog's fields once and the result of both buttons, because Send and Add
// Recipient compose some entries differently.
struct ComposeCase {
    const char* name;
    QString country;
    QString prefix;
    QString number;
    QString to;
    // Expected of both paths: step.digitsOk for Send, and Added or OnlyNumbers for Add Recipient.
    // It can be true while no entry is added, as for an empty number on Send.
    bool digitsOk;
    QString sendEntry; // entry the Send button adds (empty: none)
    QString addEntry;  // entry the Add Recipient button adds (empty: none)
};

class Composition : public ::testing::TestWithParam<ComposeCase> {};

TEST_P(Composition, SendAndAddRecipientCompose) {
    const ComposeCase& c = GetParam();
    RecipientList sendList;
    const SendNumberStep step = sendNumberStep(sendList, c.country, c.prefix, c.number, c.to);
    EXPECT_EQ(step.digitsOk, c.digitsOk);
    EXPECT_EQ(sendList.entries(), c.sendEntry.isEmpty() ? QStringList() : QStringList{c.sendEntry});

    // A list of its own: in the one Send has filled, the same entry would be refused as a
    // duplicate and the outcome would not be Added.
    RecipientList addList;
    const AddOutcome outcome = addRecipientFromFields(addList, c.country, c.prefix, c.number, c.to);
    EXPECT_EQ(outcome, c.digitsOk ? AddOutcome::Added : AddOutcome::OnlyNumbers);
    EXPECT_EQ(addList.entries(), c.addEntry.isEmpty() ? QStringList() : QStringList{c.addEntry});
}

// These count as digits in Unicode but are not among the characters of kDigits, so a check built
// on Unicode's digit class would wrongly let them through.
const QString kFull = QStringLiteral("\uFF11\uFF12"); // fullwidth 1 2

// An entry is code, area code and number, then @ and the name: 49, 30 and 123 give 4930123@Ann.
// Spaces leave the code ("4 4" gives 44) but make a number invalid. Without a separator the code
// starts at the third character, so xx39 gives 39. Send drops the code OTHER in any letter case,
// while Add Recipient drops OTHE; the four rows for these codes hold the two rules apart. With an
// empty number Send adds nothing, while Add Recipient still adds 4930@Ann.
INSTANTIATE_TEST_SUITE_P(
    Cases, Composition,
    ::testing::Values(
        ComposeCase{"Germany", "Germany - 49", "30", "123", "Ann", true, "4930123@Ann",
                    "4930123@Ann"},
        ComposeCase{"TrailingSpaceInCode", "United States - 1 ", "555", "0100199", "Bob", true,
                    "15550100199@Bob", "15550100199@Bob"},
        ComposeCase{"SpacesInsideCode", "Somewhere - 4 4", "20", "7", "", true, "44207@", "44207@"},
        ComposeCase{"OtherUpper", "Other country - OTHER", "0044", "1", "X", true, "00441@X",
                    "OTHER00441@X"},
        ComposeCase{"OtherMixedCase", "Other country - oThEr", "0044", "1", "X", true, "00441@X",
                    "oThEr00441@X"},
        ComposeCase{"OtheUpper", "Other country - OTHE", "0044", "1", "X", true, "OTHE00441@X",
                    "00441@X"},
        ComposeCase{"OtheLower", "Other country - othe", "0044", "1", "X", true, "othe00441@X",
                    "00441@X"},
        ComposeCase{"NoSeparatorFromThirdChar", "xx39", "06", "5", "", true, "39065@", "39065@"},
        ComposeCase{"NoCountrySelected", "", "", "5550100", "", true, "5550100@", "5550100@"},
        ComposeCase{"EmptyAreaCode", "Germany - 49", "", "123", "", true, "49123@", "49123@"},
        ComposeCase{"EmptyNumberAddsNothingOnSend", "Germany - 49", "30", "", "Ann", true, "",
                    "4930@Ann"},
        ComposeCase{"SpaceInNumber", "Germany - 49", "30", "12 3", "", false, "", ""},
        ComposeCase{"HyphenInNumber", "Germany - 49", "30", "12-3", "", false, "", ""},
        ComposeCase{"PlusInAreaCode", "Germany - 49", "+30", "123", "", false, "", ""},
        ComposeCase{"FullwidthDigits", "Germany - 49", "30", kFull, "", false, "", ""},
        ComposeCase{"LatinOneDigitLookalike", "Germany - 49", "30", QStringLiteral("1\u00B2"), "",
                    false, "", ""}),
    [](const ::testing::TestParamInfo<ComposeCase>& p) { return std::string(p.param.name); });

// Empty text passes, so a caller that needs at least one digit must test for emptiness itself.
TEST(ContainsOnly, DigitTest) {
    const struct {
        QString text;
        bool expected;
    } cases[] = {
        {"", true},        {"0123456789", true}, {"12a", false},
        {" 1", false},     {kFull, false},       {QStringLiteral("\U0001D7CE"), false},
        {"\u0660", false}, // Arabic-Indic zero
    };
    for (const auto& c : cases)
        EXPECT_EQ(ContainsOnly(c.text, kDigits), c.expected) << c.text.toStdString();
    // Whole characters: a surrogate pair matches only the same pair.
    EXPECT_TRUE(ContainsOnly(QStringLiteral("\U0001F600"), QStringView(u"\U0001F600")));
    // U+1F600 is stored as the units D83D DE00. A search by single units would find the lone D83D
    // in it; a search by whole characters must not.
    EXPECT_FALSE(ContainsOnly(QStringView(u"\xD83D"), QStringView(u"\U0001F600")));
}

// The first @ splits an entry, so 123@a@b has the name a@b. Without any @ both parts are empty,
// even for 123. The number part loses its spaces, and only the raw part keeps them.
TEST(RecipientEntry, NumberAndNameParts) {
    const struct {
        QString entry;
        QString number;
        QString name;
        QString raw = {};
    } cases[] = {
        {"4930123@Ann", "4930123", "Ann"},
        {"49 30 123@Ann Lee", "4930123", "Ann Lee", "49 30 123"},
        {"123@a@b", "123", "a@b"},
        {"123", "", ""},
        {"@", "", ""},
        {"3-Numbers@Broadcast", "3-Numbers", "Broadcast"},
    };
    for (const auto& c : cases) {
        const RecipientEntry e(c.entry);
        EXPECT_EQ(e.numberPart(), c.number) << c.entry.toStdString();
        EXPECT_EQ(getEntryNumber(c.entry), c.number);
        EXPECT_EQ(e.namePart(), c.name) << c.entry.toStdString();
        // An empty raw column means that the raw part equals the number part, so only the row with
        // spaces fills it in.
        EXPECT_EQ(e.rawNumberPart(), c.raw.isEmpty() ? c.number : c.raw);
    }
}

// The code is cut at the first separator, so a country name containing " - " spoils it: A - B - 7
// gives B - 7. The trailing space of "1 " is still there at this stage; composing an entry removes
// it.
TEST(GetCountryCode, TextAfterFirstSeparatorAtMost1000) {
    EXPECT_EQ(getCountryCode("Germany - 49"), "49");
    EXPECT_EQ(getCountryCode("A - B - 7"), "B - 7");
    EXPECT_EQ(getCountryCode("United States - 1 "), "1 ");
    EXPECT_EQ(getCountryCode("ab"), "");
    EXPECT_EQ(getCountryCode("Long - " + QString(1500, u'9')).size(), 1000);
}

TEST(RecipientList, DuplicateRuleIgnoresLetterCase) {
    RecipientList list;
    EXPECT_TRUE(list.addRecipient("4930123@Ann"));
    EXPECT_FALSE(list.addRecipient("4930123@Ann"));
    EXPECT_FALSE(list.addRecipient("4930123@ANN"));
    EXPECT_TRUE(list.addRecipient("4930123@Anne"));
    EXPECT_EQ(list.entries(), (QStringList{"4930123@Ann", "4930123@Anne"}));
    list.removeAt(5); // out of range: nothing
    list.removeAt(0);
    EXPECT_EQ(list.entries(), QStringList{"4930123@Anne"});
    // A removed entry may come back; a copy appended unchecked keeps the rule
    // alive until the last copy goes.
    EXPECT_TRUE(list.addRecipient("4930123@ann"));
    // The list holds two entries here, so the unchecked copies land at indexes 2 and 3. They
    // differ only in letter case and count as the same entry under the duplicate rule.
    list.appendUnchecked("5@x");
    list.appendUnchecked("5@X");
    list.removeAt(2);
    EXPECT_FALSE(list.addRecipient("5@x"));
    // The second copy has moved up to index 2. Removing it leaves no 5@x in any letter case, so
    // the next add succeeds.
    list.removeAt(2);
    EXPECT_TRUE(list.addRecipient("5@x"));
    // Clearing must also forget what the duplicate rule remembers, or the entry added next would
    // be refused.
    list.clear();
    EXPECT_TRUE(list.addRecipient("4930123@Anne"));
}

// The typed fields compose 4930123@ann, which the list already holds as 4930123@Ann. The step
// still reports valid digits and returns the number, but the list keeps its one entry.
TEST(RecipientList, SendAddsTypedNumberOnlyOnce) {
    RecipientList list;
    list.addRecipient("4930123@Ann");
    const SendNumberStep step = sendNumberStep(list, "Germany - 49", "30", "123", "ann");
    EXPECT_TRUE(step.digitsOk);
    EXPECT_EQ(step.numberstr, "4930123");
    EXPECT_EQ(list.count(), 1);
}

// GoogleTest builds a new fixture for each test, so each one starts with an empty folder that
// QTemporaryDir removes afterwards.
class FileTest : public ::testing::Test {
protected:
    QString path(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }
    QTemporaryDir dir;
};

TEST_F(FileTest, CountryListEncodingsAndLineEnds) {
    const QStringList expected{"Germany - 49", QStringLiteral("Espa\u00F1a - 34"), "Other - OTHER"};
    // The first file mixes CR LF, LF and a lone CR, and its closing line end must not yield a
    // fourth, empty line. Its string literal is split after \xB1 because the letter a that follows
    // is a hex digit and would be read as part of the escape.
    const struct {
        const char* name;
        QByteArray bytes;
    } files[] = {
        {"utf8.txt", "\xEF\xBB\xBFGermany - 49\r\nEspa\xC3\xB1"
                     "a - 34\nOther - OTHER\r"},
        {"utf16.txt", encodeText(expected.join(u'\n'), TextEncoding::Utf16LE)},
        {"utf16be.txt", encodeText(expected.join("\r\n") + "\r\n", TextEncoding::Utf16BE)},
        {"ansi.txt", encodeLines(expected, TextEncoding::Ansi)},
    };
    for (const auto& f : files) {
        SCOPED_TRACE(f.name);
        testutil::writeFile(path(f.name), f.bytes);
        const std::optional<QStringList> lines = loadCountryList(path(f.name));
        EXPECT_TRUE(lines);
        // value_or keeps a failed load from dereferencing an empty optional, as EXPECT_TRUE above
        // does not end the test.
        EXPECT_EQ(lines.value_or(QStringList()), expected);
    }
    // A missing country list is an empty optional, whereas a missing broadcast list throws.
    EXPECT_FALSE(loadCountryList(path("missing.txt")));
}

TEST(CleanNumber, RemovesPunctuationAndSpaces) {
    EXPECT_EQ(cleanNumber("(030) 123-45.6"), "030123456");
    EXPECT_EQ(cleanNumber("+49"), "+49");
}

TEST_F(FileTest, BroadcastListFile) {
    // Punctuation is cleaned from a line that is only a number, so (555) 0100-200 loads, but not
    // from a number before an equals sign, so 555 0100=Spaced is skipped. Also skipped are
    // letters, empty numbers and the repeated 15550100199, which is recognised despite its tab and
    // space. Names are cut to 20 characters: A to Y ends at T.
    testutil::writeFile(path("list.txt"), "15550100199\r\n"
                                          "(555) 0100-200\r\n"
                                          "15550100300=Carol Jones\r\n"
                                          "letters\r\n"
                                          "\r\n"
                                          "555 0100=Spaced\r\n"
                                          "15550100400=ABCDEFGHIJKLMNOPQRSTUVWXY\r\n"
                                          "\t15550100199 \r\n"
                                          "=nobody\r\n");
    RecipientList list;
    list.addRecipient("99@Before");
    EXPECT_EQ(loadBroadcastList(list, path("list.txt"), false), 5);
    EXPECT_EQ(list.entries(),
              (QStringList{"99@Before", "15550100199@", "5550100200@", "15550100300@Carol Jones",
                           "15550100400@ABCDEFGHIJKLMNOPQRST"}));
    EXPECT_EQ(broadcastLoadedMessage(5),
              "5 destination numbers successfuly loaded from your broadcast list.");
}

TEST_F(FileTest, BroadcastListWithoutDuplicateCheck) {
    testutil::writeFile(path("list.txt"), "15550100199\n(555) 0100-200\n15550100300=Carol\n"
                                          "letters\n\n15550100199\n555 0100=Spaced\n");
    RecipientList list;
    // With true, the repeated number, the letters and even the blank line (as a bare @) become
    // entries. The spaced number before an equals sign is still left out: seven lines, six
    // entries.
    EXPECT_EQ(loadBroadcastList(list, path("list.txt"), true), 6);
    EXPECT_EQ(list.entries(), (QStringList{"15550100199@", "5550100200@", "15550100300@Carol",
                                           "letters@", "@", "15550100199@"}));
}

// Lines written for contacts are read back as the entries of those contacts;
// a number loading would skip gives no line.
TEST_F(FileTest, BroadcastListLinesReadBack) {
    // The names try what could break the format: letters outside ASCII, a leading space and an
    // equals sign of their own. Reading splits at the first equals sign only, then cuts the name
    // to 20 characters, hence "Name = with an equal".
    QStringList lines;
    for (const auto& [number, name] :
         {std::pair{"4930123456", "J\u00fcrgen Gro\u00df"}, std::pair{"15550100199", " Lee"},
          std::pair{"33142685300", "Name = with an equals sign"}})
        lines.append(broadcastListLine(number, QString::fromUtf8(name)).value());
    EXPECT_FALSE(broadcastListLine("", "Empty").has_value());
    EXPECT_FALSE(broadcastListLine("OTHER1", "Letters").has_value());
    writeTextFile(path("list.txt"), lines, TextEncoding::Utf8);
    RecipientList list;
    EXPECT_EQ(loadBroadcastList(list, path("list.txt"), false), 3);
    EXPECT_EQ(list.entries(),
              (QStringList{QString::fromUtf8("4930123456@J\u00fcrgen Gro\u00df"),
                           "15550100199@ Lee", "33142685300@Name = with an equal"}));
}

TEST_F(FileTest, BroadcastListThatCannotBeOpenedIsAnError) {
    RecipientList list;
    list.addRecipient("1@a");
    EXPECT_THROW(loadBroadcastList(list, path("missing.txt"), false), AppError);
    // The failed load leaves the entries already in the list alone.
    EXPECT_EQ(list.count(), 1);
}

// Each kind of text file is read up to a bound of its own; a larger file is
// refused whole with an error that names the file and the bound.
struct BoundedFileCase {
    const char* name;
    qint64 bound;
    // Written out by hand rather than made with byteCountText, so the message is checked against
    // an independent text.
    QString boundText;
    // Must let AppError through, since the test tells a refusal by that exception.
    std::function<void(const QString& path)> read;
};

// GoogleTest finds this overload by the argument's namespace. Without it, a failure would print
// the struct as raw bytes.
void PrintTo(const BoundedFileCase& c, std::ostream* os) {
    *os << c.name;
}

class BoundedTextFile : public ::testing::TestWithParam<BoundedFileCase> {
protected:
    // A file of n bytes of short lines.
    static void writeFileOfSize(const QString& path, qint64 n) {
        QByteArray bytes(n, 'x');
        // A line end at offsets 9, 19, 29 and so on gives lines of nine x. For n = 25 the last
        // line is five x without a line end; the size is exactly n either way.
        for (qint64 i = 9; i < n; i += 10)
            bytes[i] = '\n';
        testutil::writeFile(path, bytes);
    }
    QTemporaryDir dir;
};

TEST_P(BoundedTextFile, AtTheBoundIsReadPastItIsRefused) {
    const BoundedFileCase& c = GetParam();
    const QString path = dir.filePath(QStringLiteral("file.txt"));
    writeFileOfSize(path, c.bound);
    EXPECT_NO_THROW(c.read(path));

    // The same path is overwritten with one byte more, so the size alone decides between reading
    // and refusing.
    writeFileOfSize(path, c.bound + 1);
    try {
        c.read(path);
        ADD_FAILURE() << "a file over the bound was read";
    } catch (const AppError& e) {
        // The message shows the path with the platform's own separators, so the expected text must
        // convert it too.
        EXPECT_EQ(e.message(), QStringLiteral("The file \"") + QDir::toNativeSeparators(path) +
                                   QStringLiteral("\" is larger than ") + c.boundText +
                                   QStringLiteral(" and was not read."));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, BoundedTextFile,
    ::testing::Values(
        BoundedFileCase{"CountryList", kMaxCountryListBytes, QStringLiteral("1 MiB"),
                        [](const QString& path) { EXPECT_TRUE(loadCountryList(path)); }},
        BoundedFileCase{"BroadcastList", kMaxBroadcastListBytes, QStringLiteral("8 MiB"),
                        [](const QString& path) {
                            RecipientList list;
                            // With false the lines of x are skipped as non-numbers. With true each
                            // would become an entry, more than 800,000 of them at 8 MiB.
                            loadBroadcastList(list, path, false);
                        }},
        BoundedFileCase{"CoverNote", kMaxCoverNoteBytes, QStringLiteral("1 MiB"),
                        [](const QString& path) { EXPECT_TRUE(readCoverNote(path)); }}),
    [](const auto& row) { return std::string(row.param.name); });

// A unit is used only if it divides the count evenly: 1536 is one and a half KiB, so it stays in
// bytes.
TEST(ByteCountText, NamesTheLargestWholeUnit) {
    EXPECT_EQ(byteCountText(qint64(64) * 1024 * 1024), QStringLiteral("64 MiB"));
    EXPECT_EQ(byteCountText(64 * 1024), QStringLiteral("64 KiB"));
    EXPECT_EQ(byteCountText(1536), QStringLiteral("1536 bytes"));
    EXPECT_EQ(byteCountText(100), QStringLiteral("100 bytes"));
}

} // namespace

namespace {
// The country list that comes with the program reads and gives usable codes.
TEST(ShippedCountryList, EveryLineHasACode) {
    const std::optional<QStringList> lines =
        loadCountryList(testutil::sourceDir() + QStringLiteral("/data/cprefix.txt"));
    ASSERT_TRUE(lines);
    // An empty list would let the loop below pass without checking anything.
    ASSERT_FALSE(lines->isEmpty());
    for (const QString& line : *lines) {
        const QString code = countryCodeForNumber(line, kOtherCountrySend);
        // This also accepts an empty code, because ContainsOnly is true for empty text; what it
        // rules out is a code with anything but digits.
        EXPECT_TRUE(ContainsOnly(code, kDigits)) << line.toStdString();
    }
}
} // namespace
