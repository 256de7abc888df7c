// The send exchange against a scripted loopback peer: the bytes on the wire,
// the calls into the program and the recorded outcome.

#include "bmpimage.h"
#include "clock.h"
#include "fakeworld.h"
#include "imaging/faxconvert.h"
#include "peers.h"
#include "sendexchange.h"
#include "testutil.h"
#include "tiffutil.h"
#include "wire.h"

#include <QFileInfo>
#include <QImageReader>
#include <functional>
#include <gtest/gtest.h>

using namespace peers;

namespace {

// 32 hexadecimal digits, the form of correlation that a job is accepted with here. The same value
// names the note file of a cover page.
const QString kCorr = QStringLiteral("0123456789ABCDEF0123456789ABCDEF");
const QByteArray kCorrLine = QByteArray("0123456789ABCDEF0123456789ABCDEF\r\n");
// The three lines a client sends first. The last two repeat the user name and password of baseJob,
// so a change to either place must be made in both, or scripts that wait for this login never get
// past it.
const QByteArray kLogin = QByteArray("START_NEW_VER6\r\nalice\r\ns3cret\r\n");

// A valid job for one recipient with no cover page, which the tests then alter. All server
// addresses are the loopback address, so a test that wants to tell the hosts apart has to set its
// own.
SendJob baseJob(std::uint16_t port) {
    SendJob job;
    job.recipients = {QStringLiteral("15550100199@Bob")};
    job.subject = QStringLiteral("Q3");
    job.toText = QStringLiteral("Bob");
    job.userName = QStringLiteral("alice");
    job.password = QStringLiteral("s3cret");
    job.correlation = kCorr;
    // The tests supply page content through FakeWorld::pages. This path shows up only in the error
    // text of the case where extraction fails.
    job.imagePath = QStringLiteral("/jobs/image.tif");
    // Tests that are not about pages set this to 0, which spares them page data and leaves no
    // block after the correlation line.
    job.pageCount = 2;
    job.serverIp = QStringLiteral("127.0.0.1");
    job.serverIp2 = QStringLiteral("127.0.0.1");
    job.broadcastIp = QStringLiteral("127.0.0.1");
    job.useTls = false;
    job.port = port;
    // Kept at one second because some scripts stay silent on purpose, and the exchange has to wait
    // this limit out before it goes on.
    job.limits.lineIdleMs = 1000;
    return job;
}

// The usual server: accepts the login and says READY after the correlation.
std::vector<Step> acceptingScript() {
    // The steps run in order, so READY is not sent until the whole correlation line has arrived. A
    // client that waited for READY before sending that line would get no answer.
    return {waitFor(kLogin), sendBytes("OK\r\n"), waitFor(kCorrLine), sendBytes("READY\r\n")};
}

} // namespace

// Pins down the complete byte stream, the record and the order of the calls for the plainest
// successful send. The other tests mostly check what differs from it.
TEST(SendExchange, OneRecipientTwoPagesIsByteExact) {
    ScriptedPeer peer(acceptingScript());
    FakeWorld world;
    world.pages = {QByteArray("PAGE-ONE"), QByteArray(5000, 'x')};
    const SendOutcome out = SendExchange(baseJob(peer.port())).run(world);

    // The order on the wire is login, subject, number of recipients, one line for each recipient,
    // number of pages, correlation, then the page blocks. Numbers are 4 bytes with the highest
    // byte first.
    const QByteArray expected = kLogin + "Q3\r\n" + be32(1) + "15550100199@Bob\r\n" + be32(2) +
                                kCorrLine + block("PAGE-ONE") + block(QByteArray(5000, 'x'));
    const QByteArray got = peer.received();
    // Compared as spaced hex so that a failure prints readable bytes, including the binary counts.
    EXPECT_EQ(got.toHex(' '), expected.toHex(' '));
    // A 5000-byte block starts with 00 00 13 88.
    EXPECT_TRUE(got.contains(QByteArray(QByteArray::fromHex("00001388") + QByteArray(5000, 'x'))));

    ASSERT_EQ(out.result, SendOutcome::Accepted);
    EXPECT_TRUE(out.ready);
    EXPECT_EQ(out.blocksSent, 2);
    ASSERT_EQ(world.records.size(), 1);
    const FaxInfo& r = world.records.front();
    // An accepted send to a single recipient is recorded as 1888; with three recipients, as in the
    // next test, the record says 7373.
    EXPECT_EQ(r.status, 1888);
    EXPECT_EQ(r.recip, QStringLiteral("15550100199@Bob"));
    EXPECT_EQ(r.subject, QStringLiteral("Q3"));
    EXPECT_EQ(r.serverip, QStringLiteral("127.0.0.1"));
    EXPECT_EQ(r.correlation, kCorr);
    // This field follows the kind of cover page in the job: 0 here where there is none, and 2 or 1
    // in the tests that ask for those kinds.
    EXPECT_EQ(r.cptype, 0);
    EXPECT_EQ(r.drivertype, 1);
    EXPECT_EQ(
        r.messagetext,
        QStringLiteral("[CheckEmail2]\r\n\r\nNOTICE: If you do not have a Broadcast account, you "
                       "are limited\r\nto sending to only 10 destinations at a time."));
    // Only the part of the entry before the @ is kept here.
    EXPECT_EQ(world.numberstr, QStringLiteral("15550100199"));
    // The record is made after the connection has ended, and closing the window comes last. A send
    // that fails half-way gives neither event and switches the buttons on again instead.
    EXPECT_EQ(world.events,
              (QStringList{"buttons:off", "status:Connecting...please wait...", "status:Connected.",
                           "status:Sending your fax. Please wait...", "status:Sending Done.",
                           "status:Disconnecting...", "status:Disconnected.", "addressbook",
                           "record:1888", "close"}));
    // Every temporary page file is gone.
    ASSERT_EQ(world.extractedFiles.size(), 2);
    // as_const keeps the loop from detaching, and so copying, the shared Qt list.
    for (const QString& f : std::as_const(world.extractedFiles)) {
        EXPECT_FALSE(QFileInfo::exists(f)) << f.toStdString();
        EXPECT_TRUE(QFileInfo(f).fileName().startsWith(QLatin1String("tmp")));
    }
}

