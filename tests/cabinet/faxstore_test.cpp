// The fax record store and its file.
#include "clock.h"
#include "errors.h"
#include "faxstore.h"
#include "platform.h"
#include "roots.h"
#include "testutil.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#ifdef Q_OS_UNIX
#include <csignal>
#include <sys/resource.h>
#endif
#include <gtest/gtest.h>

namespace {

// All three are well-formed correlations of 32 hexadecimal digits, and none contains another, so a
// plain search of the file's bytes finds the right record.
const QString kCorr1 = QStringLiteral("0123456789ABCDEF0123456789ABCDEF");
const QString kCorr2 = QStringLiteral("FEDCBA9876543210FEDCBA9876543210");
const QString kCorr3 = QStringLiteral("00000000000000000000000000000003");

// Each test gets its own folders, a closed store whose signals are counted, and a clock under its
// control. The store writes on a worker, so a test must go through fileBytes() or
// loadAfterWrites(), or wait for a callback, before it judges the file.
class StoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        setRoots(dir.filePath("program"), dir.filePath("user"), dir.filePath("server"));
        // The store needs the fax folder to be there already: loading without it throws, as a
        // later test shows.
        for (const char* sub : {"user", "user/fax", "user/temp"})
            ASSERT_TRUE(QDir().mkpath(dir.filePath(QString::fromLatin1(sub))));
        store = std::make_unique<FaxStore>();
        listen(*store);
    }
    // The code page is set through a global function, so a test's choice would outlast it.
    // TearDown also runs after a failed assertion, which keeps the next test unaffected.
    void TearDown() override { platform::setAnsiCodePage(""); }

    // The signals are tied to the fixture's counters, not to one store, so a second store passed
    // in here adds to the same totals. The connections end when the store that sends them is
    // destroyed.
    void listen(FaxStore& s) {
        QObject::connect(&s, &FaxStore::loaded, [this] { ++timersStarted; });
        QObject::connect(&s, &FaxStore::recordAdded, [this] { ++listRebuilds; });
        QObject::connect(&s, &FaxStore::notice, [this](const QString& title, const QString& text) {
            notifications.append(title + u'|' + text);
        });
    }
    QString filePath() const { return UserFolder() + "fax/faxdata.xml"; }
    // The file once the writes handed to the store's writer are made.
    QByteArray fileBytes() const {
        // The pointer is null after a test has reset the store. Otherwise the queued writes must
        // finish first, or the bytes read could be those of an earlier table.
        if (store)
            store->finishWrites();
        return testutil::readFile(filePath());
    }
    // Loads another store on the same file once this store's writes are made.
    void loadAfterWrites(FaxStore& other) const {
        if (store)
            store->finishWrites();
        other.loadFaxData();
    }
    QStringList faxFolder() const {
        return QDir(UserFolder() + "fax").entryList(QDir::Files, QDir::Name);
    }
    void add(const QString& corr, qint32 status = FaxStatus::Pending,
             const QString& subject = "subject") {
        store->saveFaxInfo("15550100199@Ann", subject, status, corr, "127.0.0.1", 2, 1, "sent");
    }

    // One poll's statuses, handed to the store; waits (bounded) for the write's
    // outcome, which error receives (empty: written).
    QList<qint64> setStatuses(const QList<FaxStore::StatusChange>& changes,
                              QString* error = nullptr) {
        // No value means the store has not answered yet, an empty text means written, and any
        // other text is the reason for the failure.
        std::optional<QString> outcome;
        const QList<qint64> set =
            store->setStatuses(changes, [&](const QString& e) { outcome = e; });
        // When no record was changed the store makes no write and never calls back, so waiting
        // here would only run into the ten-second limit. The wait runs the event loop, which lets
        // the answer arrive.
        if (!set.isEmpty()) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return outcome.has_value(); }, 10000));
        }
        if (error)
            *error = outcome.value_or(QString());
        return set;
    }

    // Declared before the store, so it is destroyed after it: the store still makes its queued
    // writes while it is being destroyed and needs the folder for that.
    QTemporaryDir dir;
    std::unique_ptr<FaxStore> store;
    // The 456 milliseconds are there to be lost: the round-trip test expects 10:20:30 exactly.
    QDateTime base{QDate(2026, 3, 4), QTime(10, 20, 30, 456)};
    // Counts the readings of the clock. The first gives 10:20:30, the second 10:21:30, and so on.
    // The clock itself is optional so that a test can drop it and set times of its own.
    int ticks = 0;
    // A clock that moves one minute per record, so submission order is known.
    std::optional<TestClock> clock{std::in_place, [this] { return base.addSecs(60 * ticks++); }};
    // Counts the loaded signal: one for a successful load, one more for deleteAll(), none for a
    // load that throws.
    int timersStarted = 0;
    int listRebuilds = 0;
    // Each entry is the title and the text joined by a bar, so a notice with an empty text still
    // shows up, as the title and a bar.
    QStringList notifications;
};

