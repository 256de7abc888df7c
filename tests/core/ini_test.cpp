// The ini dialect shared by every ini file of the program.
#include "ansicodec.h"
#include "errors.h"
#include "inifile.h"
#include "inilang.h"
#include "roots.h"
#include "settings.h"
#include "testutil.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

struct ReadCase {
    const char* name;
    const char* text;
    const char* section;
    const char* key;
    const char* expected; // nullptr: key absent
};

// Each row pairs a small file with one lookup. In "repeated section continues", [s] reopens [S]
// because names ignore case, so C is found with 3 although [T] stands between; in "first
// occurrence wins", the later K=2 is ignored.
const ReadCase kReadCases[] = {
    {"plain", "[COMM]\nSERVERIP=fax.example\n", "COMM", "SERVERIP", "fax.example"},
    {"names ignore case", "[comm]\nServerIp=a\n", "COMM", "SERVERIP", "a"},
    {"blanks around key and value", "  [COMM]  \n  SERVERIP  =   a b   \n", "COMM", "SERVERIP",
     "a b"},
    {"double quotes stripped", "[S]\nK=\"  quoted  \"\n", "S", "K", "  quoted  "},
    {"single quotes stripped", "[S]\nK='x'\n", "S", "K", "x"},
    {"unpaired quote kept", "[S]\nK=\"x\n", "S", "K", "\"x"},
    {"value after the first equals sign", "[S]\nK=a=b\n", "S", "K", "a=b"},
    {"first occurrence wins", "[S]\nK=1\nK=2\n", "S", "K", "1"},
    {"repeated section continues", "[S]\nA=1\n[T]\nB=2\n[s]\nC=3\n", "S", "C", "3"},
    {"comment lines skipped", "[S]\n;K=1\nK=2\n", "S", "K", "2"},
    {"keys before any section ignored", "K=1\n[S]\n", "S", "K", nullptr},
    {"empty value present", "[S]\nK=\n", "S", "K", ""},
    {"missing section", "[S]\nK=1\n", "T", "K", nullptr},
    {"CR line ends", "[S]\rK=v\r", "S", "K", "v"},
    {"CR LF line ends", "[S]\r\nK=v\r\n", "S", "K", "v"},
};

class IniRead : public ::testing::TestWithParam<ReadCase> {};

TEST_P(IniRead, FindsValue) {
    const ReadCase& c = GetParam();
    const IniDocument doc = IniDocument::fromText(QString::fromUtf8(c.text));
    // The optional keeps an absent key apart from one that is present with an empty value, which
    // plain text could not show.
    const auto v = doc.value(QString::fromUtf8(c.section), QString::fromUtf8(c.key));
    if (c.expected == nullptr) {
        EXPECT_FALSE(v.has_value());
    } else {
        ASSERT_TRUE(v.has_value());
        EXPECT_EQ(v->toStdString(), std::string(c.expected));
    }
}

INSTANTIATE_TEST_SUITE_P(Dialect, IniRead, ::testing::ValuesIn(kReadCases),
                         [](const auto& p) { return testutil::caseName(p.param.name); });