// Covers what several recipients and a cover page change: the counts, the extra first block, the
// summary record and the note that is kept on disk.
TEST(SendExchange, ThreeRecipientsWithCoverPage) {
    const CoverFolders folders;
    // Sets the time for the whole test, so that the page drawn by the exchange and the one drawn
    // below for comparison can match bit for bit.
    const TestClock clock(QDateTime(QDate(2024, 3, 5), QTime(9, 30)));
    ScriptedPeer peer(acceptingScript());
    FakeWorld world;
    world.pages = {QByteArray("P1"), QByteArray("P2")};
    SendJob job = baseJob(peer.port());
    // The entries differ on purpose: the second and third have spaces in the number, and the third
    // also has an accented letter and a second @ in its name.
    job.recipients = {QStringLiteral("4930123@Ann"), QStringLiteral("1 555 0100@Bob"),
                      QStringLiteral("33 1 42@Chloé@Paris")};
    job.cover = {2, {QStringLiteral("first line")}};
    job.sender = {QStringLiteral("Ann Sender"), QStringLiteral("4930999"),
                  QStringLiteral("Sender Ltd"), QStringLiteral("ann@example.org"),
                  QStringLiteral("A company line")};
    const SendOutcome out = SendExchange(job).run(world);

    // The first 3 is the number of recipients. The second counts blocks to come, the job's 2 pages
    // plus the cover page. Spaces in numbers go out as entered, while the accented letter, which
    // ASCII lacks, becomes a question mark.
    const QByteArray head = kLogin + "Q3\r\n" + be32(3) + "4930123@Ann\r\n" + "1 555 0100@Bob\r\n" +
                            "33 1 42@Chlo?@Paris\r\n" + be32(3) + kCorrLine;
    const QByteArray tail = block("P1") + block("P2");
    const QByteArray got = peer.received();
    ASSERT_TRUE(got.startsWith(head)) << got.left(head.size()).toHex(' ').toStdString();
    ASSERT_TRUE(got.endsWith(tail));
    // The cover block is whatever lies between the known head and the known tail. Its first 4
    // bytes are its length, so the image starts at head.size() + 4, and the remaining size is
    // reduced by those same 4 bytes.
    const QByteArray cover = got.mid(head.size() + 4, got.size() - head.size() - 4 - tail.size());
    EXPECT_EQ(got.mid(head.size(), 4), be32(static_cast<std::int32_t>(cover.size())));
    // The page the exchange drew is the page of the job's details and the sent note.
    CoverPageData data;
    data.to = job.toText;
    // Taken from the third entry by cutting it at its first @ and dropping the spaces, so 33 1 42
    // becomes 33142.
    data.toFax = QStringLiteral("33142"); // the number of the entry announced last
    data.from = job.sender.name;
    data.fromFax = job.sender.fax;
    data.subject = job.subject;
    data.company = job.sender.company;
    data.fromEmail = job.sender.email;
    data.companyLine = job.sender.companyLine;
    data.documentPages = job.pageCount;
    data.note = {QStringLiteral("first line"), QStringLiteral("    ")};
    QByteArray expectedCover;
    // The expected page takes the same way as a sent one: drawn, encoded as BMP, then converted to
    // a fax TIFF. The decoded pixels are compared below, not the bytes of the two files.
    ASSERT_TRUE(ConvertFaxStream(encodeBmp(RenderCoverPage(2, data)), expectedCover));
    const std::vector<tiffutil::Page> sent = tiffutil::readPages(cover);
    const std::vector<tiffutil::Page> drawn = tiffutil::readPages(expectedCover);
    ASSERT_EQ(sent.size(), 1u);
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(sent[0].width, 1728u);
    EXPECT_TRUE(sent[0].decoded);
    EXPECT_TRUE(sent[0].bits == drawn[0].bits);
    data.from = QStringLiteral("Someone Else");
    QByteArray otherCover;
    ASSERT_TRUE(ConvertFaxStream(encodeBmp(RenderCoverPage(2, data)), otherCover));
    // Drawn again with one field changed, the page must differ. If it did not, the equality above
    // would prove nothing about the text on the page.
    EXPECT_FALSE(sent[0].bits == tiffutil::readPages(otherCover).at(0).bits)
        << "the comparison sees the sender's name";
    ASSERT_EQ(out.result, SendOutcome::Accepted);
    EXPECT_EQ(out.blocksSent, 3);
    ASSERT_EQ(world.records.size(), 1);
    EXPECT_EQ(world.records[0].status, 7373);
    // With more than one recipient the record holds a count in place of a number and name.
    EXPECT_EQ(world.records[0].recip, QStringLiteral("3-Numbers@Broadcast"));
    EXPECT_EQ(world.records[0].cptype, 2);
    // The message starts with a different tag than for a single recipient, where it is
    // [CheckEmail2].
    EXPECT_TRUE(world.records[0].messagetext.startsWith(QLatin1String("[CheckEmail1]\r\n\r\n")));
    EXPECT_EQ(world.numberstr, QStringLiteral("33142"));
    // The note gains a line of four spaces, both in the dialog's note and in the file.
    EXPECT_EQ(world.coverNote, (QStringList{"first line", "    "}));
    EXPECT_EQ(testutil::readFile(folders.notePath(kCorr)), QByteArray("first line\r\n    \r\n"));
    // The empty status line comes between the cover page and the document, and appears only when a
    // cover page was sent.
    EXPECT_EQ(world.events,
              (QStringList{"buttons:off", "status:Connecting...please wait...", "status:Connected.",
                           "status:Sending Cover Page...",
                           "status:", "status:Sending your fax. Please wait...",
                           "status:Sending Done.", "status:Disconnecting...",
                           "status:Disconnected.", "addressbook", "record:7373", "close"}));
}