TEST_F(StoreTest, FirstStartCreatesAnEmptyFileWithTheEightFields) {
    ASSERT_FALSE(QFile::exists(filePath()));
    store->loadFaxData();
    EXPECT_TRUE(store->isOpen());
    EXPECT_EQ(store->count(), 0);
    EXPECT_EQ(timersStarted, 1);
    EXPECT_EQ(faxFolder(), QStringList{"faxdata.xml"}); // nothing to keep aside
    const QByteArray bytes = fileBytes();
    qsizetype at = 0;
    // Each search starts at the previous match, so a field that is missing or stands too early
    // gives -1 or no advance and stops the test. The quotes round the name keep a longer name from
    // matching.
    for (const FaxFieldDef& def : kFaxFields) {
        const qsizetype found =
            bytes.indexOf(QByteArray(QByteArray("Name=\"") + def.name + '"'), at);
        ASSERT_GT(found, at) << def.name << " missing or out of order";
        at = found;
    }
    EXPECT_TRUE(bytes.contains("Name=\"subject\" DataType=\"AnsiString\" Size=\"30\""));
    EXPECT_TRUE(bytes.contains("Name=\"status\" DataType=\"Int32\""));
    // The space after the word matters: without it the search would also hit the RowList element,
    // which an empty table has as well.
    EXPECT_FALSE(bytes.contains("<Row "));
}

TEST_F(StoreTest, RoundTripThroughARestartKeepsEveryField) {
    store->loadFaxData();
    // These characters test the escaping. Values are stored as XML attributes, where a parser
    // turns a raw tab or line break into a space, so they survive only when written as character
    // references.
    store->saveFaxInfo("3-Numbers@Broad\r\ncast", "quarterly <report> & \"notes\"\tx",
                       FaxStatus::BroadcastAccepted, kCorr1, "127.0.0.2", 3, 1, "to 3");
    store->saveFaxInfo("4930123@Ann", "no subject", FaxStatus::NoConnection, kCorr2, "", 0, 1, "");

    FaxStore reopened;
    loadAfterWrites(reopened);
    // The list before the restart comes from memory. Since its times must equal the reloaded ones,
    // the store has to drop the milliseconds when it saves the record, not just in the file.
    const QList<FaxRecord> before = store->inSubmissionOrder();
    const QList<FaxRecord> after = reopened.inSubmissionOrder();
    ASSERT_EQ(after.size(), 2);
    for (qsizetype i = 0; i < 2; ++i) {
        EXPECT_EQ(after[i].recip, before[i].recip);
        EXPECT_EQ(after[i].submitted, before[i].submitted);
        EXPECT_EQ(after[i].subject, before[i].subject);
        EXPECT_EQ(after[i].status, before[i].status);
        EXPECT_EQ(after[i].correlation, before[i].correlation);
        EXPECT_EQ(after[i].serverip, before[i].serverip);
        EXPECT_EQ(after[i].cptype, before[i].cptype);
        EXPECT_EQ(after[i].driver, before[i].driver);
    }
    // Stored to the second, in local time.
    EXPECT_EQ(after[0].submitted, QDateTime(QDate(2026, 3, 4), QTime(10, 20, 30)));
    EXPECT_EQ(after[0].subject, "quarterly <report> & \"notes\"\tx");
    EXPECT_EQ(after[0].recip, "3-Numbers@Broad\r\ncast");
    EXPECT_EQ(after[1].serverip, "");
    EXPECT_EQ(after[1].cptype, 0);
}

TEST_F(StoreTest, SaveFaxInfoAppendsThenRebuildsAndNotifies) {
    store->loadFaxData();
    add(kCorr1);
    // The empty last argument checks that a save without a message still sends its notice.
    store->saveFaxInfo("4930123@Ann", "s", FaxStatus::CredentialsRefused, kCorr2, "127.0.0.1", 0, 1,
                       "");
    EXPECT_EQ(listRebuilds, 2);
    const QString title = QString::fromLatin1(kSentNotificationTitle);
    EXPECT_EQ(notifications, (QStringList{title + "|sent", title + "|"}));
    EXPECT_TRUE(fileBytes().contains(kCorr2.toLatin1()));
}

// Only loadFaxData() opens the store. A save before that must leave no record, no signal and no
// file, since the table in the file has not been read yet.
TEST_F(StoreTest, SaveFaxInfoWhileClosedDoesNothing) {
    add(kCorr1);
    EXPECT_EQ(listRebuilds, 0);
    EXPECT_TRUE(notifications.isEmpty());
    EXPECT_FALSE(QFile::exists(filePath()));
}

