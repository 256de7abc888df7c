// A resend prepared from a stored fax's record, without a window.

#include "correlation.h"
#include "covernote.h"
#include "resend.h"
#include "roots.h"
#include "testutil.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Checks how prepareResend turns a stored record into a plan for a new fax: a fresh correlation, a
// copy of the stored image, the recipient, subject and cover, and an error text when the cover
// note cannot be read. The fixture points the global roots at a temporary folder and stores one
// image under kOld. Each test adds the note files it needs through jobFilePath and then calls
// prepareResend directly.
const QString kOld = QStringLiteral("0123456789ABCDEF0123456789ABCDEF");
// The length is given because the data holds a zero byte after "II*"; without it the array would
// end after three bytes.
const QByteArray kImage("II*\0image", 9);

class Resend : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        user = dir.filePath(QStringLiteral("user/"));
        setRoots(dir.filePath(QStringLiteral("program/")), user,
                 dir.filePath(QStringLiteral("server/")));
        testutil::writeFile(*jobFilePath(kOld, JobFile::Image), kImage);
    }
    void TearDown() override { setRoots(saved[0], saved[1], saved[2]); }

    // Filled when the fixture is constructed, before SetUp changes the roots, so TearDown can put
    // back what was set before the test.
    const QString saved[3] = {ProgramFolder(), UserFolder(), ServerRoot()};
    QTemporaryDir dir;
    QString user;
};

TEST_F(Resend, ANewFaxWithTheStoredImageRecipientSubjectAndCover) {
    writeCoverNote(*jobFilePath(kOld, JobFile::CoverNote),
                   {QStringLiteral("Call me"), QStringLiteral("    ")});
    const ResendPlan plan =
        prepareResend({kOld, QStringLiteral("15550100199@Bob@Home"), QStringLiteral("Q3"), 2});

    EXPECT_TRUE(isValidCorrelation(plan.correlation));
    EXPECT_NE(plan.correlation, kOld);
    EXPECT_EQ(plan.imagePath, user + QStringLiteral("temp/") + plan.correlation + ".TIF");
    EXPECT_EQ(testutil::readFile(plan.imagePath), kImage);
    EXPECT_EQ(plan.recipient, QStringLiteral("15550100199@Bob@Home"));
    // Only the first @ parts the number from the name, so a name may hold an @ itself.
    EXPECT_EQ(plan.toText, QStringLiteral("Bob@Home"));
    EXPECT_EQ(plan.subject, QStringLiteral("Q3"));
    EXPECT_EQ(plan.cover, (CoverChoice{2, {QStringLiteral("Call me"), QStringLiteral("    ")}}));
    EXPECT_TRUE(plan.noteError.isEmpty());
    // Preparing the same stored fax again must give yet another correlation.
    EXPECT_NE(prepareResend({kOld, {}, {}, 0}).correlation, plan.correlation);
}

TEST_F(Resend, OddRecordsGiveWhatTheyCan) {
    // A note larger than a note file may be.
    const QString bigNote = QStringLiteral("BBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBB");
    testutil::writeFile(*jobFilePath(bigNote, JobFile::CoverNote),
                        QByteArray(kMaxCoverNoteBytes + 1, 'x'));
    const struct {
        const char* name;
        ResendSource stored;
        QString recipient;
        QString toText;
        CoverChoice cover;
        const char* noteError; // a part of it; empty: none
    } cases[] = {
        {"broadcast", {kOld, "3-Numbers@Broadcast", "All", 0}, "", "Broadcast", {}, ""},
        {"cover without note file", {kOld, "1@x", "s", 1}, "1@x", "x", {1, {}}, "Cannot open file"},
        {"note too large", {bigNote, "1@x", "s", 3}, "1@x", "x", {3, {}}, "larger than"},
        {"kind out of range", {kOld, "1@x", "s", 7}, "1@x", "x", {}, ""},
        {"damaged correlation", {"../../outside", "2@y", "t", 1}, "2@y", "y", {1, {}}, "outside"},
    };
    // Three rows use kOld, whose image exists, so each adds one copy; with the stored image that
    // makes the four TIF files counted after the loop.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ResendPlan plan = prepareResend(c.stored);
        EXPECT_TRUE(isValidCorrelation(plan.correlation));
        EXPECT_EQ(plan.recipient, c.recipient);
        EXPECT_EQ(plan.toText, c.toText);
        EXPECT_EQ(plan.cover, c.cover);
        if (*c.noteError)
            EXPECT_TRUE(plan.noteError.contains(QLatin1String(c.noteError)))
                << plan.noteError.toStdString();
        else
            EXPECT_TRUE(plan.noteError.isEmpty()) << plan.noteError.toStdString();
    }
    // A damaged correlation names no file: nothing was copied out of place.
    EXPECT_EQ(QDir(user + QStringLiteral("temp")).entryList({QStringLiteral("*.TIF")}).size(), 4);
}

} // namespace
