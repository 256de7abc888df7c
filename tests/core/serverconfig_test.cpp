// Server configuration record, protected values, error reports and log datagrams.

#include "avglobal.h"
#include "clock.h"
#include "errorreport.h"
#include "errors.h"
#include "logthread.h"
#include "platform.h"
#include "roots.h"
#include "serverhooks.h"
#include "testutil.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QHostAddress>
#include <QTemporaryDir>
#include <QUdpSocket>
#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <future>
#include <mutex>

using namespace Qt::StringLiterals;

namespace {

// A loopback receiver for log datagrams; the log destination points at it.
class LogReceiver {
public:
    LogReceiver() {
        // Port 0 lets the system pick a free port. The bind has to come first, because localPort()
        // is the number the log destination is then given.
        EXPECT_TRUE(socket.bind(QHostAddress::LocalHost, 0));
        setFaxLogDestination(QStringLiteral("127.0.0.1"), socket.localPort());
    }
    // The destination is process-wide. It is cleared while the socket is still open, since members
    // are destroyed after this body has run, and later tests do not send to a dead port.
    ~LogReceiver() { setFaxLogDestination(QString(), 0); }
    // The next datagram, waiting at most 3 s; empty on time-out.
    QByteArray next() {
        // Up to 30 waits of 100 ms make the 3 s limit. The pending check comes first, so a
        // datagram that is already queued is returned without waiting.
        for (int i = 0; i < 30 && !socket.hasPendingDatagrams(); ++i)
            socket.waitForReadyRead(100);
        if (!socket.hasPendingDatagrams())
            return {};
        // The buffer takes the datagram's own size, so the whole record is read and the tests can
        // check the length that was really sent.
        QByteArray d(int(socket.pendingDatagramSize()), '\0');
        socket.readDatagram(d.data(), d.size());
        return d;
    }
    QUdpSocket socket;
};

// Reads a length byte at offset and then that many Latin-1 characters. The cast keeps lengths from
// 128 to 255 positive where char is signed: the 254 of a full message would otherwise become -2.
// The record must reach past offset, so check its size first.
QString countedText(const QByteArray& record, int offset) {
    return QString::fromLatin1(record.mid(offset + 1, uint8_t(record[offset])));
}

class ServerConfig : public ::testing::Test {
protected:
    void SetUp() override { root = withTrailingSeparator(dir.path()); }
    // Call this before the TGlobalVar is built: the tests read its fields straight after
    // construction, so the files must already be in place.
    void ini(const char* file, const QByteArray& text) {
        testutil::writeFile(root + QStringLiteral("ini/") + QString::fromLatin1(file), text);
    }
    QTemporaryDir dir;
    QString root;
};

TEST_F(ServerConfig, DefaultsWithoutFiles) {
    // The path is passed without its trailing separator here, while the tests below pass root.
    // AppPath must end in one either way, because the other folders are formed by appending to it.
    const TGlobalVar g(dir.path());
    EXPECT_TRUE(g.lastError().isEmpty());
    EXPECT_EQ(g.AppPath, root);
    EXPECT_EQ(g.ErrorDir, root + QStringLiteral("error/"));
    EXPECT_EQ(g.ATAReceiveRoot, root + QStringLiteral("ataserver/ROOT/QUEUE/RECEIVE/"));
    EXPECT_EQ(g.TempDir, root + QStringLiteral("httpd/wwwroot/Files/temp/"));
    EXPECT_EQ(g.EmailOutbox, root);
    // The value has the form host:file, and the next two fields are its halves. On a platform with
    // drive letters the file half holds a colon too, so the split belongs at the first one.
    EXPECT_EQ(g.LocalDatabasePath,
              QStringLiteral("localhost:") + root + QStringLiteral("db/FAXSERVERDATA.FDB"));
    EXPECT_EQ(g.LocalDatabaseServerOnly, QStringLiteral("localhost"));
    EXPECT_EQ(g.LocalDatabaseFileOnly, root + QStringLiteral("db/FAXSERVERDATA.FDB"));
    const std::pair<QString, QString> texts[] = {
        {g.TimeZone, "0"},
        {g.FaxToEmailSubject, "Fax from: {%ORIGPHONE%}"},
        {g.LocalDatabaseServerType, "FB"},
        {g.LocalDBUsername, "root"},
        {g.LocalDBBackupTime, "3:00 AM"},
        {g.DisksToWatch, "C"},
        {g.ConfirmationFontName, "Verdana"},
        {g.XMLCOMBinding, ""},
        {g.LocalIP, ""},
    };
    // A mismatch prints both values but not the field's name, and the loop goes on, so one run
    // shows every wrong default.
    for (const auto& [got, want] : texts)
        EXPECT_EQ(got, want);
    const std::pair<int, int> ints[] = {
        {g.SessionTimeOutMinutes, 5},
        {g.SmtpServerPort, 25},
        {g.LocalDBKeepCDRDays, 90},
        {g.DisksMinFreePercent, 10},
        {g.ATAServerPort, 443},
        {g.ConnectTimeOut, 60000},
        {g.ReadFromConnectionTimeOut, 240000},
        {g.ServerTimeOutMin, 10},
        {g.WebPort, 80},
        {g.SOAPPort, 8888},
        {g.MaxSecondsPerPage, 6},
        {g.PageSecondsForLocalDelivery, 60},
        {g.DeleteImagesAfterDays, 31},
        {g.OrvandelTime, 10},
        {g.ConfirmationRetyNo, 4},
        {g.ConfirmationFontSize, 14},
        {g.ThreadsMaxIn, 20},
        {g.ThreadsMaxOut, 2},
        {g.MaxFaxesPerChannel, 10},
        {g.ThreadsMaxF2EIn, 20},
        {g.ThreadsMaxF2FIn, 20},
        {g.FaxBoardType, 1},
        {g.VoiceRecordMaxTime, 150},
        {g.input_maxd, 30},
        {g.input_call_tone, 500},
        {g.tones_freq1, 440},
        {g.tones_amp1, 46},
        {g.tones_durt, 1000},
        {g.SendChannelsNo, 0},
    };
    for (const auto& [got, want] : ints)
        EXPECT_EQ(got, want);
    EXPECT_FALSE(g.EnableSSL || g.OFFRampEnable || g.OnRampEnable || g.AmazonS3Enabled || g.doLog);
}

TEST_F(ServerConfig, ReadsKeysByTheirRules) {
    // These values differ from the defaults or use an unusual notation, so each check below shows
    // one reading rule at work.
    ini("locals.ini", "[LOCALS]\r\nEnable SSL=1\r\nLogout URL=http://out\r\nLocal IP=10.1.1.1\r\n"
                      "[MAIL]\r\nSMTP Server Port=abc\r\nSMTP AuthenticationType=0x10\r\n"
                      "[DATA BASE]\r\nLocal=dbhost:/data/fax.fdb\r\n"
                      "[XMLCOM]\r\nIP=10.0.0.7\r\nFiles=https://%s/f/%%\r\n"
                      "[Alarm]\r\nDisks=c,d\r\n");
    ini("channels.ini", "[CHANNELS]\r\nTo Send=4\r\n");
    ini("settings.ini", "[PATHS]\r\nError Root Path=reports\\errs\\\r\nATAFirmware=  v1.2  \r\nLog "
                        "Root Path=logs\r\n"
                        "[SSL]\r\nCertFile=certs\\my.pem\r\n[GAMMA]\r\nTone duration=$20\r\n");
    ini("offramp.ini", "[SETTINGS]\r\nEnabled=1\r\n[PATH]\r\nRequest=req\r\n");
    const TGlobalVar g(root);
    EXPECT_TRUE(g.lastError().isEmpty()) << g.lastError().toStdString();
    EXPECT_TRUE(g.EnableSSL);
    // The file gives the bare address 10.1.1.1. With Enable SSL=1 set as well, the record holds it
    // behind the "SSL:" prefix.
    EXPECT_EQ(g.LocalIP, QStringLiteral("SSL:10.1.1.1"));
    EXPECT_EQ(g.SessionTimeOutURL, QStringLiteral("http://out")); // defaults to the logout address
    // "abc" is not a number, so the default port stands.
    EXPECT_EQ(g.SmtpServerPort, 25);
    // The 0x prefix marks a hexadecimal number: 0x10 is 16. The $ prefix in "Tone duration=$20"
    // does the same and gives 32 below.
    EXPECT_EQ(g.SmtpAuthType, 16);
    EXPECT_EQ(g.LocalDatabaseServerOnly, QStringLiteral("dbhost"));
    EXPECT_EQ(g.LocalDatabaseFileOnly, QStringLiteral("/data/fax.fdb"));
    // No Binding key is written, so the address is built from the IP key. Without an IP it stays
    // empty, as the defaults test shows.
    EXPECT_EQ(g.XMLCOMBinding, QStringLiteral("http://10.0.0.7:60/HttpService.api"));
    // Files is a format text: %s takes the IP and %% becomes a single percent sign.
    EXPECT_EQ(g.XMLCOMFiles, QStringLiteral("https://10.0.0.7/f/%"));
    EXPECT_EQ(g.XMLCOMFailOverMode, QStringLiteral("0"));
    EXPECT_EQ(g.DisksToWatch, QStringLiteral("C,D"));
    EXPECT_EQ(g.SendChannelsNo, 4);
    // Folder values are relative to the root, backslashes become slashes, and the result ends in
    // one slash whether the file wrote it (reports\errs\) or not (logs).
    EXPECT_EQ(g.ErrorDir, root + QStringLiteral("reports/errs/"));
    EXPECT_EQ(g.LogDir, root + QStringLiteral("logs/"));
    EXPECT_EQ(g.ATAFirmware, QStringLiteral("v1.2"));
    // A file path is placed under the root and gets its slashes changed like a folder, but no
    // separator is added at its end.
    EXPECT_EQ(g.CertFile, root + QStringLiteral("certs/my.pem"));
    EXPECT_EQ(g.tones_durt, 32);
    EXPECT_TRUE(g.OFFRampEnable);
    EXPECT_EQ(g.OFFReq, QStringLiteral("req"));
    EXPECT_FALSE(g.OnRampEnable);
}

TEST_F(ServerConfig, FirstErrorStopsReadingAndGoesOutAsALogLine) {
    // The receiver must exist before the record is built, because the error line goes out during
    // construction.
    LogReceiver receiver;
    ini("locals.ini",
        "[LOCALS]\r\nCountry=Utopia\r\n[XMLCOM]\r\nIP=10.0.0.7\r\nBinding=http://%d/\r\n"
        "[Alarm]\r\nMinFreePercent=50\r\n");
    ini("settings.ini", "[PATHS]\r\nError Root Path=errs\r\n");
    // Binding asks for a number with %d but is filled with the IP text, so formatting fails there.
    // Values read earlier are kept. Later ones get neither their file value nor their default:
    // MinFreePercent is 0, not 50 or 10, and settings.ini has no effect on ErrorDir.
    const TGlobalVar g(root);
    EXPECT_EQ(g.Country, QStringLiteral("Utopia")); // read before the error
    EXPECT_EQ(g.XMLCOMIP, QStringLiteral("10.0.0.7"));
    EXPECT_TRUE(g.XMLCOMBinding.isEmpty());
    EXPECT_EQ(g.DisksMinFreePercent, 0); // after it: left empty
    EXPECT_TRUE(g.ErrorDir.isEmpty());
    const QByteArray d = receiver.next();
    ASSERT_EQ(d.size(), kFaxLogRecordSize);
    EXPECT_TRUE(countedText(d, 0).startsWith(QStringLiteral("ERROR (avglobal refresh): Format")));
    EXPECT_EQ(countedText(d, 255), QStringLiteral(".err"));
    // The error flag is a four-byte little-endian 1. The explicit length is needed because the
    // literal contains zero bytes.
    EXPECT_EQ(d.mid(296, 4), QByteArray("\x01\0\0\0", 4));
}

TEST(DecryptSetting, MatchesVectorsMadeWithTheOpensslTool) {
    // Made with `openssl enc -aes-256-cfb8` / `-aes-256-cbc -nopad` / `-aes-256-ecb -nopad`,
    // key SHA1("Lkjhgfdsa") + its first 12 bytes, IV the nonce 0102030405060708 + 8 zero bytes.
    const QString pass = QStringLiteral("Lkjhgfdsa");
    // The plain texts are 5, 16, 32, 21 and 39 bytes long, besides the empty one. With 16-byte AES
    // blocks this covers less than a block, whole blocks, and whole blocks with a remainder, where
    // a change of cipher mode would show.
    const std::pair<const char*, const char*> vectors[] = {
        {"", ""},
        {"AQIDBAUGBwizF3hgJA==", "abcde"},
        {"AQIDBAUGBwiPI7Be0+KKpQySMDIHDEI/", "0123456789ABCDEF"},
        {"AQIDBAUGBwjry3xzzNOo6GiSwMc9Y/YuH2SyZBN9V9rvqGeU7jh9ng==",
         "The quick brown fox jumps over.!"},
        {"AQFKHJGERycaoKgeLdfFDKaoxXFPAf3I531IX7U=", "secret-password-21chr"},
        {"AQIDBAUGBwjX7fWCEBJcPZ/9jwiZklNC0/dZ1F6J+xwDJZiP6XFuuccrocpPo8U=",
         "a much longer secret value of forty b!!"},
    };
    for (const auto& [cipher, plain] : vectors)
        EXPECT_EQ(DecryptSetting(QString::fromLatin1(cipher), pass), QString::fromLatin1(plain))
            << plain;
    EXPECT_THROW(DecryptSetting(QStringLiteral("not base64 !!"), pass), AppError);
    // Valid base64, but four characters give only three bytes, too few for the 8-byte nonce.
    EXPECT_THROW(DecryptSetting(QStringLiteral("AQID"), pass), AppError);
}

TEST(ErrorReport, NameAndLines) {
    const QDateTime when(QDate(2025, 3, 3), QTime(14, 5, 9, 7));
    const QString exe =
        QString::fromStdU16String(platform::executablePath().filename().u16string());
    // The time 14:05:09.007 becomes 140509007: each part is padded to a fixed width, so names from
    // one program sort by time.
    EXPECT_EQ(errorReportFileName(when), exe + QStringLiteral("-2025-03-03-140509007.txt"));

    QTemporaryDir dir;
    setErrorReportFolder(dir.filePath(QStringLiteral("errors")));
    // The exception is really thrown, not just constructed, because the report also lists the
    // stack frames of the throw site.
    try {
        throw AppError(QStringLiteral("Cannot open file \"x.tif\""), "EFOpenError");
    } catch (const std::exception& e) {
        WriteErrorReport(e);
    }
    const QString path = lastErrorReportPath();
    // The errors folder did not exist before, so a path inside dir shows that it was made and that
    // the fallback folder was not used.
    ASSERT_TRUE(path.startsWith(dir.path()));
    // Report lines end in CR LF. Splitting at LF leaves the CR on each line, which is why the
    // expected texts end in \r.
    const QList<QByteArray> lines = testutil::readFile(path).split('\n');
    ASSERT_GE(lines.size(), 4);
    EXPECT_EQ(lines[0], "EFOpenError: Cannot open file \"x.tif\"\r");
    EXPECT_EQ(lines[1], "----------------------------\r");
    EXPECT_TRUE(lines[2].startsWith("("))
        << lines[2].constData(); // the first frame of the throw site
    // Paths and addresses are for the owner's eyes only.
    if (testutil::kPosixModeBits) {
        // Qt reports the current user's own rights next to the owner's, so both pairs are
        // expected. A right for group or others would make the comparison fail.
        EXPECT_EQ(QFile::permissions(path), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                QFileDevice::ReadUser | QFileDevice::WriteUser);
    }

    // A note comes first, with the separator between it and the exception line. An AppError made
    // without a class name is reported as "Exception". Only three lines are compared, since stack
    // frames may follow.
    const QStringList withNote =
        errorReportLines(AppError(QStringLiteral("m")), QStringLiteral("note"));
    EXPECT_EQ(withNote.mid(0, 3),
              (QStringList{QStringLiteral("note"), QStringLiteral("----------------------------"),
                           QStringLiteral("Exception: m")}));

    // The folder is process-wide, so it must not keep pointing into a temporary directory that is
    // about to be deleted.
    setErrorReportFolder(QString());
}

// When the report folder cannot take a report, it goes to the user folder's
// "error/", private to the user; never to the shared temporary folder, and
// never through a link planted at the report's predictable name.
TEST(ErrorReport, FallbackIsAPrivateFolderAndNoLinkIsFollowed) {
    QTemporaryDir dir;
    const QString user = dir.filePath(QStringLiteral("user/"));
    setRoots(dir.filePath(QStringLiteral("prog")), user, dir.filePath(QStringLiteral("srv")));
    // The fixed clock gives every report in this test the same file name. That lets the test plant
    // links at the right name in advance, and is also why it removes earlier reports.
    const TestClock clock(QDateTime(QDate(2025, 3, 3), QTime(14, 5, 9, 7)));
    const QString name = errorReportFileName(Clock::now());

    // A folder that cannot be made.
    testutil::writeFile(dir.filePath(QStringLiteral("file")), "x");
    // "file" is a regular file, so no folder can be created beneath it and the report has to go
    // elsewhere.
    setErrorReportFolder(dir.filePath(QStringLiteral("file/sub/")));
    WriteErrorReport(std::runtime_error("boom"));
    EXPECT_EQ(lastErrorReportPath(), user + QStringLiteral("error/") + name);
    EXPECT_TRUE(
        testutil::readFile(lastErrorReportPath()).startsWith("std::runtime_error: boom\r\n"));
    if (testutil::kPosixModeBits) {
        EXPECT_EQ(QFile::permissions(user + QStringLiteral("error")),
                  QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                      QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser);
    }
#ifndef _WIN32
    // A link planted at the report's name in the report folder: not followed,
    // the report goes to the private folder instead.
    QDir(dir.path()).mkdir(QStringLiteral("shared"));
    const QString victim = dir.filePath(QStringLiteral("bashrc"));
    testutil::writeFile(victim, "the user's own");
    const QString planted = dir.filePath(QStringLiteral("shared/")) + name;
    std::filesystem::create_symlink(victim.toStdString(), planted.toStdString());
    // The first report has this same name, so it is removed to leave the private folder free for
    // the next one.
    QFile::remove(user + QStringLiteral("error/") + name);
    setErrorReportFolder(dir.filePath(QStringLiteral("shared/")));
    WriteErrorReport(std::runtime_error("planted"));
    EXPECT_EQ(testutil::readFile(victim), "the user's own");
    // The link must also still be there: replacing it with a regular file would spare the victim
    // but would still write into the shared folder.
    EXPECT_TRUE(QFileInfo(planted).isSymLink());
    EXPECT_EQ(lastErrorReportPath(), user + QStringLiteral("error/") + name);

    // The private folder replaced by a link to a shared one: not used at all.
    QDir(user + QStringLiteral("error")).removeRecursively();
    // Now both routes end in shared/: the report folder directly, and the private folder through
    // this link.
    std::filesystem::create_symlink(dir.filePath(QStringLiteral("shared")).toStdString(),
                                    QString(user + QStringLiteral("error")).toStdString());
    QFile::remove(planted);
    std::filesystem::create_symlink(victim.toStdString(), planted.toStdString());
    WriteErrorReport(std::runtime_error("twice"));
    EXPECT_EQ(testutil::readFile(victim), "the user's own");
    // The planted link is the only entry, so no report was written to shared/ by either route, not
    // even under another name.
    EXPECT_EQ(QDir(dir.filePath(QStringLiteral("shared"))).entryList(QDir::Files | QDir::System),
              QStringList{name});
#endif
    setErrorReportFolder(QString());
}

TEST(FaxLog, RecordLayoutAndLoopbackSend) {
    const QString text(300, u'x');
    // The message has 301 characters but its field holds a length byte and 254 characters, filling
    // bytes 0 to 254. The kind follows at 255, the program name at 262 and the four-byte error
    // flag at 296, which makes 300 bytes.
    const QByteArray r = buildFaxLogRecord(text + QStringLiteral("y"), QStringLiteral(".web"),
                                           false, QStringLiteral("faxdesk.exe"));
    ASSERT_EQ(r.size(), 300);
    EXPECT_EQ(uint8_t(r[0]), 254);
    EXPECT_EQ(r.mid(1, 254), QByteArray(254, 'x'));
    EXPECT_EQ(countedText(r, 255), QStringLiteral(".web"));
    EXPECT_EQ(countedText(r, 262), QStringLiteral("faxdesk.exe"));
    EXPECT_EQ(r.mid(296, 4), QByteArray(4, '\0'));

    LogReceiver receiver;
    SendFaxLog(QStringLiteral(".web"), QStringLiteral("hello"));
    QByteArray d = receiver.next();
    ASSERT_EQ(d.size(), 300);
    EXPECT_EQ(countedText(d, 0), QStringLiteral("hello"));
    EXPECT_EQ(countedText(d, 255), QStringLiteral(".web"));
    EXPECT_EQ(d.mid(296, 4), QByteArray(4, '\0'));
    // A kind that is not known is sent as ".err" with the error flag set, so the line is not lost.
    // The ".web" line above carries a zero flag.
    SendFaxLog(QStringLiteral("anything"), QStringLiteral("bad"));
    d = receiver.next();
    ASSERT_EQ(d.size(), 300);
    EXPECT_EQ(countedText(d, 255), QStringLiteral(".err"));
    EXPECT_EQ(uint8_t(d[296]), 1);
    EXPECT_TRUE(waitForFaxLogSent(3000));
}

TEST(FaxLog, LinesReachTheLoopbackPeerInOrder) {
    LogReceiver receiver;
    FaxLogSender sender;
    constexpr int kLines = 20;
    for (int i = 0; i < kLines; ++i)
        ASSERT_TRUE(sender.post(TFaxLog(QStringLiteral(".err"), true, QString::number(i))));
    for (int i = 0; i < kLines; ++i)
        EXPECT_EQ(countedText(receiver.next(), 0), QString::number(i));
    // A true result together with a zero drop count means that all 20 lines were sent, none
    // discarded to keep up.
    EXPECT_TRUE(sender.finish(3000));
    EXPECT_EQ(sender.dropped(), 0u);
}

// A send that blocks until the test opens the gate, recording the lines in the
// order they were sent.
class GatedSend {
public:
    FaxLogSender::Send send() {
        // The returned function keeps a pointer to this object, so the GatedSend must outlive the
        // sender. A line is recorded before it blocks, and the wait gives up the mutex, so the
        // test can look at the list meanwhile. Once the gate is open, later lines pass straight
        // through.
        return [this](const TFaxLog& line) {
            std::unique_lock lock(mutex);
            sent.append(line.FMessage);
            changed.notify_all();
            changed.wait(lock, [this] { return open; });
        };
    }
    // Waits (bounded) until n lines have entered the send.
    bool waitForEntered(qsizetype n) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(5), [&] { return sent.size() >= n; });
    }
    void release() {
        std::lock_guard lock(mutex);
        open = true;
        changed.notify_all();
    }
    QStringList lines() {
        std::lock_guard lock(mutex);
        return sent;
    }