TEST_F(StoreTest, TextIsCutToTheFieldSize) {
    store->loadFaxData();
    // Thirty digits followed by fifteen letters, so the cut at the field size of 30 falls right
    // before the A and a result one character off is easy to see.
    const QString subject45 = QStringLiteral("123456789012345678901234567890ABCDEFGHIJKLMNO");
    add(kCorr1, FaxStatus::Pending, subject45);
    // Each text is longer than its field: 300 against 255 for the recipient, 120 against 100 for
    // the correlation and 50 against 40 for the server address.
    store->saveFaxInfo(QString(300, u'7'), "s", FaxStatus::Pending, QString(120, u'A'),
                       QString(50, u'1'), 0, 1, "");
    FaxStore reopened;
    loadAfterWrites(reopened);
    const QList<FaxRecord> r = reopened.inSubmissionOrder();
    ASSERT_EQ(r.size(), 2);
    EXPECT_EQ(r[0].subject, subject45.left(30));
    EXPECT_EQ(reopened.findByCorrelation(kCorr1)->subject, subject45.left(30));
    EXPECT_EQ(r[1].recip.size(), 255);
    EXPECT_EQ(r[1].correlation.size(), 100);
    EXPECT_EQ(r[1].serverip.size(), 40);
}

TEST_F(StoreTest, NonAsciiTextUnderAnEightBitCodePage) {
    platform::setAnsiCodePage("ISO-8859-1");
    store->loadFaxData();
    // 28 Latin-1 letters, then a euro sign the code page lacks, then more.
    const QString subject = QString(27, u'a') + QStringLiteral("\u00FC\u20AC\u00DFzzz");
    // In this code page each character takes one byte. The 27 letters, the u with dots, a question
    // mark for the euro sign and the sharp s make 30, so the three z are cut off.
    add(kCorr1, FaxStatus::Pending, subject);
    FaxStore reopened;
    loadAfterWrites(reopened);
    EXPECT_EQ(reopened.inSubmissionOrder().at(0).subject,
              QString(27, u'a') + QStringLiteral("\u00FC?\u00DF"));
}

TEST(FieldText, UnderUtf8CodePageNeverSplitsACharacter) {
    // The size limit counts bytes in the code page. Here 29 letters and a two-byte one make 31, so
    // the last letter is dropped whole, while 28 and the same letter make exactly 30 and fit.
    platform::setAnsiCodePage("UTF-8");
    // 29 bytes of ASCII and a two-byte letter: the letter does not fit in 30 bytes.
    EXPECT_EQ(toFieldText(QString(29, u'a') + QStringLiteral("\u00FC"), 30), QString(29, u'a'));
    EXPECT_EQ(toFieldText(QString(28, u'a') + QStringLiteral("\u00FC"), 30),
              QString(28, u'a') + QStringLiteral("\u00FC"));
    // Characters an XML file cannot carry.
    EXPECT_EQ(toFieldText(QStringLiteral("a\u0001b"), 30), "a?b");
    // This test does not use the fixture, so no TearDown() puts the code page back for it.
    platform::setAnsiCodePage("");
}

TEST_F(StoreTest, DamagedFileIsKeptAsideAndReplaced) {
    const QByteArray damaged = "<?xml version=\"1.0\"?><FDBS><Manager><TableList><Table Name";
    testutil::writeFile(filePath(), damaged);
    store->loadFaxData();
    EXPECT_TRUE(store->isOpen());
    EXPECT_EQ(store->count(), 0);
    EXPECT_EQ(timersStarted, 1);
    const QStringList files = faxFolder();
    ASSERT_EQ(files.size(), 2) << files.join(", ").toStdString();
    EXPECT_TRUE(files.contains("faxdata.xml"));
    // The copy's name carries eight digits and six digits after the word damaged, so the pattern
    // must match one file only and not the new faxdata.xml.
    const QStringList kept =
        files.filter(QRegularExpression("^faxdata\\.damaged-\\d{8}-\\d{6}\\.xml$"));
    ASSERT_EQ(kept.size(), 1);
    EXPECT_EQ(testutil::readFile(UserFolder() + "fax/" + kept[0]), damaged);
    // A second damaged file the same second gets its own name.
    testutil::writeFile(filePath(), "not xml");
    // Loading again on an open store rereads the file. That leaves three files: the fresh table
    // and the two copies, neither overwritten.
    store->loadFaxData();
    EXPECT_EQ(faxFolder().size(), 3);
}

