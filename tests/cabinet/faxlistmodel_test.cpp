// The list model, the status captions and the export, without a window.
#include "faxlistmodel.h"
#include "roots.h"
#include "testutil.h"

#include <QFile>
#include <QIcon>
#include <QPixmap>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// The minute alone makes a record distinct: it sets the submission time, the zero-padded
// correlation and the row id. Minute 3 gives 09:03:05, thirty-one zeros and a 3, and row id 4. It
// must stay within 0 to 59, or the QTime is invalid.
FaxRecord record(const char* recip, int minute, qint32 status, const char* subject = "s") {
    FaxRecord r;
    r.recip = QString::fromLatin1(recip);
    r.subject = QString::fromLatin1(subject);
    r.submitted = QDateTime(QDate(2026, 3, 4), QTime(9, minute, 5));
    r.status = status;
    r.correlation = QStringLiteral("%1").arg(minute, 32, 10, QLatin1Char('0'));
    r.rowId = minute + 1;
    return r;
}

// Sections 7, 8 and 9 each carry one oddity: an empty caption, no caption key, and an image index
// beyond the four icons the model test hands over. The star section is what the first two and any
// unlisted code fall back to.
const QByteArray kCaptions = "[1888]\r\nCaption=Pending\r\nImageIndex=0\r\n"
                             "[7]\r\nCaption=\r\nImageIndex=2\r\n"
                             "[8]\r\nImageIndex=1\r\n"
                             "[9]\r\nCaption=Busy line\r\nImageIndex=7\r\n"
                             "[*]\r\nCaption=Unknown status\r\nImageIndex=3\r\n";

class FaxListTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString captionsPath() const { return dir.filePath(QStringLiteral("ini/Status.ini")); }
    // StatusCaptions::load() takes no path and finds the file through the roots, so they must
    // point into the temporary folder before a test loads captions.
    void SetUp() override {
        setRoots(dir.path(), dir.filePath(QStringLiteral("user")), QString());
        testutil::writeFile(captionsPath(), kCaptions);
    }
};

TEST_F(FaxListTest, CaptionsFallBackToStarWhenACodeHasNoCaptionOfItsOwn) {
    const StatusCaptions captions = StatusCaptions::load();
    struct Case {
        qint32 code;
        const char* caption;
        int image;
    } cases[] = {
        {1888, "Pending", 0},
        {9, "Busy line", 7},            // an index beyond the icons: the list shows no icon
        {7, "Unknown status (7)", 3},   // empty caption
        {8, "Unknown status (8)", 3},   // no caption key: its own image index is not used
        {42, "Unknown status (42)", 3}, // no section
        {-1, "Unknown status (-1)", 3},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(captions.caption(c.code), QString::fromLatin1(c.caption)) << c.code;
        EXPECT_EQ(captions.imageIndex(c.code), c.image) << c.code;
    }
}

TEST_F(FaxListTest, MissingOrGarbageCaptionsFileGivesTheCodeAlone) {
    // The length is given because the second content starts with a null byte, which would
    // otherwise end the string at once. The 18 covers the 17 bytes written out and the literal's
    // closing null.
    for (const QByteArray& content : {QByteArray(), QByteArray("\x00\xff garbage [[[\n=\n", 18)}) {
        testutil::writeFile(captionsPath(), content);
        const StatusCaptions captions = StatusCaptions::load();
        // With no star section to fall back to, the caption shrinks to the code in parentheses and
        // the image to index 0.
        EXPECT_EQ(captions.caption(1888), QStringLiteral("(1888)"));
        EXPECT_EQ(captions.imageIndex(1888), 0);
    }
    QFile::remove(captionsPath());
    EXPECT_EQ(StatusCaptions::load().caption(7), QStringLiteral("(7)"));
}

TEST_F(FaxListTest, ModelShowsNewestFirstWithCaptionsAndIcons) {
    FaxListModel model;
    QPixmap pm(16, 16);
    pm.fill(Qt::red);
    // Four icons make 0 to 3 the valid image indexes, so record B, whose status 9 asks for index
    // 7, must come out without one.
    model.setStatusIcons({QIcon(pm), QIcon(pm), QIcon(pm), QIcon(pm)});
    // The records go in oldest first and the model turns them round: C, of minute 3, is row 0 and
    // A is row 2.
    model.setRecords({record("A", 1, 1888), record("B", 2, 9), record("C", 3, 42)},
                     StatusCaptions::load());
    ASSERT_EQ(model.rowCount(), 3);
    auto text = [&](int row, int col) { return model.index(row, col).data().toString(); };
    EXPECT_EQ(text(0, FaxListModel::ToColumn), QStringLiteral("C"));
    EXPECT_EQ(text(1, FaxListModel::ToColumn), QStringLiteral("B"));
    EXPECT_EQ(text(2, FaxListModel::ToColumn), QStringLiteral("A"));
    EXPECT_EQ(text(0, FaxListModel::StatusColumn), QStringLiteral("Unknown status (42)"));
    EXPECT_EQ(text(2, FaxListModel::StatusColumn), QStringLiteral("Pending"));
    // The correlation and the time depend on the minute only, so a second record built with minute
    // 1 gives the expected text whatever its status.
    EXPECT_EQ(text(2, FaxListModel::CorrelationColumn), record("A", 1, 0).correlation);
    EXPECT_EQ(text(2, FaxListModel::DateColumn), submittedText(record("A", 1, 0).submitted));
    EXPECT_TRUE(model.index(0, 0).data(Qt::DecorationRole).isValid());  // index 3
    EXPECT_FALSE(model.index(1, 0).data(Qt::DecorationRole).isValid()); // index 7: none
    EXPECT_EQ(model.headerData(4, Qt::Horizontal, Qt::DisplayRole).toString(),
              QStringLiteral("Correlation"));
}

TEST_F(FaxListTest, DateTextHasTheDateTheSecondsAndNoTimeZone) {
    const QString text = submittedText(QDateTime(QDate(2026, 3, 4), QTime(9, 7, 5)));
    // Minute 7 and second 5 are looked for together, which proves that the seconds are shown. The
    // hour is left unchecked.
    EXPECT_TRUE(text.contains(QStringLiteral("07:05")) || text.contains(QStringLiteral("7:05")))
        << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("UTC"))) << text.toStdString();
    EXPECT_EQ(submittedText(QDateTime()), QString());
}

TEST_F(FaxListTest, ExportIsOldestFirstTabSeparatedWithCrLf) {
    // Unlike the model, the export keeps the oldest record first. B has no subject, so its line
    // has two tabs in a row and the date stays in the fourth column.
    const QList<FaxRecord> records{record("A@1", 1, 1888, "first"), record("B@2", 2, 42, ""),
                                   record("C@3", 3, 9, "third")};
    const QByteArray expected =
        "Pending\tA@1\tfirst\t" + submittedText(records[0].submitted).toLatin1() + "\r\n" +
        "Unknown status (42)\tB@2\t\t" + submittedText(records[1].submitted).toLatin1() + "\r\n" +
        "Busy line\tC@3\tthird\t" + submittedText(records[2].submitted).toLatin1() + "\r\n";
    EXPECT_EQ(exportBytes(records, StatusCaptions::load()), expected);
    // An empty cabinet makes an empty file.
    EXPECT_EQ(exportBytes({}, StatusCaptions::load()), QByteArray());
}

} // namespace