private:
    std::mutex mutex;
    // One condition variable serves two conditions, a line having entered and the gate being open.
    // Hence the predicates and notify_all: waking a single thread could pick the wrong one.
    std::condition_variable changed;
    QStringList sent;
    bool open = false;
};

TFaxLog logLine(const char* text) {
    return TFaxLog(QStringLiteral(".err"), true, QString::fromLatin1(text));
}

// A sender whose worker holds line "1" in its send until the gate opens.
struct HeldSender {
    explicit HeldSender(qsizetype capacity) : sender(capacity, gate.send()) {
        EXPECT_TRUE(sender.post(logLine("1")));
        // Waiting here makes sure line "1" has left the queue, so the tests can count on the full
        // capacity for the lines they post next.
        EXPECT_TRUE(gate.waitForEntered(1));
    }
    // The gate opens before the sender is destroyed: its destructor joins the worker.
    ~HeldSender() { gate.release(); }

    // The gate must be declared before the sender: it is used to construct the sender, and it must
    // still exist while the sender's destructor joins the worker.
    GatedSend gate;
    FaxLogSender sender;
};

TEST(FaxLog, AFullQueueDropsAndCountsWithoutBlocking) {
    HeldSender held(2);
    EXPECT_TRUE(held.sender.post(logLine("2")));
    EXPECT_TRUE(held.sender.post(logLine("3")));
    EXPECT_FALSE(held.sender.post(logLine("4")));
    EXPECT_FALSE(held.sender.post(logLine("5")));
    EXPECT_EQ(held.sender.dropped(), 2u);
    held.gate.release();
    EXPECT_TRUE(held.sender.waitUntilSent(5000));
    EXPECT_EQ(held.gate.lines(), (QStringList{u"1"_s, u"2"_s, u"3"_s}));
}