namespace {

// sent holds the bytes expected on the wire and recorded the text expected in the record. They
// differ because only the wire is limited to ASCII.
struct SubjectCase {
    const char* name;
    QString subject;
    QByteArray sent;
    QString recorded;
};

// GoogleTest finds this overload through the namespace of the type and uses it to show the row.
// Without it a failure would print the raw bytes of the struct.
void PrintTo(const SubjectCase& c, std::ostream* os) {
    *os << c.name;
}

const SubjectCase kSubjectEncodingCases[] = {
    {"accented letter becomes 0x3F", QStringLiteral("R\u00e9sum\u00e9 Q3"), "R?sum? Q3",
     QStringLiteral("R\u00e9sum\u00e9 Q3")},
    {"empty subject", QString(), "no subject", QStringLiteral("no subject")},
    {"surrogate pair gives two marks", QStringLiteral("a\U0001F600b"), "a??b",
     QStringLiteral("a\U0001F600b")},
};

class SubjectEncoding : public testing::TestWithParam<SubjectCase> {};

TEST_P(SubjectEncoding, Row) {
    const SubjectCase& c = GetParam();
    ScriptedPeer peer(acceptingScript());
    FakeWorld world;
    SendJob job = baseJob(peer.port());
    job.subject = c.subject;
    job.pageCount = 0;
    SendExchange(job).run(world);
    // The comparison stops after the recipient count. That number directly behind the subject line
    // shows that the subject ended where it should.
    EXPECT_TRUE(peer.received().startsWith(QByteArray(kLogin + c.sent + "\r\n" + be32(1))));
    ASSERT_EQ(world.records.size(), 1);
    EXPECT_EQ(world.records[0].subject, c.recorded);
}

// GoogleTest allows only letters, digits and underscores in the name of a row, so the readable
// name, which has spaces, goes through caseName first.
INSTANTIATE_TEST_SUITE_P(SendExchange, SubjectEncoding, testing::ValuesIn(kSubjectEncodingCases),
                         [](const auto& row) { return testutil::caseName(row.param.name); });

} // namespace