// The whole text must be one number, decimal or hexadecimal after $ or 0x. Hexadecimal is taken as
// a 32-bit pattern, so $FFFFFFFF gives -1, while 99999999999 does not fit in 32 bits and gives no
// value instead of being clipped.
TEST(IniDialect, IntegersAndBooleans) {
    struct Case {
        const char* text;
        std::optional<int> value;
    } cases[] = {
        {"42", 42},
        {"-7", -7},
        {"$1F", 31},
        {"0x1", 1},
        {"0X10", 16},
        {"$FFFFFFFF", -1},
        {"abc", std::nullopt},
        {"", std::nullopt},
        {"12abc", std::nullopt},
        {"1 2", std::nullopt},
        {"99999999999", std::nullopt},
        {"0x", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IniDocument::parseInteger(QString::fromLatin1(c.text)), c.value) << c.text;

    // A boolean is read as an integer: 0 is false, and HEX=0x1 parses to 1 and is true. A text
    // such as yes is no integer and counts as missing.
    const IniDocument doc =
        IniDocument::fromText(QStringLiteral("[COMM]\nSSL=yes\nOFF=0\nHEX=0x1\n"));
    EXPECT_TRUE(doc.readBool(u"COMM", u"SSL", true)); // not a number: the default
    EXPECT_FALSE(doc.readBool(u"COMM", u"SSL", false));
    EXPECT_FALSE(doc.readBool(u"COMM", u"OFF", true));
    EXPECT_TRUE(doc.readBool(u"COMM", u"HEX", false));
    EXPECT_EQ(doc.readInteger(u"COMM", u"MISSING", 5), 5);
}

// The cut is silent: a 3000-character value comes back with 2047 characters and no error.
TEST(IniDialect, LongValueCutAt2047Characters) {
    const QString text = QStringLiteral("[S]\nK=") + QString(3000, u'x') + u'\n';
    EXPECT_EQ(IniDocument::fromText(text).readString(u"S", u"K").size(), 2047);
}

// GoogleTest builds a new fixture object for each test, so every test starts with an empty folder
// that is deleted with it.
class IniFiles : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString path(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }
};

TEST_F(IniFiles, OneCallRoutines) {
    const QString file = path("params.ini");
    EXPECT_EQ(IniReadString(file, QStringLiteral("S"), QStringLiteral("K")), QString());
    EXPECT_FALSE(QFile::exists(file)) << "a read never creates the file";

    IniWriteString(file, QStringLiteral("COMM"), QStringLiteral("SERVERIP"), QStringLiteral("a"));
    IniWriteInteger(file, QStringLiteral("APP"), QStringLiteral("SHOWLOGO"), 0);
    // The lower-case section name finds the existing [COMM], so the new key joins it ahead of
    // [APP]; the next write replaces SERVERIP where it stands. The bytes compared below pin both,
    // along with the CR LF line ends.
    IniWriteString(file, QStringLiteral("comm"), QStringLiteral("serverip2"), QStringLiteral("b"));
    IniWriteString(file, QStringLiteral("COMM"), QStringLiteral("SERVERIP"), QStringLiteral("c"));
    EXPECT_EQ(testutil::readFile(file),
              QByteArray("[COMM]\r\nSERVERIP=c\r\nserverip2=b\r\n[APP]\r\nSHOWLOGO=0\r\n"));
    EXPECT_EQ(IniReadInteger(file, QStringLiteral("APP"), QStringLiteral("SHOWLOGO")), 0);
    testutil::writeFile(file, "[S]\nK=abc\n");
    // The key is present but holds no number, and the result is 0 as for SHOWLOGO=0: a caller
    // cannot tell the two apart.
    EXPECT_EQ(IniReadInteger(file, QStringLiteral("S"), QStringLiteral("K")), 0);
}

TEST_F(IniFiles, WriteKeepsCommentsAndOtherLines) {
    const QString file = path("keep.ini");
    testutil::writeFile(file, "; comment\r\n[A]\r\nX=1\r\n\r\n[B]\r\nY=2\r\n");
    // The new key goes right after the last key of its section, before the blank line, so the gap
    // ahead of [B] remains.
    IniWriteString(file, QStringLiteral("A"), QStringLiteral("Z"), QStringLiteral("3"));
    EXPECT_EQ(testutil::readFile(file),
              QByteArray("; comment\r\n[A]\r\nX=1\r\nZ=3\r\n\r\n[B]\r\nY=2\r\n"));
}