TEST(FaxLog, FinishSendsTheQueuedLinesWhenThePeerAnswers) {
    HeldSender held(8);
    ASSERT_TRUE(held.sender.post(logLine("2")));
    ASSERT_TRUE(held.sender.post(logLine("3")));
    // finish() blocks until the lines are out, so it runs on its own thread while this one opens
    // the gate. Either may come first. The future is declared after held and is destroyed before
    // it, and that destruction waits for finish() to return.
    std::future<bool> finished =
        std::async(std::launch::async, [&] { return held.sender.finish(10000); });
    held.gate.release();
    ASSERT_EQ(finished.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_TRUE(finished.get());
    EXPECT_EQ(held.gate.lines(), (QStringList{u"1"_s, u"2"_s, u"3"_s}));
    EXPECT_FALSE(held.sender.post(logLine("after"))); // finished: no more lines taken
}

TEST(FaxLog, FinishWithASilentPeerGivesUpAtItsBound) {
    HeldSender held(8);
    ASSERT_TRUE(held.sender.post(logLine("2")));
    std::future<bool> finished =
        std::async(std::launch::async, [&] { return held.sender.finish(100); });
    // The gate stays shut, so finish() can only return by its 100 ms limit. The 20 s here is just
    // a generous bound for a slow machine.
    ASSERT_EQ(finished.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_FALSE(finished.get());
    EXPECT_EQ(held.sender.dropped(), 1u); // line 2 never went out
}

TEST(FaxLog, FinishWithoutAnyLineReturnsAtOnce) {
    FaxLogSender sender;
    // With nothing posted there is nothing left unsent, which counts as success.
    EXPECT_TRUE(sender.finish(3000));
}

TEST(ServerStart, TheConfigurationRecordSetsTheReportFolder) {
    QTemporaryDir dir;
    setRoots(dir.filePath(QStringLiteral("prog")), dir.filePath(QStringLiteral("user")),
             dir.filePath(QStringLiteral("srv")));
    // The roots must be set first, since ServerRoot() supplies the folder. No ini files exist
    // there, so the report folder is the default error/ beneath it.
    CreateServerConfiguration(ServerRoot());
    ASSERT_TRUE(ConfigRecord);
    EXPECT_EQ(errorReportFolder(), withTrailingSeparator(dir.filePath(QStringLiteral("srv"))) +
                                       QStringLiteral("error/"));
    // The record and the report folder are both process-wide and refer to the temporary directory,
    // so both are cleared before it is deleted.
    ConfigRecord.reset();
    setErrorReportFolder(QString());
}

} // namespace