// A line break in any text that goes out as one line would end that line
// early and shift every later unit: it travels as a space instead.
TEST(SendExchange, LineBreaksNeverSplitAProtocolLine) {
    // CR and LF are replaced one by one, so a CR LF pair leaves two spaces and a lone CR leaves
    // one: a, CR LF, b, CR, c goes out as a, two spaces, b, one space, c.
    struct Case {
        const char* name;
        std::function<void(SendJob&)> change;
        QByteArray sent; // what goes out from the login on
        QString subject; // as recorded
        QString recip;   // as recorded
    } cases[] = {
        {"subject with LF", [](SendJob& j) { j.subject = QStringLiteral("Hello\nWorld"); },
         "START_NEW_VER6\r\nalice\r\ns3cret\r\nHello World\r\n" + be32(1) + "15550100199@Bob\r\n",
         QStringLiteral("Hello World"), QStringLiteral("15550100199@Bob")},
        {"subject with CR LF and a lone CR",
         [](SendJob& j) { j.subject = QStringLiteral("a\r\nb\rc"); },
         "START_NEW_VER6\r\nalice\r\ns3cret\r\na  b c\r\n" + be32(1) + "15550100199@Bob\r\n",
         QStringLiteral("a  b c"), QStringLiteral("15550100199@Bob")},
        {"recipient name and To box with LF",
         [](SendJob& j) {
             j.recipients = {QStringLiteral("15550100199@Bob\n2")};
             // With a single recipient the record takes the name from the To box and not from the
             // entry, so this field needs the line break as well for the recorded name to show the
             // replacement.
             j.toText = QStringLiteral("Bob\n2");
         },
         "START_NEW_VER6\r\nalice\r\ns3cret\r\nQ3\r\n" + be32(1) + "15550100199@Bob 2\r\n",
         QStringLiteral("Q3"), QStringLiteral("15550100199@Bob 2")},
        {"recipient number with LF",
         [](SendJob& j) { j.recipients = {QStringLiteral("1555\n0100@Bob")}; },
         "START_NEW_VER6\r\nalice\r\ns3cret\r\nQ3\r\n" + be32(1) + "1555 0100@Bob\r\n",
         QStringLiteral("Q3"), QStringLiteral("15550100@Bob")},
        {"user name with CR", [](SendJob& j) { j.userName = QStringLiteral("alice\rQ"); },
         "START_NEW_VER6\r\nalice Q\r\ns3cret\r\nQ3\r\n" + be32(1) + "15550100199@Bob\r\n",
         QStringLiteral("Q3"), QStringLiteral("15550100199@Bob")},
    };
    // Each row on its own: a failed assertion ends that row only.
    const auto row = [&](const Case& c) {
        SCOPED_TRACE(c.name);
        // The port stays 0 until the peer exists. The peer can only be made after the job has been
        // changed, because its script waits for this row's own login lines.
        SendJob job = baseJob(0);
        c.change(job);
        // Each round moves behind the next CR LF. For the usual login the offset goes 16, 23, 31;
        // with the changed user name, two characters longer, it ends at 33.
        qsizetype loginEnd = 0; // the three login lines
        for (int line = 0; line < 3; ++line)
            loginEnd = c.sent.indexOf("\r\n", loginEnd) + 2;
        const QByteArray login = c.sent.left(loginEnd);
        ScriptedPeer peer(
            {waitFor(login), sendBytes("OK\r\n"), waitFor(kCorrLine), sendBytes("READY\r\n")});
        job.port = peer.port();
        job.pageCount = 0;
        FakeWorld world;
        const SendOutcome out = SendExchange(job).run(world);
        // The job announces no pages, so after the recipient come only a count of 0 and the
        // correlation line. An unreplaced line break would show up as a difference in these bytes.
        EXPECT_EQ(peer.received().toHex(' '), QByteArray(c.sent + be32(0) + kCorrLine).toHex(' '));
        ASSERT_EQ(out.result, SendOutcome::Accepted) << out.error.toStdString();
        ASSERT_EQ(world.records.size(), 1);
        EXPECT_EQ(world.records[0].subject, c.subject);
        // The recorded number loses its blanks, unlike the one on the wire: 1555, LF, 0100 is sent
        // with a space in the middle but recorded as 15550100.
        EXPECT_EQ(world.records[0].recip, c.recip);
    };
    for (const Case& c : cases)
        row(c);
}

namespace {

// script is what the peer does, result is the outcome of the run, and status is the number written
// into the record.
struct LoginCase {
    const char* name;
    std::vector<Step> script;
    SendOutcome::Result result;
    int status;
};

void PrintTo(const LoginCase& c, std::ostream* os) {
    *os << c.name;
}

// Only the exact word in capitals, ended by CR LF or by LF alone, refuses the login. Any other
// reply in these rows lets the send go on, even one with a trailing blank, and so does no reply
// once the read limit has passed.
const LoginCase kLoginRepliesCases[] = {
    {"refused",
     {waitFor(kLogin), sendBytes("_USER_UNAUTH_\r\n")},
     SendOutcome::NotAuthorized,
     9999},
    {"refused, LF only",
     {waitFor(kLogin), sendBytes("_USER_UNAUTH_\n")},
     SendOutcome::NotAuthorized,
     9999},
    {"lower-case twin goes on",
     {waitFor(kLogin), sendBytes("_user_unauth_\r\n"), waitFor(kCorrLine), sendBytes("READY\r\n")},
     SendOutcome::Accepted,
     1888},
    {"trailing blank is not a refusal",
     {waitFor(kLogin), sendBytes("_USER_UNAUTH_ \r\n"), waitFor(kCorrLine), sendBytes("READY\r\n")},
     SendOutcome::Accepted,
     1888},
    {"silence goes on",
     {waitFor(kLogin), waitFor(kCorrLine), sendBytes("READY\r\n")},
     SendOutcome::Accepted,
     1888},
};

class LoginReplies : public testing::TestWithParam<LoginCase> {};

TEST_P(LoginReplies, Row) {
    const LoginCase& c = GetParam();
    ScriptedPeer peer(c.script);
    FakeWorld world;
    SendJob job = baseJob(peer.port());
    job.pageCount = 0;
    const SendOutcome out = SendExchange(job).run(world);
    EXPECT_EQ(out.result, c.result);
    ASSERT_EQ(world.records.size(), 1);
    EXPECT_EQ(world.records[0].status, c.status);
    EXPECT_EQ(world.records[0].serverip, QStringLiteral("127.0.0.1"));
    // Only the rows with a refusal get here. For the others, result and status are enough, since
    // the successful sequence is checked in full elsewhere.
    if (c.status == 9999) {
        EXPECT_EQ(peer.received(), kLogin); // nothing after the password
        EXPECT_TRUE(world.records[0].messagetext.isEmpty());
        // The order differs from a successful send: the message, the record and the closing of the
        // window all come before the connection is taken down.
        EXPECT_EQ(world.events,
                  (QStringList{"buttons:off", "status:Connecting...please wait...",
                               "status:Connected.", "message:[NotAuthorized]", "record:9999",
                               "close", "status:Disconnecting...", "status:Disconnected."}));
    }
}

INSTANTIATE_TEST_SUITE_P(SendExchange, LoginReplies, testing::ValuesIn(kLoginRepliesCases),
                         [](const auto& row) { return testutil::caseName(row.param.name); });

} // namespace