TEST_F(StoreTest, FilesThatAreNotThisTableCountAsDamaged) {
    const QByteArray columns =
        "<ColumnList><Column Name=\"recip\" DataType=\"AnsiString\" Size=\"255\"/>"
        "<Column Name=\"submitted\" DataType=\"DateTime\"/>"
        "<Column Name=\"subject\" DataType=\"AnsiString\" Size=\"30\"/>"
        "<Column Name=\"status\" DataType=\"Int32\"/>"
        "<Column Name=\"correlation\" DataType=\"AnsiString\" Size=\"100\"/>"
        "<Column Name=\"serverip\" DataType=\"AnsiString\" Size=\"40\"/>"
        "<Column Name=\"cptype\" DataType=\"Int32\"/>"
        "<Column Name=\"driver\" DataType=\"Int32\"/></ColumnList>";
    auto table = [&](const QByteArray& name, const QByteArray& cols,
                     const QByteArray& rows) -> QByteArray {
        return "<FDBS><Manager><TableList><Table Name=\"" + name + "\">" + cols + "<RowList>" +
               rows + "</RowList></Table></TableList></Manager></FDBS>";
    };
    // The row sets two of the eight fields only, which shows that a missing attribute does not
    // make a row bad.
    const QByteArray goodRow = "<Row><Original recip=\"1@a\" status=\"1888\"/></Row>";
    // The unspoiled table has to parse first. Only then does a refusal below come from the one
    // change each case makes, not from a mistake in the template.
    ASSERT_TRUE(parseFaxData(table("cdsfaxdata", columns, goodRow)));
    const struct {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"empty file", ""},
        {"other root", "<html/>"},
        {"other table", table("orders", columns, goodRow)},
        {"missing column",
         table("cdsfaxdata", QByteArray(columns).replace("\"cptype\"", "\"x\""), goodRow)},
        {"wrong type", table("cdsfaxdata",
                             QByteArray(columns).replace("\"status\" DataType=\"Int32\"",
                                                         "\"status\" DataType=\"AnsiString\""),
                             goodRow)},
        {"status not a number",
         table("cdsfaxdata", columns, "<Row><Original status=\"x\"/></Row>")},
        {"bad date",
         table("cdsfaxdata", columns, "<Row><Original submitted=\"yesterday\"/></Row>")},
        {"truncated", table("cdsfaxdata", columns, goodRow).chopped(7)},
    };
    // parseFaxData() is strict and refuses the whole file for one bad value; loadFaxData() is the
    // one that saves the good rows. The truncated case cuts off just the seven characters of the
    // closing root tag.
    for (const auto& c : cases)
        EXPECT_FALSE(parseFaxData(c.bytes)) << c.name;
}

// A record with one bad value costs that record only: the others are loaded,
// the file as it was is kept beside it, the file then holds the good records,
// and the notice names the copy. A file unreadable as a whole starts empty.
TEST_F(StoreTest, DamagedRecordsAreSkippedAndTheFileIsKept) {
    store->loadFaxData();
    add(kCorr1);
    add(kCorr2);
    add(kCorr3);
    QByteArray bytes = fileBytes();
    const qsizetype at = bytes.indexOf("status=\"1888\"", bytes.indexOf(kCorr1.toLatin1()) - 200);
    ASSERT_GT(at, 0);
    // The 13 bytes are the whole attribute with its quotes. The search began 200 bytes before the
    // first correlation because the status stands before it in the row, so this is the first
    // record's status.
    bytes.replace(at, 13, "status=\"x\"");
    // Confirms that the edit did damage the file for the strict parser, so the two records found
    // below come from the store's record-by-record rescue.
    ASSERT_FALSE(parseFaxData(bytes));
    testutil::writeFile(filePath(), bytes);

    FaxStore again;
    listen(again);
    again.loadFaxData();
    ASSERT_TRUE(again.isOpen());
    EXPECT_EQ(again.count(), 2);
    EXPECT_FALSE(again.findByCorrelation(kCorr1));
    EXPECT_TRUE(again.findByCorrelation(kCorr2));
    ASSERT_TRUE(again.damagedFile());
    EXPECT_EQ(again.damagedFile()->skippedRecords, 1);
    EXPECT_FALSE(again.damagedFile()->unreadable);
    // The copy must equal the damaged file byte for byte, bad record included, since the store is
    // about to overwrite the original with the good records.
    EXPECT_EQ(testutil::readFile(again.damagedFile()->copyPath), bytes);
    // fileBytes() waits for the fixture's own store only, so the writes of this second store have
    // to be finished by hand before the file is read.
    again.finishWrites();
    EXPECT_TRUE(parseFaxData(fileBytes())) << "the file holds the good records only";
    EXPECT_EQ(parseFaxData(fileBytes())->size(), 2);
    const QString notice = again.damagedFileNotice();
    EXPECT_TRUE(notice.startsWith("1 fax records could not be read")) << notice.toStdString();
    EXPECT_TRUE(notice.contains(QDir::toNativeSeparators(again.damagedFile()->copyPath)));

    // The next start meets a sound file: nothing to tell, no new copy.
    const QStringList files = faxFolder();
    FaxStore third;
    third.loadFaxData();
    EXPECT_FALSE(third.damagedFile());
    EXPECT_TRUE(third.damagedFileNotice().isEmpty());
    // An unchanged folder listing shows that loading a sound file sets no copy aside, so repeated
    // starts do not pile up files.
    EXPECT_EQ(faxFolder(), files);

    // Unreadable as a whole.
    testutil::writeFile(filePath(), "not xml");
    FaxStore fourth;
    fourth.loadFaxData();
    EXPECT_EQ(fourth.count(), 0);
    ASSERT_TRUE(fourth.damagedFile());
    EXPECT_TRUE(fourth.damagedFile()->unreadable);
    EXPECT_EQ(testutil::readFile(fourth.damagedFile()->copyPath), "not xml");
    EXPECT_TRUE(fourth.damagedFileNotice().startsWith(
        "The fax record file could not be read, so the cabinet starts empty."));
}