TEST_F(IniFiles, Utf16FileStaysUtf16) {
    const QString file = path("wide.ini");
    QByteArray bytes("\xFF\xFE", 2);
    // A zero after each ASCII byte makes a little-endian UTF-16 unit, as the mark FF FE announces.
    // This works because the text is pure ASCII.
    for (char c : QByteArray("[S]\r\nK=v\r\n")) {
        bytes.append(c);
        bytes.append('\0');
    }
    testutil::writeFile(file, bytes);
    IniWriteString(file, QStringLiteral("S"), QStringLiteral("N"), QStringLiteral("\u00E9t\u00E9"));
    const QByteArray written = testutil::readFile(file);
    ASSERT_GE(written.size(), 2);
    EXPECT_EQ(written.left(2), QByteArray("\xFF\xFE", 2));
    EXPECT_EQ(IniReadString(file, QStringLiteral("S"), QStringLiteral("N")),
              QStringLiteral("\u00E9t\u00E9"));
    EXPECT_EQ(IniReadString(file, QStringLiteral("S"), QStringLiteral("K")), QStringLiteral("v"));
}

TEST_F(IniFiles, WriteToUnwritableFolderNamesThePath) {
    const QString file = path("missing-folder/params.ini");
    try {
        IniWriteString(file, QStringLiteral("S"), QStringLiteral("K"), QStringLiteral("v"));
        FAIL() << "expected an error";
    } catch (const AppError& e) {
        EXPECT_EQ(e.message(),
                  QStringLiteral("Unable to write to ") + QDir::toNativeSeparators(file));
    }
}

TEST_F(IniFiles, GarbageAndHugeFilesAreReadSafely) {
    // Binary garbage: no crash, no value.
    QByteArray garbage;
    // 7919 is odd, so every run of 256 bytes holds each byte value once, zero bytes and line ends
    // included, and the data is the same each time. The largest product, about 1.58 billion, still
    // fits in an int.
    for (int i = 0; i < 200000; ++i)
        garbage.append(char((i * 7919) % 256));
    testutil::writeFile(path("garbage.ini"), garbage);
    EXPECT_EQ(IniReadString(path("garbage.ini"), QStringLiteral("S"), QStringLiteral("K")),
              QString());

    // A 100 MB file is read only up to the cap; a key near its start is still found.
    QByteArray huge("[S]\r\nK=first\r\n");
    // The filler has no line end, so the last line is itself cut by the cap; the complete lines
    // before it must still count.
    huge.append(QByteArray(100 * 1024 * 1024, 'x'));
    testutil::writeFile(path("huge.ini"), huge);
    EXPECT_EQ(IniReadString(path("huge.ini"), QStringLiteral("S"), QStringLiteral("K")),
              QStringLiteral("first"));
}

} // namespace

namespace {

// A program settings file of more than the read limit whose last section lies
// beyond it: only its beginning is read.
QByteArray overLimitIni() {
    QByteArray bytes = "[COMM]\r\nSERVERIP=127.0.0.2\r\nSERVERIP2=127.0.0.3\r\n[PAD]\r\n";
    const QByteArray line = "K=" + QByteArray(100, 'x') + "\r\n";
    // The loop ends with the size just past the limit, by at most the 104 bytes of one line, so
    // [LAST] lies wholly in the part that is not read. A writer that saved what it had read would
    // lose KEEP, and the byte comparison would show it.
    while (bytes.size() <= IniDocument::kMaxIniBytes)
        bytes += line;
    bytes += "[LAST]\r\nKEEP=1\r\n";
    return bytes;
}

// Every writer that reads an ini file and rewrites it, with the file it
// rewrites (file for the one-call routines, the settings files for the others).
struct IniRewriter {
    const char* name;
    QString file;
    std::function<void()> write;
};

// The lambdas copy file because they run after this function has returned, when the caller's
// temporary path may be gone. userSettingsPath() is called while the list is built, so setRoots
// has to come first.
std::vector<IniRewriter> iniRewriters(const QString& file) {
    return {
        {"IniWriteString", file,
         [file] {
             IniWriteString(file, QStringLiteral("COMM"), QStringLiteral("SSL"),
                            QStringLiteral("0"));
         }},
        {"IniWriteInteger", file,
         [file] { IniWriteInteger(file, QStringLiteral("APP"), QStringLiteral("SHOWLOGO"), 0); }},
        {"settings dialog save", userSettingsPath(), [] { saveUserSettings(UserSettings{}); }},
    };
}

} // namespace