// Without READY no cover page or page block goes out, yet the job still counts as accepted. Only
// the ready flag, the block count and the kept reply tell it apart from a full send.
TEST(SendExchange, NoReadyMeansNoUploadButAccepted) {
    // Another word, the right word in lower case, and no reply at all. The comparison with READY
    // minds the case, as the one for the login refusal does.
    for (const QByteArray& reply :
         {QByteArray("BUSY\r\n"), QByteArray("ready\r\n"), QByteArray()}) {
        SCOPED_TRACE(reply.toStdString());
        std::vector<Step> script{waitFor(kLogin), sendBytes("OK\r\n"), waitFor(kCorrLine)};
        if (!reply.isEmpty())
            script.push_back(sendBytes(reply));
        else
            script.push_back(silence()); // silence past the read limit
        ScriptedPeer peer(script);
        FakeWorld world;
        world.pages = {QByteArray("P1")};
        SendJob job = baseJob(peer.port());
        // A cover page is asked for so that the test also shows that neither its block nor its
        // note file is produced.
        job.cover.kind = 1;
        const CoverFolders folders;
        const SendOutcome out = SendExchange(job).run(world);
        EXPECT_TRUE(peer.received().endsWith(kCorrLine)); // no block
        EXPECT_EQ(out.result, SendOutcome::Accepted);
        EXPECT_FALSE(out.ready);
        EXPECT_EQ(out.blocksSent, 0);
        // The reply is kept without its line end, so BUSY stays as the bare word, and silence
        // gives an empty string.
        EXPECT_EQ(out.notReadyReply, QString::fromLatin1(reply).trimmed());
        EXPECT_FALSE(QFile::exists(folders.notePath(kCorr))); // no note file
        EXPECT_FALSE(world.statusLines.contains(QStringLiteral("Sending Done.")));
        ASSERT_EQ(world.records.size(), 1);
        // The record looks the same as after a complete upload, with the same status.
        EXPECT_EQ(world.records[0].status, 1888);
        EXPECT_EQ(world.records[0].cptype, 1);
    }
}