TEST_F(StoreTest, StatusChangeRewritesTheFile) {
    store->loadFaxData();
    add(kCorr1);
    add(kCorr2);
    // withStatus() lists the records in submission order, so index 1 is the second one added.
    const FaxRecord pending = store->withStatus(FaxStatus::Pending).at(1);
    EXPECT_EQ(pending.correlation, kCorr2);
    EXPECT_EQ(setStatuses({{pending.rowId, 3}}), QList<qint64>{pending.rowId});
    FaxStore reopened;
    loadAfterWrites(reopened);
    EXPECT_EQ(reopened.findByCorrelation(kCorr2)->status, 3);
    EXPECT_EQ(reopened.findByCorrelation(kCorr1)->status, FaxStatus::Pending);
    // A record deleted in the meantime is not resurrected.
    const qint64 gone = store->findByCorrelation(kCorr1)->rowId;
    ASSERT_TRUE(store->deleteByCorrelation(kCorr1));
    // The row id was taken before the delete. The store must return no id, and the callback must
    // stay silent, because without a change there is no write to report; a call would fail the
    // test.
    EXPECT_TRUE(store->setStatuses({{gone, 5}}, [](const QString&) { ADD_FAILURE(); }).isEmpty());
    EXPECT_EQ(store->count(), 1);
}

TEST_F(StoreTest, WalkIsInSubmissionOrderWhateverTheFileOrder) {
    store->loadFaxData();
    // The fixture's moving clock is removed first, so that the fixed one below decides the
    // submission times.
    clock.reset();
    TestClock fixed(QDateTime(QDate(2026, 5, 1), QTime(12, 0)));
    add(kCorr1);
    // The clock goes back a month, so the two records added last are the oldest. They share one
    // time, and the expected order keeps them as they were added: second, third, then the first.
    fixed.set(QDateTime(QDate(2026, 4, 1), QTime(12, 0)));
    add(kCorr2);
    add(kCorr3);
    QStringList order;
    for (const FaxRecord& r : store->inSubmissionOrder())
        order.append(r.correlation);
    EXPECT_EQ(order, (QStringList{kCorr2, kCorr3, kCorr1}));
}

TEST_F(StoreTest, DeleteTheOnlyRecordLeavesAnEmptyTableAndTheJobFiles) {
    store->loadFaxData();
    add(kCorr1);
    testutil::writeFile(*jobFilePath(kCorr1, JobFile::Image), "tif");
    // An unknown correlation returns false and leaves the table alone.
    EXPECT_FALSE(store->deleteByCorrelation(kCorr2));
    EXPECT_EQ(store->count(), 1);
    EXPECT_TRUE(store->deleteByCorrelation(kCorr1));
    EXPECT_EQ(store->count(), 0);
    EXPECT_FALSE(fileBytes().contains("<Row "));
    // The tag is searched without its end, so both an empty element and an opening tag count.
    EXPECT_TRUE(fileBytes().contains("<RowList"));
    // Deleting a record does not touch the files of its job.
    EXPECT_TRUE(QFile::exists(*jobFilePath(kCorr1, JobFile::Image)));
}

TEST_F(StoreTest, DeleteAllRecreatesAnEmptyFileAndKeepsTempFiles) {
    store->loadFaxData();
    add(kCorr1);
    add(kCorr2);
    testutil::writeFile(*jobFilePath(kCorr1, JobFile::Image), "tif");
    testutil::writeFile(*jobFilePath(kCorr1, JobFile::CoverNote), "note");
    store->deleteAll();
    EXPECT_TRUE(store->isOpen());
    EXPECT_EQ(store->count(), 0);
    // deleteAll() sends the loaded signal again, so the count goes from one to two.
    EXPECT_EQ(timersStarted, 2);
    EXPECT_FALSE(fileBytes().contains("<Row "));
    // The old file is removed, not set aside, so no damaged copy may appear next to the new one.
    EXPECT_EQ(faxFolder(), QStringList{"faxdata.xml"});
    EXPECT_EQ(QDir(UserFolder() + "temp").entryList(QDir::Files).size(), 2);
}

TEST_F(StoreTest, DeleteAllThatCannotRemoveTheFileKeepsTheRecordsAndSaysSo) {
    store->loadFaxData();
    add(kCorr1);
    // A folder in the file's place cannot be removed as a file; reloading would
    // bring the old rows back without a word.
    ASSERT_TRUE(QFile::remove(filePath()));
    ASSERT_TRUE(QDir().mkpath(filePath() + "/in-the-way"));
    EXPECT_THROW(store->deleteAll(), AppError);
    // After the error the store must still be open with its record, so that what is shown matches
    // what was not deleted.
    EXPECT_TRUE(store->isOpen());
    EXPECT_EQ(store->count(), 1);
}

