// The faxes sent to a number before, as the Send Fax dialog asks for them.
#include "faxlistmodel.h"
#include "faxstore.h"
#include "recipienthistory.h"
#include "roots.h"
#include "testutil.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Checks what is known of a number from the faxes already sent to it: the last status, whether
// that was a failure, and whether the same document went there lately. A table drives the lookup
// with hand-made records and a fixed present moment, so that ages in hours are exact on any day.
// Further tests take the same lookup on to the sentences shown to the user, check the document
// hash that the lookup compares, and feed it from a record file with one unreadable row.
const QDateTime kNow(QDate(2026, 12, 17), QTime(12, 0, 0));
const QString kDoc = QStringLiteral("aa11");
const QString kOtherDoc = QStringLiteral("bb22");

// Makes a record whose age is counted back from kNow: 30 hours gives 16 December 2026, 06:00. A
// negative age stands for a record without a date, and leaving out the hash for one stored without
// it.
FaxRecord sent(const QString& recip, qint64 hoursAgo, qint32 status, const QString& hash = {}) {
    FaxRecord r;
    r.recip = recip;
    r.submitted = hoursAgo < 0 ? QDateTime() : kNow.addSecs(-hoursAgo * 3600);
    r.status = status;
    r.pagesHash = hash;
    return r;
}

struct HistoryCase {
    const char* name;
    QList<FaxRecord> records; // in submission order
    const char* recipient;
    QString pagesHash; // of the document about to go
    bool known;
    // Compared only when known is true; rows that expect an unknown number carry 0 here as a
    // filler.
    qint32 lastStatus;
    bool lastFailed;
    // Expects only that the note holds a valid time for the earlier sending, not which time it is.
    bool sameDocument;
};

class HistoryTable : public ::testing::TestWithParam<HistoryCase> {};

TEST_P(HistoryTable, LastFaxFailureAndSameDocument) {
    const HistoryCase& c = GetParam();
    const RecipientHistory history(c.records);
    const RecipientHistoryNote note =
        history.lookUp(QString::fromUtf8(c.recipient), c.pagesHash, kNow);
    EXPECT_EQ(note.known, c.known);
    // A note for an unknown number has no last status to speak of, so the field is left unchecked
    // then.
    if (c.known) {
        EXPECT_EQ(note.lastStatus, c.lastStatus);
    }
    EXPECT_EQ(note.lastFailed, c.lastFailed);
    EXPECT_EQ(note.sameDocumentSent.isValid(), c.sameDocument);
}

using namespace FaxStatus;
// The rows fix these rules: only the digits before the @ identify a number, so Ann's fax counts
// for Bob; the last matching record gives the status; cancelled, refused-login and pending faxes
// are no failures. The same document counts at 23 hours and no longer at 25, counts when pending
// or busy, but not after NoConnection, without a date or with an empty hash on either side.
const HistoryCase kHistoryCases[] = {
    {"failed last time",
     {sent("15550100199@Ann", 48, Delivered), sent("15550100199@Ann", 30, Busy)},
     "15550100199@Ann",
     kOtherDoc,
     true,
     Busy,
     true,
     false},
    {"delivered after a failure",
     {sent("15550100199@Ann", 48, NoAnswer), sent("15550100199@Ann", 30, Delivered)},
     "15550100199@Ann",
     kOtherDoc,
     true,
     Delivered,
     false,
     false},
    {"each failure kind",
     {sent("1@a", 2, NotAFaxMachine)},
     "1@",
     {},
     true,
     NotAFaxMachine,
     true,
     false},
    {"no connection is a failure",
     {sent("1@a", 2, NoConnection)},
     "1@",
     {},
     true,
     NoConnection,
     true,
     false},
    {"cancelled and refused login say nothing of the number",
     {sent("1@a", 3, Cancelled), sent("1@a", 2, CredentialsRefused)},
     "1@",
     {},
     true,
     CredentialsRefused,
     false,
     false},
    {"still pending", {sent("1@a", 2, Pending)}, "1@", {}, true, Pending, false, false},
    {"same document within 24 h",
     {sent("15550100199@Ann", 23, Delivered, kDoc)},
     "15550100199@Bob",
     kDoc,
     true,
     Delivered,
     false,
     true},
    {"same document pending within 24 h, newer fax of another after it",
     {sent("15550100199@Ann", 5, Pending, kDoc), sent("15550100199@Ann", 1, Delivered, kOtherDoc)},
     "15550100199@Ann",
     kDoc,
     true,
     Delivered,
     false,
     true},
    {"same document after 24 h",
     {sent("15550100199@Ann", 25, Delivered, kDoc)},
     "15550100199@Ann",
     kDoc,
     true,
     Delivered,
     false,
     false},
    {"another document within 24 h",
     {sent("15550100199@Ann", 1, Delivered, kOtherDoc)},
     "15550100199@Ann",
     kDoc,
     true,
     Delivered,
     false,
     false},
    {"same document that never left",
     {sent("15550100199@Ann", 1, NoConnection, kDoc)},
     "15550100199@Ann",
     kDoc,
     true,
     NoConnection,
     true,
     false},
    {"document not hashed yet",
     {sent("15550100199@Ann", 1, Delivered, kDoc)},
     "15550100199@Ann",
     {},
     true,
     Delivered,
     false,
     false},
    {"record before hashes were stored",
     {sent("15550100199@Ann", 1, Delivered)},
     "15550100199@Ann",
     kDoc,
     true,
     Delivered,
     false,
     false},
    {"same number written two ways",
     {sent("+1 (555) 010-0199@Ann", 1, Busy, kDoc)},
     "15550100199@Bob",
     kDoc,
     true,
     Busy,
     true,
     true},
    {"typed with separators, stored plain",
     {sent("15550100199@Ann", 1, Busy)},
     "1 555.010-0199@",
     {},
     true,
     Busy,
     true,
     false},
    {"another number",
     {sent("15550100198@Ann", 1, Busy, kDoc)},
     "15550100199@Ann",
     kDoc,
     false,
     0,
     false,
     false},
    {"no records", {}, "15550100199@Ann", kDoc, false, 0, false, false},
    {"broadcasts hold no number",
     {sent("3-Numbers@Broadcast", 1, BroadcastAccepted, kDoc)},
     "3@",
     kDoc,
     false,
     0,
     false,
     false},
    {"damaged records: no number, no @, no date",
     {sent("@Ann", 1, Busy), sent("Ann", 1, Busy), sent("15550100199@Ann", -1, Busy, kDoc)},
     "15550100199@Ann",
     kDoc,
     true,
     Busy,
     true,
     false},
    {"a recipient without digits", {sent("@Ann", 1, Busy)}, "@Ann", kDoc, false, 0, false, false},
};
// Each row becomes a test of its own. The generator turns the row's free text into a test name,
// because GoogleTest takes no spaces or punctuation there; the names must also differ from each
// other.
INSTANTIATE_TEST_SUITE_P(Cases, HistoryTable, ::testing::ValuesIn(kHistoryCases),
                         [](const ::testing::TestParamInfo<HistoryCase>& p) {
                             return testutil::caseName(p.param.name);
                         });