namespace {

// failExtract makes the fake world fail when a page is fetched, and errorPart is a piece of text
// that the error must contain.
struct MidExchangeErrorCase {
    const char* name;
    std::vector<Step> script;
    bool failExtract;
    const char* errorPart;
};

void PrintTo(const MidExchangeErrorCase& c, std::ostream* os) {
    *os << c.name;
}

// The text onnection leaves out the first letter so that it matches with either case. 16385 bytes
// is one more than a line may have. The row with 20000 bytes never ends its line, so the limit has
// to act while reading and not only once the line end is found.
const MidExchangeErrorCase kErrorsMidExchangeLeaveNoRecordCases[] = {
    {"server closes after READY",
     {waitFor(kLogin), sendBytes("OK\r\n"), waitFor(kCorrLine), sendBytes("READY\r\n"), closeNow()},
     false,
     "onnection"},
    {"server closes before the login reply", {waitFor(kLogin), closeNow()}, false, "onnection"},
    {"over-long login reply",
     {waitFor(kLogin), sendBytes(QByteArray(16385, 'a') + "\r\n")},
     false,
     "longer than 16384"},
    {"over-long line without an end",
     {waitFor(kLogin), sendBytes(QByteArray(20000, 'a')), silence()},
     false,
     "longer than 16384"},
    {"page cannot be extracted",
     {waitFor(kLogin), sendBytes("OK\r\n"), waitFor(kCorrLine), sendBytes("READY\r\n")},
     true,
     "Cannot read /jobs/image.tif"},
};

class ErrorsMidExchangeLeaveNoRecord : public testing::TestWithParam<MidExchangeErrorCase> {};

TEST_P(ErrorsMidExchangeLeaveNoRecord, Row) {
    const MidExchangeErrorCase& c = GetParam();
    ScriptedPeer peer(c.script);
    FakeWorld world;
    world.failExtract = c.failExtract;
    // The first page is 8 MiB, far more than socket buffers normally take in. A small page could
    // vanish into them and seem sent although the peer had already closed.
    world.pages = {QByteArray(8 << 20, 'p'), QByteArray("P2")};
    const SendOutcome out = SendExchange(baseJob(peer.port())).run(world);
    peer.received();
    EXPECT_EQ(out.result, SendOutcome::Failed);
    EXPECT_TRUE(out.error.contains(QLatin1String(c.errorPart))) << out.error.toStdString();
    EXPECT_TRUE(world.records.isEmpty());
    EXPECT_FALSE(world.events.contains(QStringLiteral("close")));
    EXPECT_FALSE(world.events.contains(QStringLiteral("addressbook")));
    // Keeps the start index below from becoming negative when fewer events were seen.
    ASSERT_GE(world.events.size(), 4);
    // The rows fail at different points, so only the common ending is compared: disconnect, switch
    // the buttons on, then show the error. The window stays open.
    EXPECT_EQ(world.events.mid(world.events.size() - 4),
              (QStringList{"status:Disconnecting...", "status:Disconnected.", "buttons:on",
                           "error:" + out.error}));
}

INSTANTIATE_TEST_SUITE_P(SendExchange, ErrorsMidExchangeLeaveNoRecord,
                         testing::ValuesIn(kErrorsMidExchangeLeaveNoRecordCases),
                         [](const auto& row) { return testutil::caseName(row.param.name); });

} // namespace