TEST_F(StoreTest, StatusesOfOnePollAreWrittenOnceOrPutBack) {
    store->loadFaxData();
    add(kCorr1);
    add(kCorr2);
    add(kCorr3);
    // The row ids are taken before the delete, so the deleted record's id can still be sent with
    // the others, as a poll does whose answer arrives late.
    const QList<FaxRecord> records = store->inSubmissionOrder();
    ASSERT_TRUE(store->deleteByCorrelation(kCorr2));
    // The deleted record's answer is dropped; 1888 is stored like any other answer.
    EXPECT_EQ(
        setStatuses(
            {{records[0].rowId, 7}, {records[1].rowId, 8}, {records[2].rowId, FaxStatus::Pending}}),
        (QList<qint64>{records[0].rowId, records[2].rowId}));
    FaxStore reopened;
    loadAfterWrites(reopened);
    EXPECT_EQ(reopened.count(), 2);
    EXPECT_EQ(reopened.findByCorrelation(kCorr1)->status, 7);
    EXPECT_EQ(reopened.findByCorrelation(kCorr3)->status, FaxStatus::Pending);

    // The file cannot be written: nothing looks stored.
    ASSERT_TRUE(QDir(UserFolder() + "fax").removeRecursively());
    QString error;
    setStatuses({{records[2].rowId, 9}, {records[0].rowId, 10}}, &error);
    EXPECT_TRUE(error.startsWith("Unable to write to")) << error.toStdString();
    // A failed status write is undone in memory: the records keep 1888 and 7, not the 9 and 10
    // just sent. Adding and deleting behave differently and keep their change when the write
    // fails.
    EXPECT_EQ(store->findByCorrelation(kCorr3)->status, FaxStatus::Pending);
    EXPECT_EQ(store->findByCorrelation(kCorr1)->status, 7);
}

TEST_F(StoreTest, WritesOnTheWorkerKeepTheirOrderAndNoneIsLostAtTheEnd) {
    store->loadFaxData();
    add(kCorr1);
    add(kCorr2);
    const QList<FaxRecord> records = store->inSubmissionOrder();
    // An add, a delete and a poll's answers, each written on the worker and told
    // in the order asked; the file holds the last table, so a write made out of
    // order would lose the poll's answer or bring the deleted record back.
    QStringList told;
    auto tell = [&told](const char* what) {
        // The entry is the operation's name, an equals sign and the error, so a bare "add=" means
        // that the write succeeded.
        return [&told, what](const QString& e) { told.append(QLatin1StringView(what) + u'=' + e); };
    };
    store->saveFaxInfo("15550100199@Ann", "s", FaxStatus::Pending, kCorr3, "127.0.0.1", 2, 1,
                       "sent", tell("add"));
    ASSERT_TRUE(store->deleteByCorrelation(kCorr1, tell("delete")));
    // One call carries two answers for the same row. They are applied in turn, so the second one,
    // 5, is what the file must hold.
    store->setStatuses({{records[1].rowId, 4}, {records[1].rowId, 5}}, tell("poll"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return told.size() == 3; }, 10000));
    EXPECT_EQ(told, (QStringList{"add=", "delete=", "poll="}));
    {
        FaxStore reopened;
        loadAfterWrites(reopened);
        EXPECT_EQ(reopened.count(), 2);
        EXPECT_FALSE(reopened.findByCorrelation(kCorr1));
        EXPECT_EQ(reopened.findByCorrelation(kCorr2)->status, 5);
        EXPECT_EQ(reopened.findByCorrelation(kCorr3)->status, FaxStatus::Pending);
    }

    // A write handed over just before the store goes is made, not dropped.
    add(kCorr1);
    // Destroying the store has to finish its queued writes. From here on the pointer is null, so
    // loadAfterWrites() goes straight to the file.
    store.reset();
    FaxStore reopened;
    loadAfterWrites(reopened);
    // Two records were left after the delete, and the first correlation added again makes three.
    EXPECT_EQ(reopened.count(), 3);
    EXPECT_TRUE(reopened.findByCorrelation(kCorr1));
}

// A write that fails is told to the one who asked, with why; the table stays
// as the change left it (the next write that succeeds stores it).
TEST_F(StoreTest, AFailedWriteIsToldAndTheTableKeepsTheChange) {
    store->loadFaxData();
    add(kCorr1);
    add(kCorr2);
    // The two adds must be on disk before the folder is removed, so that only the writes of the
    // cases below can fail.
    store->finishWrites();
    const QString exportPath = UserFolder() + "fax/export.xls";
    // The fax folder gone: neither the record file nor the export can be written.
    ASSERT_TRUE(QDir(UserFolder() + "fax").removeRecursively());
    std::optional<QString> outcome;
    auto told = [&outcome](const QString& e) { outcome = e; };
    const struct {
        const char* name;
        std::function<void()> change;
        QStringList correlationsAfter;
    } cases[] = {
        {"add",
         [&] {
             store->saveFaxInfo("1@x", "s", FaxStatus::Pending, kCorr3, "", 0, 1, "sent", told);
         },
         {kCorr1, kCorr2, kCorr3}},
        {"delete",
         [&] { ASSERT_TRUE(store->deleteByCorrelation(kCorr1, told)); },
         {kCorr2, kCorr3}},
        {"export",
         [&] {
             store->exportRecords(
                 exportPath, [](const QList<FaxRecord>&) { return QByteArray("x"); }, told);
         },
         {kCorr2, kCorr3}},
    };
    // The cases share one store and build on each other: the delete starts from the three records
    // left by the failed add, and the export finds the two left by the failed delete. Their order
    // must not change.
    for (const auto& c : cases) {
        // Cleared each time, or the wait below would end at once on the previous case's answer.
        outcome.reset();
        c.change();
        ASSERT_TRUE(QTest::qWaitFor([&] { return outcome.has_value(); }, 10000)) << c.name;
        EXPECT_TRUE(outcome->startsWith("Unable to write to")) << c.name << outcome->toStdString();
        QStringList correlations;
        for (const FaxRecord& r : store->inSubmissionOrder())
            correlations.append(r.correlation);
        EXPECT_EQ(correlations, c.correlationsAfter) << c.name;
    }
    EXPECT_FALSE(QFile::exists(exportPath));
}