TEST(RecipientHistory, TextsNameTheNumberTheCaptionAndTheTime) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The caption is written here, so the expected sentences do not depend on a captions file
    // installed elsewhere.
    testutil::writeFile(dir.filePath("Status.ini"), "[2]\r\nCaption=Busy\r\n");
    const StatusCaptions captions = StatusCaptions::load(dir.filePath("Status.ini"));
    const HistoryTexts texts = HistoryTexts::load();
    // Stored with separators and looked up plain below; the warnings are expected to name the
    // number by its digits, 15550100199.
    const RecipientHistory history({sent("+1 (555) 010-0199@Ann", 2, FaxStatus::Busy, kDoc)});

    const RecipientHistoryNote note = history.lookUp(u"15550100199@Bob", kDoc, kNow);
    // Made with the program's own formatter, so the test fixes where the time stands in the
    // sentences but not the date format.
    const QString when = submittedText(kNow.addSecs(-2 * 3600));
    EXPECT_EQ(lastFaxText(note, captions, texts), "Last fax: " + when + ", Busy");
    // One fax can raise both warnings: it was busy, and it carried this document two hours ago.
    // The list is compared in order, the failure first.
    EXPECT_EQ(historyWarnings(note, captions, texts),
              QStringList({"The last fax to 15550100199 failed: Busy (" + when + ").",
                           "This document went to 15550100199 already, on " + when + "."}));

    // The document's hash matches the stored fax but the number does not, so there is nothing to
    // warn of.
    const RecipientHistoryNote unknown = history.lookUp(u"4930123@", kDoc, kNow);
    EXPECT_EQ(lastFaxText(unknown, captions, texts), "No fax went to this number before.");
    EXPECT_TRUE(historyWarnings(unknown, captions, texts).isEmpty());
}

// The hash depends on the content and not on the file name: the copy gives the same value, and a
// change in the last byte alone gives another.
TEST(RecipientHistory, DocumentHashFollowsTheBytes) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    testutil::writeFile(dir.filePath("a.TIF"), "II*-pages");
    testutil::writeFile(dir.filePath("copy.TIF"), "II*-pages");
    testutil::writeFile(dir.filePath("other.TIF"), "II*-pagez");
    const QString a = faxDocumentHash(dir.filePath("a.TIF"));
    EXPECT_EQ(a.size(), 64);
    EXPECT_EQ(faxDocumentHash(dir.filePath("copy.TIF")), a); // a resend's copy
    EXPECT_NE(faxDocumentHash(dir.filePath("other.TIF")), a);
    // A file that cannot be read gives an empty hash instead of an error. The lookup table above
    // expects an empty hash to match no record.
    EXPECT_EQ(faxDocumentHash(dir.filePath("missing.TIF")), QString());
}

// A record file with a row that cannot be read: the store leaves it out and
// the history is made of the rest.
TEST(RecipientHistory, FromAStoreWithADamagedRow) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    setRoots(dir.filePath("program"), dir.filePath("user"), dir.filePath("server"));
    const QString path = dir.filePath("faxdata.xml");
    // 77 serves as a marker that is easy to find in the written bytes. The next step turns it into
    // a word, so that this row alone has a status that is not a number.
    QByteArray bytes = serializeFaxData(
        {sent("15550100199@Ann", 2, FaxStatus::NoAnswer), sent("15550100199@Ann", 1, 77)});
    bytes.replace("status=\"77\"", "status=\"one\"");
    testutil::writeFile(path, bytes);
    FaxStore store(path);
    store.loadFaxData();
    ASSERT_EQ(store.count(), 1);
    // The damaged row was the newer one, sent an hour ago. With it left out, the fax of two hours
    // ago is the last, so NoAnswer is expected.
    const RecipientHistoryNote note =
        RecipientHistory(store.inSubmissionOrder()).lookUp(u"15550100199@", kDoc, kNow);
    EXPECT_TRUE(note.known);
    EXPECT_EQ(note.lastStatus, FaxStatus::NoAnswer);
    EXPECT_TRUE(note.lastFailed);
    // Completes the store's writes while the temporary folder still exists; the folder goes at the
    // end of the test.
    store.finishWrites();
}

} // namespace