// A job no window can make ends as an error before anything is connected.
TEST(SendExchange, ImpossibleJobsAreErrorsBeforeConnecting) {
    // The last row matters because the correlation also names the note file, so text with path
    // parts must not get that far.
    const struct {
        const char* name;
        std::function<void(SendJob&)> change;
        const char* error;
    } cases[] = {
        {"cover kind 7", [](SendJob& j) { j.cover.kind = 7; }, "There is no cover page 7"},
        {"cover kind -1", [](SendJob& j) { j.cover.kind = -1; }, "There is no cover page -1"},
        {"no recipient", [](SendJob& j) { j.recipients.clear(); }, "The fax has no recipient"},
        {"bad correlation", [](SendJob& j) { j.correlation = QStringLiteral("../x"); },
         "The job has no valid correlation"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Nothing listens on this port. A connection attempt would still be visible, as it adds a
        // status line that the expected events do not have.
        SendJob job = baseJob(freePort("127.0.0.1"));
        c.change(job);
        FakeWorld world;
        const SendOutcome out = SendExchange(job).run(world);
        EXPECT_EQ(out.result, SendOutcome::Failed);
        EXPECT_EQ(out.error, QLatin1String(c.error));
        EXPECT_TRUE(world.records.isEmpty());
        EXPECT_EQ(world.events, (QStringList{"buttons:off", "buttons:on", "error:" + out.error}));
    }
}

// Keeps Qt's image readers to 1 MiB while it lives: a cover page drawn over a
// colour template (about 15 MB at 32 bits) can then not be read back for its
// conversion, a real failure of the conversion.
class SmallImageReaderLimit {
public:
    // The limit is in MiB and holds for the whole process, so it has to be put back for the tests
    // that follow.
    SmallImageReaderLimit() { QImageReader::setAllocationLimit(1); }
    ~SmallImageReaderLimit() { QImageReader::setAllocationLimit(m_saved); }
    SmallImageReaderLimit(const SmallImageReaderLimit&) = delete;
    SmallImageReaderLimit& operator=(const SmallImageReaderLimit&) = delete;

private:
    // Members are initialised before the constructor body runs, so this holds the limit from
    // before it was lowered.
    const int m_saved = QImageReader::allocationLimit();
};

// A cover page that cannot be drawn or converted fails the send before
// anything is connected, with the reason in the status list and the error box:
// no fax goes out announced with a cover page it lacks.
TEST(SendExchange, CoverPageThatCannotBeMadeFailsBeforeConnecting) {
    // spoil damages the set of cover files before the send, and reason is the part of the error
    // that tells the two failures apart.
    const struct {
        const char* name;
        std::function<void(const CoverFolders&)> spoil;
        const char* reason;
    } cases[] = {
        {"template missing",
         [](const CoverFolders& f) { QFile::remove(f.program + QStringLiteral("dib/Urgent.bmp")); },
         "Cannot open file"},
        {"conversion fails",
         [](const CoverFolders& f) {
             // At 64 by 64 pixels and 32 bits this template needs 16 KiB, well within the 1 MiB
             // limit. It can still be loaded, and the failure comes later, when the full drawn
             // page is read back.
             QImage colour(64, 64, QImage::Format_RGB32);
             colour.fill(QColor(200, 30, 30));
             ASSERT_TRUE(colour.save(f.program + QStringLiteral("dib/Urgent.bmp"), "BMP"));
         },
         "Cannot read the image stream"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const CoverFolders folders;
        c.spoil(folders);
        // Set after spoil has run and dropped at the end of each round, so the limit covers the
        // send itself and the next row starts with the normal value.
        const SmallImageReaderLimit limit;
        SendJob job = baseJob(freePort("127.0.0.1"));
        // Cover kind 2 is drawn over dib/Urgent.bmp, the file that both rows spoil. Another kind
        // would not meet the damage.
        job.cover = {2, {QStringLiteral("a note")}};
        FakeWorld world;
        const SendOutcome out = SendExchange(job).run(world);

        EXPECT_EQ(out.result, SendOutcome::Failed);
        EXPECT_TRUE(out.error.startsWith(QLatin1String("The cover page cannot be made: ")))
            << out.error.toStdString();
        EXPECT_TRUE(out.error.contains(QLatin1String(c.reason))) << out.error.toStdString();
        // The same text is reported twice, first as a status and, once the buttons are on again,
        // as the error. No connecting status appears among the events.
        EXPECT_EQ(world.events, (QStringList{"buttons:off", "status:" + out.error, "buttons:on",
                                             "error:" + out.error}));
        EXPECT_TRUE(world.records.isEmpty());
        EXPECT_EQ(out.blocksSent, 0);
        EXPECT_FALSE(QFile::exists(folders.notePath(kCorr)));
    }
}

// The limit counts the text without its CR LF: 16384 bytes pass here, while one more fails in the
// error rows above. The reply is not the refusal word, so the login goes on.
TEST(SendExchange, LineOfExactly16384BytesIsAccepted) {
    ScriptedPeer peer({waitFor(kLogin), sendBytes(QByteArray(16384, 'a') + "\r\n"),
                       waitFor(kCorrLine), sendBytes("READY\r\n")});
    FakeWorld world;
    SendJob job = baseJob(peer.port());
    job.pageCount = 0;
    EXPECT_EQ(SendExchange(job).run(world).result, SendOutcome::Accepted);
}

TEST(SendExchange, EmptyPageFileIsSentAsEmptyBlock) {
    ScriptedPeer peer(acceptingScript());
    FakeWorld world;
    world.pages = {QByteArray(), QByteArray("P2")};
    const SendOutcome out = SendExchange(baseJob(peer.port())).run(world);
    // An empty page still sends its 4-byte length of 0. The page count was announced as 2, so
    // leaving the block out would make the server take the next page for the first.
    EXPECT_TRUE(peer.received().endsWith(QByteArray(kCorrLine + be32(0) + block("P2"))));
    EXPECT_EQ(out.result, SendOutcome::Accepted);
}

// When no host answers, the job is recorded as 555 with no server address and no message text.
TEST(SendExchange, NoConnectionRecords555) {
    const std::uint16_t port = freePort("127.0.0.1"); // nothing listens there
    // Each row on its own: a failed assertion ends that row only.
    const auto row = [&](const int n) {
        SCOPED_TRACE(n);
        FakeWorld world;
        SendJob job = baseJob(port);
        job.recipients.clear();
        for (int i = 0; i < n; ++i)
            job.recipients << QStringLiteral("55501%1@Name %1").arg(i);
        // Differs from the names in the entries, which shows where the recorded name comes from:
        // with one recipient it is this text, and with more it is not used.
        job.toText = QStringLiteral("To box");
        const SendOutcome out = SendExchange(job).run(world);
        EXPECT_EQ(out.result, SendOutcome::NoConnection);
        ASSERT_EQ(world.records.size(), 1);
        const FaxInfo& r = world.records[0];
        EXPECT_EQ(r.status, 555);
        EXPECT_TRUE(r.serverip.isEmpty());
        EXPECT_TRUE(r.messagetext.isEmpty());
        EXPECT_EQ(r.recip, n == 1 ? QStringLiteral("555010@To box")
                                  : QStringLiteral("%1-Numbers@Broadcast").arg(n));
        // No connection was made, so nothing is disconnected; the outcome names the cause.
        EXPECT_EQ(world.events, (QStringList{"buttons:off", "status:Connecting...please wait...",
                                             "message:[CannotConnect]", "record:555", "close"}));
        const QStringList causes = out.connectError.split(QStringLiteral("; "));
        // Up to ten recipients both servers are tried and each leaves a cause, joined by a
        // semicolon. With 11 there is a single attempt. Since all addresses in the job are equal,
        // the text cannot show which of them was used.
        EXPECT_EQ(causes.size(), n > 10 ? 1 : 2) << out.connectError.toStdString();
        // The reason is the system's own text ("Connection refused" on Linux;
        // Windows words it its own way).
        for (const QString& cause : causes) {
            EXPECT_TRUE(
                cause.startsWith(QStringLiteral("Cannot connect to 127.0.0.1:%1: ").arg(port)))
                << cause.toStdString();
            EXPECT_TRUE(cause.contains(QStringLiteral("refused"), Qt::CaseInsensitive))
                << cause.toStdString();
        }
    };
    // One recipient, several within the limit of ten, and one more than ten.
    for (const int n : {1, 4, 11})
        row(n);
}

TEST(SendExchange, FailoverToSecondHostSwapsTheSettings) {
    // The peer listens on one loopback address only, so the same port on the other one refuses and
    // the exchange has to move on to the second host.
    ScriptedPeer peer(acceptingScript(), "127.0.0.1");
    FakeWorld world;
    SendJob job = baseJob(peer.port());
    job.serverIp = QStringLiteral("127.0.0.2"); // nothing listens on this address and port
    job.serverIp2 = QStringLiteral("127.0.0.1");
    job.pageCount = 0;
    const SendOutcome out = SendExchange(job).run(world);
    EXPECT_EQ(out.result, SendOutcome::Accepted);
    EXPECT_EQ(out.host, QStringLiteral("127.0.0.1"));
    EXPECT_EQ(world.records.at(0).serverip, QStringLiteral("127.0.0.1"));
    // No "Connected." after the second attempt; the write-back comes before the login.
    EXPECT_EQ(world.events.mid(0, 4),
              (QStringList{"buttons:off", "status:Connecting...please wait...",
                           "setting:COMM/SERVERIP=127.0.0.1", "setting:COMM/SERVERIP2=127.0.0.2"}));
}

TEST(SendExchange, FailedSettingsWriteEndsBeforeTheLogin) {
    // The peer has no login step, since in this test nothing should ever arrive.
    ScriptedPeer peer({closeNow()});
    FakeWorld world;
    world.failSettingsWrite = true;
    SendJob job = baseJob(peer.port());
    job.serverIp = QStringLiteral("127.0.0.2");
    job.serverIp2 = QStringLiteral("127.0.0.1");
    const SendOutcome out = SendExchange(job).run(world);
    // A connection was made, but the failed write ends the run before the user name or password
    // has been sent.
    EXPECT_TRUE(peer.received().isEmpty());
    EXPECT_EQ(out.result, SendOutcome::Failed);
    EXPECT_EQ(out.error, QStringLiteral("Unable to write to /ro/ini/params.ini"));
    EXPECT_TRUE(world.records.isEmpty());
}

// Runs the same job twice, once through a worker thread and once directly, and expects the world
// to see no difference. Threads show only in where the calls arrive.
TEST(SendExchange, WorkerThreadDeliversWorldCallsOnTheMainThreadInOrder) {
    const CoverFolders folders;
    const TestClock clock(QDateTime(QDate(2024, 3, 5), QTime(9, 30)));
    // The cover page block: the first block after the announcement.
    const auto coverPage = [](const QByteArray& received) {
        // The block starts right behind the correlation line with a 4-byte length, and the TIFF
        // follows. A result other than one page gives an empty vector, which the caller has to
        // rule out before comparing.
        const qsizetype at = received.indexOf(kCorrLine) + kCorrLine.size();
        const std::int32_t size = wire::decodeInteger(received.constData() + at);
        const std::vector<tiffutil::Page> pages = tiffutil::readPages(received.mid(at + 4, size));
        return pages.size() == 1 ? pages[0].bits : std::vector<uint8_t>();
    };
    ScriptedPeer peer(acceptingScript());
    FakeWorld direct;
    FakeWorld viaWorker;
    // One chained assignment gives both worlds the same pages, so any difference between the runs
    // comes from the way they were run.
    viaWorker.pages = direct.pages = {QByteArray("P1"), QByteArray("P2")};
    SendJob job = baseJob(peer.port());
    job.cover = {3, {QStringLiteral("drawn on the worker")}};
    const SendOutcome out = runSendExchangeInWorker(job, viaWorker);
    EXPECT_EQ(out.result, SendOutcome::Accepted) << out.error.toStdString();
    EXPECT_EQ(out.blocksSent, 3);
    // The fake world notes whether it was ever called from another thread. The exchange may draw
    // and send on the worker, but its calls into the world have to be handed over.
    EXPECT_FALSE(viaWorker.offMainThreadCall);
    const std::vector<uint8_t> workerPage = coverPage(peer.received());

    // The second run gets a peer of its own, because the first has played its script to the end.
    // The job must then be pointed at the new port.
    ScriptedPeer peer2(acceptingScript());
    job.port = peer2.port();
    SendExchange(job).run(direct);
    // Equal lists mean the same calls in the same order, so the hand-over between threads neither
    // loses nor reorders any.
    EXPECT_EQ(viaWorker.events, direct.events);
    EXPECT_EQ(viaWorker.numberstr, direct.numberstr);
    EXPECT_EQ(viaWorker.coverNote, direct.coverNote);
    // The page drawn on the worker is the page drawn on the calling thread.
    const std::vector<uint8_t> directPage = coverPage(peer2.received());
    // Two unreadable cover pages would both be empty and compare as equal, so this has to come
    // first.
    ASSERT_FALSE(directPage.empty());
    EXPECT_TRUE(workerPage == directPage);
}