TEST_F(StoreTest, SecondReadingFailureLeavesTheTableClosed) {
    // The fax folder is missing, so the new file cannot be written either.
    ASSERT_TRUE(QDir(UserFolder() + "fax").removeRecursively());
    // With no folder for a new file either, the load throws instead of opening an empty table, and
    // no loaded signal is sent.
    EXPECT_THROW(store->loadFaxData(), AppError);
    EXPECT_FALSE(store->isOpen());
    EXPECT_EQ(timersStarted, 0);
    // The failed load leaves the store closed, so this save is dropped just as it would be before
    // a first load.
    add(kCorr1);
    EXPECT_TRUE(notifications.isEmpty());
}

#ifdef Q_OS_UNIX
TEST_F(StoreTest, FailedWriteReportsAndLeavesTheOldFileIntact) {
    store->loadFaxData();
    // The store accepts the same correlation many times. The records only serve to push the file
    // beyond 8192 bytes.
    for (int i = 0; i < 40; ++i)
        add(kCorr1);
    // Reading the bytes also waits for the queued writes, so none of them runs into the limit set
    // below.
    const QByteArray before = fileBytes();
    ASSERT_GT(before.size(), 8192);
    // A file size limit below the file's size plays the full disk.
    struct rlimit old {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    // By default this signal ends the process when a write goes past the limit. Ignored, the write
    // fails with an error that the store can report, so this must come before the limit is set.
    const sighandler_t oldHandler = signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    // Only the soft limit is lowered. The hard one stays as it was, which is what allows the
    // process to raise the soft limit again afterwards.
    small.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const qint64 rowId = store->inSubmissionOrder().at(0).rowId;
    QString error;
    setStatuses({{rowId, 3}}, &error);
    // The limit applies to every file the process writes, so it is lifted before the checks, which
    // may write output of their own.
    setrlimit(RLIMIT_FSIZE, &old);
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(store->inSubmissionOrder().at(0).status, FaxStatus::Pending);
    signal(SIGXFSZ, oldHandler);
    // The failed write must leave the previous file whole, not a version cut at 4096 bytes.
    EXPECT_EQ(fileBytes(), before);
    EXPECT_EQ(faxFolder(), QStringList{"faxdata.xml"}); // no temporary left behind
}
#endif

TEST(Correlation, OnlyThirtyTwoHexDigitsNameAFile) {
    // The paths are only put together here and nothing is opened, so these folders need not exist.
    setRoots("/prog", "/home/u/Telvanta", "/srv");
    // Several bad values are exactly 32 characters long, the one climbing to another folder among
    // them, so length alone cannot refuse them. The last ends in a full-width zero, which Unicode
    // counts as a digit but which is no hexadecimal digit here.
    const struct {
        QString correlation;
        bool valid;
    } cases[] = {
        {kCorr1, true},
        {"0123456789abcdef0123456789abcdef", true},
        {"", false},
        {"0123456789ABCDEF0123456789ABCDE", false},   // 31
        {"0123456789ABCDEF0123456789ABCDEF0", false}, // 33
        {"../../../../etc/passwd0123456789", false},
        {"0123456789ABCDEF0123456789ABCDEG", false},
        {"0123456789ABCDEF/123456789ABCDEF", false},
        {QStringLiteral("0123456789ABCDEF0123456789ABCDE\uFF10"), false},
    };
    // Both functions must agree on each value: a correlation that is refused gives no path at all,
    // instead of one that leads out of the temp folder.
    for (const auto& c : cases) {
        EXPECT_EQ(isValidCorrelation(c.correlation), c.valid) << c.correlation.toStdString();
        const std::optional<QString> tif = jobFilePath(c.correlation, JobFile::Image);
        EXPECT_EQ(tif.has_value(), c.valid);
    }
    EXPECT_EQ(*jobFilePath(kCorr1, JobFile::Image), "/home/u/Telvanta/temp/" + kCorr1 + ".TIF");
    EXPECT_EQ(*jobFilePath(kCorr1, JobFile::CoverNote), "/home/u/Telvanta/temp/" + kCorr1 + ".cvp");
}

TEST_F(StoreTest, TamperedCorrelationIsLoadedButNamesNoFile) {
    store->loadFaxData();
    // The store does not check the form of a correlation when it saves or loads, so the record
    // stays visible. The check sits in jobFilePath(), which code has to pass before it touches a
    // job's files.
    add("../../secret");
    FaxStore reopened;
    loadAfterWrites(reopened);
    const std::optional<FaxRecord> r = reopened.findByCorrelation("../../secret");
    ASSERT_TRUE(r);
    EXPECT_FALSE(jobFilePath(r->correlation, JobFile::Image));
    EXPECT_FALSE(jobFilePath(r->correlation, JobFile::CoverNote));
}

// The columns added after the eight: the document hash and the time a final
// status was learned travel through the file; a file without them (an older
// one) reads as before, with both unknown.
TEST_F(StoreTest, OptionalColumnsRoundTripAndOlderFilesStillRead) {
    store->loadFaxData();
    // The empty braces stand for no callback, and the text after them is the document hash, 64
    // characters long to fill its column exactly.
    store->saveFaxInfo("15550100199@Ann", "s", FaxStatus::Pending, kCorr1, "127.0.0.1", 0, 1, "",
                       {}, QString(64, u'a'));
    store->saveFaxInfo("4930123@Bob", "s", FaxStatus::NoConnection, kCorr2, "", 0, 1, "");
    const FaxRecord pending = store->inSubmissionOrder()[0];
    EXPECT_FALSE(pending.statusLearned.isValid());
    // A fax saved with a final status learned it on submission, so both times are equal; one still
    // pending has no such time.
    EXPECT_EQ(store->inSubmissionOrder()[1].statusLearned, store->inSubmissionOrder()[1].submitted);
    ASSERT_EQ(setStatuses({{pending.rowId, FaxStatus::Delivered}}), QList<qint64>{pending.rowId});
    const QDateTime learned = store->inSubmissionOrder()[0].statusLearned;
    // The test clock moves on with each reading, so a status stored later gets a later time than
    // the submission.
    EXPECT_GT(learned, pending.submitted);

    FaxStore reopened;
    loadAfterWrites(reopened);
    const QList<FaxRecord> after = reopened.inSubmissionOrder();
    ASSERT_EQ(after.size(), 2);
    EXPECT_EQ(after[0].pagesHash, QString(64, u'a'));
    EXPECT_EQ(after[0].statusLearned, learned);
    EXPECT_EQ(after[1].pagesHash, QString());
    // Unknown values are left out of the row.
    EXPECT_EQ(fileBytes().count("pageshash=\""), 1);

    // The eight columns as this store writes them, without the optional ones.
    const QByteArray written = serializeFaxData({});
    // The cut falls before the first optional column, while the column list is still open. The
    // helper below can therefore add columns of its own and then close the list.
    const QByteArray eight = written.left(written.indexOf("\n<Column Name=\"pageshash\""));
    const QByteArray row = "<Row><Original recip=\"1@a\" status=\"1\" pageshash=\"ab\" "
                           "statustime=\"2026-12-17T10:00:00\"/></Row>";
    auto table = [&](const QByteArray& extraColumns) -> QByteArray {
        return eight + extraColumns + "</ColumnList><RowList>" + row +
               "</RowList></Table></TableList></Manager></FDBS>";
    };
    // The row carries both optional values in each case; only the declared columns differ. A value
    // counts when its column is declared with the right type. A wrong type here hides one value,
    // whereas for one of the eight columns it makes the whole file damaged.
    const struct {
        const char* name;
        QByteArray columns;
        QString hash;
        bool learned;
    } cases[] = {
        {"an older file: values of unknown columns are ignored", "", {}, false},
        {"both columns",
         "<Column Name=\"pageshash\" DataType=\"AnsiString\" Size=\"64\"/>"
         "<Column Name=\"statustime\" DataType=\"DateTime\"/>",
         "ab", true},
        {"a column of another kind is ignored",
         "<Column Name=\"pageshash\" DataType=\"Int32\"/>"
         "<Column Name=\"statustime\" DataType=\"DateTime\"/>",
         {},
         true},
    };
    for (const auto& c : cases) {
        const std::optional<QList<FaxRecord>> records = parseFaxData(table(c.columns));
        ASSERT_TRUE(records) << c.name;
        ASSERT_EQ(records->size(), 1) << c.name;
        EXPECT_EQ(records->front().pagesHash, c.hash) << c.name;
        EXPECT_EQ(records->front().statusLearned.isValid(), c.learned) << c.name;
    }
    // A time that is no time is unknown; the record stays.
    const std::optional<QList<FaxRecord>> badTime = parseFaxData(
        table("<Column Name=\"statustime\" DataType=\"DateTime\"/>").replace("2026-12-17", "x"));
    // The time now starts with an x. In an optional column that costs the value only, unlike a bad
    // submission date, for which parseFaxData() refuses the file.
    ASSERT_TRUE(badTime);
    ASSERT_EQ(badTime->size(), 1);
    EXPECT_FALSE(badTime->front().statusLearned.isValid());
}

} // namespace