// A file that is there but cannot be read cannot be rewritten either: every
// writer says so with the error of a failed write, and the file stays.
TEST_F(IniFiles, FileThatCannotBeReadIsUnableToWrite) {
    setRoots(dir.path(), dir.filePath(QStringLiteral("user")), dir.path());
    for (const IniRewriter& c : iniRewriters(path("folder.ini"))) {
        SCOPED_TRACE(c.name);
        // A folder by the file's name: it exists, and no reader can read it (also as root).
        ASSERT_TRUE(QDir().mkpath(c.file));
        try {
            c.write();
            ADD_FAILURE() << "written";
        } catch (const AppError& e) {
            EXPECT_EQ(e.message(),
                      QStringLiteral("Unable to write to ") + QDir::toNativeSeparators(c.file));
        }
        EXPECT_TRUE(QFileInfo(c.file).isDir());
    }
}

// A document that was cut on reading is never written back: every writer that
// reads a file and rewrites it refuses, and the file stays byte for byte.
TEST_F(IniFiles, FileOverTheReadLimitIsNeverWrittenBack) {
    setRoots(dir.path(), dir.filePath(QStringLiteral("user")), dir.path());
    QDir().mkpath(dir.filePath(QStringLiteral("user")));
    const QByteArray big = overLimitIni();
    std::vector<IniRewriter> cases = iniRewriters(path("big.ini"));
    // Loading a file over the limit does not throw; it marks the document incomplete, and save is
    // what refuses.
    cases.push_back({"document save", path("big.ini"), [&] {
                         IniDocument doc = IniDocument::load(path("big.ini"));
                         EXPECT_FALSE(doc.isComplete());
                         doc.save(path("big.ini"));
                     }});
    for (const IniRewriter& c : cases) {
        SCOPED_TRACE(c.name);
        QDir().mkpath(QFileInfo(c.file).absolutePath());
        // Written anew for each row, as several rows share big.ini and each must start from the
        // same bytes.
        testutil::writeFile(c.file, big);
        try {
            c.write();
            ADD_FAILURE() << "written";
        } catch (const AppError& e) {
            EXPECT_TRUE(e.message().startsWith(QStringLiteral("Unable to write to ") +
                                               QDir::toNativeSeparators(c.file)))
                << e.message().toStdString();
        }
        // Compared inside EXPECT_TRUE, so a failure prints the short message and not the whole
        // contents.
        EXPECT_TRUE(testutil::readFile(c.file) == big) << "the file changed";
    }

    // A file of exactly the limit is read whole and written as usual.
    QByteArray exact = "[S]\r\n";
    // The section line takes 5 bytes and K= with the line end takes 4, so the value gets the limit
    // less 9 and the file comes to the limit exactly.
    exact += "K=" + QByteArray(IniDocument::kMaxIniBytes - exact.size() - 4, 'y') + "\r\n";
    ASSERT_EQ(exact.size(), IniDocument::kMaxIniBytes);
    testutil::writeFile(path("exact.ini"), exact);
    EXPECT_TRUE(IniDocument::load(path("exact.ini")).isComplete());
    // What counts is whether the file was read whole, not how large the result is: this write
    // pushes it past the limit and still succeeds.
    IniWriteString(path("exact.ini"), QStringLiteral("S"), QStringLiteral("NEW"),
                   QStringLiteral("1"));
    // (The new key lies past the limit now: the file is checked as bytes.)
    EXPECT_TRUE(testutil::readFile(path("exact.ini")).endsWith("\r\nNEW=1\r\n"));
}
