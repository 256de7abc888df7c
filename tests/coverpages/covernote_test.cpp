/*
 * Checks how a cover page note is written to disk and read back as a list of lines. writeCoverNote
 * ends each line with CR LF and encodes it in the current code page, and readCoverNote accepts
 * several encodings and line ends. appendCoverNoteEndLine works on the list only, so it has to be
 * called before writing. The code page is shared state, and the tests that change it set it again
 * before they end.
 */
#include "covernote.h"
#include "errors.h"
#include "platform.h"
#include "scopeexit.h"
#include "testutil.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

class CoverNoteFile : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        path = dir.filePath(QStringLiteral("note.cvp"));
    }
    QTemporaryDir dir;
    QString path;
};

TEST_F(CoverNoteFile, SentNoteIsItsLinesThenTheFourSpaceLine) {
    QStringList note{QStringLiteral("Hello"), QStringLiteral("Second line")};
    appendCoverNoteEndLine(note);
    writeCoverNote(path, note);
    EXPECT_EQ(testutil::readFile(path), QByteArray("Hello\r\nSecond line\r\n    \r\n"));
}

TEST_F(CoverNoteFile, EmptyNoteGivesSixBytes) {
    // Even an empty list gets the end line: four spaces and CR LF make the six bytes.
    QStringList note;
    appendCoverNoteEndLine(note);
    writeCoverNote(path, note);
    EXPECT_EQ(testutil::readFile(path), QByteArray("    \r\n"));
}

TEST_F(CoverNoteFile, ResentNoteGainsOneMoreLine) {
    QStringList note{QStringLiteral("x")};
    appendCoverNoteEndLine(note);
    writeCoverNote(path, note);
    // Reading does not strip the end line, so the second append adds another one below it.
    QStringList again = readCoverNote(path).value();
    appendCoverNoteEndLine(again);
    writeCoverNote(path, again);
    EXPECT_EQ(testutil::readFile(path), QByteArray("x\r\n    \r\n    \r\n"));
}

TEST_F(CoverNoteFile, WritesTheCodePageWithoutMarkAndReplacesWhatItLacks) {
    platform::setAnsiCodePage("ISO-8859-1");
    // In ISO-8859-1 the two umlaut letters are the bytes FC and DF. The euro sign has no place
    // there and becomes a question mark.
    writeCoverNote(path, {QStringLiteral(u"Gr\u00FC\u00DFe \u20AC")});
    platform::setAnsiCodePage("");
    // The literal is split because the "e" would otherwise be read as a further hex digit of \xDF.
    EXPECT_EQ(testutil::readFile(path), QByteArray("Gr\xFC\xDF"
                                                   "e ?\r\n"));
}

TEST_F(CoverNoteFile, ReadingHonoursTheMarkAndEveryLineEnd) {
    struct Case {
        const char* name;
        QByteArray bytes;
    };
    const QStringList expected{QStringLiteral(u"\u00C4rger"), QStringLiteral("b"),
                               QStringLiteral("    ")};
    QByteArray utf16("\xFF\xFE", 2);
    // Each UTF-16 unit is written low byte first, to match the FF FE mark.
    for (QChar c : QStringLiteral(u"\u00C4rger\r\nb\r\n    \r\n")) {
        utf16.append(char(c.unicode() & 0xFF));
        utf16.append(char(c.unicode() >> 8));
    }
    const Case cases[] = {
        {"utf-8 mark", QByteArray("\xEF\xBB\xBF\xC3\x84rger\r\nb\r\n    \r\n")},
        {"utf-16 mark", utf16},
        {"code page, LF ends", QByteArray("\xC4rger\nb\n    \n")},
    };
    platform::setAnsiCodePage("ISO-8859-1");
    // Sets the code page again however the test is left, also by an exception.
    const auto restore = onScopeExit([] { platform::setAnsiCodePage(""); });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testutil::writeFile(path, c.bytes);
        const std::optional<QStringList> lines = readCoverNote(path);
        EXPECT_TRUE(lines);
        // With value_or a missing result fails as a mismatch, and the remaining cases still run.
        EXPECT_EQ(lines.value_or(QStringList()), expected);
    }
}

TEST_F(CoverNoteFile, MissingFileReadsAsNothing) {
    EXPECT_FALSE(readCoverNote(dir.filePath(QStringLiteral("none.cvp"))).has_value());
}

TEST_F(CoverNoteFile, WriteIntoMissingFolderFailsAndReplacesExistingFile) {
    // The folder is not created on the way; the failure is reported as an AppError.
    EXPECT_THROW(
        writeCoverNote(dir.filePath(QStringLiteral("no/such/x.cvp")), {QStringLiteral("a")}),
        AppError);
    // The old text is longer than the new one, 17 bytes against 5, so a file that was overwritten
    // but not shortened would show a tail.
    testutil::writeFile(path, QByteArray("old old old old\r\n"));
    writeCoverNote(path, {QStringLiteral("new")});
    EXPECT_EQ(testutil::readFile(path), QByteArray("new\r\n"));
}

} // namespace
