// tools/faxsend as a real process against the reference fax server (and a
// scripted peer) on loopback: outcomes, exit codes, messages, bad images and
// bad command lines.

#include "imaging/faxconvert.h"
#include "peers.h"
#include "testutil.h"
#include "tiffutil.h"

#include <QDir>
#include <QImage>
#include <QPainter>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <tiffio.h>

using namespace peers;

namespace {

// Runs the command line tool as a child process and judges it by its exit code, its two output
// streams and, where a reference server took part, the page files that server stored. The fixture
// gives each test a new temporary folder with password files and a converted image, and common()
// supplies the options that a test extends or edits. A server has to be up before its port can be
// read and passed to the tool. The fixed correlation ties the command line to the folder where the
// stored pages are looked up.
struct ToolRun {
    int exitCode = -1;
    QString out, err;
};

// Standard error is split into lines, filtered and joined again. A final newline survives this as
// an empty last element, which the exact comparison and the newline counts in the tests depend on.
ToolRun faxsend(const QStringList& args,
                const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment()) {
    const testutil::ToolRun run = testutil::runTool(QStringLiteral("faxsend"), args, env);
    // Qt's own notes about the test machine (no runtime folder) are not the tool's.
    QStringList err = QString::fromLocal8Bit(run.err).split(u'\n');
    // Dropping whole lines leaves no stray newline: "QStandardPaths: x\n" splits into that line
    // and an empty string, and joins back to an empty text, so isEmpty() still holds.
    err.removeIf(
        [](const QString& line) { return line.startsWith(QLatin1String("QStandardPaths: ")); });
    // A failure reported by runTool goes in front, so it shows in the assertion messages and also
    // breaks the checks that standard error starts with "faxsend: ".
    if (!run.failure.isEmpty())
        err.prepend(QStringLiteral("[test] faxsend ") + run.failure);
    return {run.exitCode, QString::fromLocal8Bit(run.out), err.join(u'\n')};
}

class Faxsend : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp keeps GoogleTest from running the test body, so no test works
        // with a half-prepared folder.
        ASSERT_TRUE(dir.isValid());
        // The file ends in a newline that is not part of the password: the scripted peer below
        // waits for "demo\r\n" as the password line.
        testutil::writeFile(path("pw"), "demo\n");
        testutil::writeFile(path("bad"), "nope\n");
        // A two-page image already in fax form.
        QImage page(1728, 400, QImage::Format_RGB32);
        // A new QImage has undefined pixels, so the page must be filled before the bar is drawn.
        page.fill(Qt::white);
        // The temporary painter is destroyed at the end of this statement, which finishes the
        // painting before save() reads the image.
        QPainter(&page).fillRect(100, 100, 800, 20, Qt::black);
        ASSERT_TRUE(page.save(path("page.png")));
        ASSERT_TRUE(ConvertFaxFile(path("page.png"), path("fax.tif")));
    }

    // Only builds a name inside the temporary folder; the file need not exist, which the missing
    // image case makes use of.
    QString path(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }
    QString serverFolder() const { return dir.filePath(QStringLiteral("server")); }
    QString jobFolder(const QString& correlation) const {
        return serverFolder() + QStringLiteral("/faxes/") + correlation;
    }

    // The options of an exchange with one recipient over plain TCP to port.
    QStringList common(std::uint16_t port, const char* passwordFile = "pw") const {
        // Each option that takes a value is followed directly by it, as replaced() in the usage
        // test requires. The image is left out so that callers can append their own.
        return {"--plain",
                "--server",
                "127.0.0.1",
                "--port",
                QString::number(port),
                "--user",
                "demo",
                "--password-file",
                path(passwordFile),
                "--to-name",
                "Bob",
                "--subject",
                "Q3",
                "--recipient",
                "15550100199@Bob"};
    }

    // Deletes the folder when the fixture goes. A server declared in a test body is destroyed
    // earlier, so its folder outlives it.
    QTemporaryDir dir;
};

// 32 hexadecimal digits; a text such as "xyz" is refused as a usage error.
const QString kCorr = QStringLiteral("C0FFEE00C0FFEE00C0FFEE00C0FFEE00");

} // namespace

TEST_F(Faxsend, OutcomesAndExitCodes) {
    // Port 0 leaves the choice to the system, so the number in use is read back from the server
    // afterwards.
    RefServer server(serverFolder(), {"--plain-port", "0", "--tls-port", "-1", "--quiet"});
    ASSERT_TRUE(server.ok()) << server.output().toStdString();
    const std::uint16_t port = server.plainPort();

    const ToolRun ok = faxsend(common(port) + QStringList{"--correlation", kCorr, path("fax.tif")});
    EXPECT_EQ(ok.exitCode, 0) << ok.err.toStdString();
    // The newline belongs to the match: without it, "status: 18880" would pass too.
    EXPECT_TRUE(ok.out.contains("status: 1888\n"));
    EXPECT_TRUE(ok.out.contains("recip: 15550100199@Bob\n"));
    EXPECT_TRUE(ok.out.contains("correlation: " + kCorr + "\n"));
    EXPECT_TRUE(ok.out.contains("Sending Done.\n"));
    EXPECT_TRUE(ok.out.contains("uploaded: yes\n"));
    EXPECT_TRUE(ok.err.isEmpty()) << ok.err.toStdString();
    EXPECT_FALSE(QString(ok.out + ok.err)
                     .contains(QStringLiteral("demo\n"))); // the password is never printed
    EXPECT_EQ(CountTiffPages(jobFolder(kCorr) + "/page-000.tif"), 1);

    const ToolRun refused = faxsend(common(port, "bad") + QStringList{path("fax.tif")});
    EXPECT_EQ(refused.exitCode, 3) << refused.err.toStdString();
    EXPECT_TRUE(refused.out.contains("status: 9999\n"));
    EXPECT_TRUE(refused.err.startsWith("faxsend: User not authorized!"))
        << refused.err.toStdString();
    // Here the bare word can be searched for, because "nope" is only the password, while "demo" is
    // the user name as well.
    EXPECT_FALSE(QString(refused.out + refused.err).contains(QStringLiteral("nope")));

    // Nothing listens: 555, the cause on standard error, no disconnecting
    // from a connection that never was.
    const std::uint16_t down = freePort("127.0.0.1");
    const ToolRun none = faxsend(common(down) + QStringList{path("fax.tif")});
    EXPECT_EQ(none.exitCode, 2) << none.err.toStdString();
    EXPECT_TRUE(none.out.contains("status: 555\n"));
    EXPECT_FALSE(none.out.contains("Disconnect"));
    EXPECT_TRUE(none.err.startsWith(
        QStringLiteral("faxsend: cannot connect: Cannot connect to 127.0.0.1:%1").arg(down)))
        << none.err.toStdString();
}

// A server that answers something other than READY: the fax is recorded as
// accepted (exit 0) but the output says plainly that no page went out.
TEST_F(Faxsend, NoReadyReplySaysThatNoPageWasUploaded) {
    const QByteArray corrLine = kCorr.toLatin1() + "\r\n";
    // The steps alternate between what the client must send and what it gets back: login, OK,
    // correlation, then BUSY in the place of READY.
    ScriptedPeer peer({waitFor("START_NEW_VER6\r\ndemo\r\ndemo\r\n"), sendBytes("OK\r\n"),
                       waitFor(corrLine), sendBytes("BUSY\r\n")});
    const ToolRun r =
        faxsend(common(peer.port()) + QStringList{"--correlation", kCorr, path("fax.tif")});
    EXPECT_TRUE(peer.received().endsWith(corrLine)); // no block followed
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains("status: 1888\n"));
    EXPECT_TRUE(r.out.contains("uploaded: no\n"));
    EXPECT_FALSE(r.out.contains("Sending Done."));
    // Compared as a whole, so any additional line on standard error fails the test even though the
    // exit code is 0.
    EXPECT_EQ(r.err, QStringLiteral("faxsend: no page was uploaded: the server answered \"BUSY\" "
                                    "instead of READY\n"));
}

// The server receives what the program would send: pages in fax form,
// whatever the image given.
TEST_F(Faxsend, ImagesGoOutInFaxForm) {
    RefServer server(serverFolder(), {"--plain-port", "0", "--tls-port", "-1", "--quiet"});
    ASSERT_TRUE(server.ok()) << server.output().toStdString();
    tiffutil::PageToWrite wide;
    wide.width = 2048;
    wide.height = 600;
    wide.bitsPerSample = 8; // uncompressed gray
    wide.photometric = PHOTOMETRIC_MINISBLACK;
    // The comparisons are strict, so the bar covers x 101 to 899 and y 101 to 129.
    wide.ink = [](uint32_t x, uint32_t y) { return x > 100 && x < 900 && y > 100 && y < 130; };
    // The same page is written twice, which gives the two blocks and the two page files checked
    // below.
    tiffutil::writeTiff(path("wide.tif"), {wide, wide});

    const ToolRun r =
        faxsend(common(server.plainPort()) + QStringList{"--correlation", kCorr, path("wide.tif")});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains("blocks: 2\n"));
    for (const char* page : {"/page-000.tif", "/page-001.tif"}) {
        SCOPED_TRACE(page);
        const auto pages = tiffutil::readPages(jobFolder(kCorr) + QLatin1String(page));
        // Must be fatal, since pages[0] below would be out of range for an empty list.
        ASSERT_EQ(pages.size(), 1u);
        EXPECT_EQ(pages[0].width, 1728u);
        EXPECT_EQ(pages[0].compression, COMPRESSION_CCITTFAX3);
        EXPECT_EQ(pages[0].bitsPerSample, 1);
        EXPECT_TRUE(pages[0].decoded);
    }
}

// An image that cannot be read is an error before anything is sent: never a
// fax of no pages reported as accepted.
TEST_F(Faxsend, BadImagesAreRefusedBeforeConnecting) {
    const std::uint16_t port = freePort("127.0.0.1"); // a connection attempt would give exit 2
    QByteArray truncated = testutil::readFile(path("fax.tif"));
    // Cuts from the end and rounds down: of 1001 bytes, 500 go and 501 stay. The TIFF header at
    // the start remains, so the file still looks like a TIFF.
    truncated.chop(truncated.size() / 2);
    const struct {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"plain text", "not an image\n"},
        {"empty file", ""},
        {"truncated TIFF", truncated},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testutil::writeFile(path("bad.tif"), c.bytes);
        const ToolRun r = faxsend(common(port) + QStringList{path("bad.tif")});
        EXPECT_EQ(r.exitCode, 1);
        // An exchange that fails to connect still prints a status line, so empty output shows that
        // the run ended before that stage.
        EXPECT_TRUE(r.out.isEmpty()) << r.out.toStdString();
        EXPECT_TRUE(r.err.startsWith("faxsend: cannot convert the image to fax form: "))
            << r.err.toStdString();
        // Exactly one line: extra text, such as a warning that libtiff prints by default, would
        // raise the count.
        EXPECT_EQ(r.err.count(u'\n'), 1);
    }
    const ToolRun missing = faxsend(common(port) + QStringList{path("missing.tif")});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_TRUE(missing.err.contains("Cannot open file")) << missing.err.toStdString();
}

TEST_F(Faxsend, UsageErrorsExit64) {
    // A complete, valid command line that each case but the last spoils in one way. Port 9 only
    // has to be a valid number, as parsing fails before any connection.
    const QStringList ok = common(9) + QStringList{path("fax.tif")};
    // Works on a copy of the valid arguments. The option must be present: for an unknown one
    // indexOf() gives -1, and the value would silently overwrite element 0, "--plain".
    auto replaced = [&](const QString& option, const QString& value) {
        QStringList args = ok;
        args[args.indexOf(option) + 1] = value;
        return args;
    };
    // Cover kinds are tried on both sides of the range 0 to 3, and 70000 lies above the highest
    // port, 65535. The last case is built from scratch because the common options already hold a
    // recipient.
    const struct {
        const char* name;
        QStringList args;
        const char* message;
    } cases[] = {
        {"cover kind 7", ok + QStringList{"--cover", "7"}, "--cover needs 0, 1, 2 or 3"},
        {"cover kind -1", ok + QStringList{"--cover", "-1"}, "--cover needs"},
        {"recipient without @", replaced("--recipient", "15550100199"),
         "--recipient needs number@name"},
        {"recipient without a number", replaced("--recipient", "@Bob"), "--recipient needs"},
        {"recipient with letters", replaced("--recipient", "call-me@Bob"), "--recipient needs"},
        {"no image", ok.mid(0, ok.size() - 1), "exactly one IMAGE"},
        {"two images", ok + QStringList{path("fax.tif")}, "exactly one IMAGE"},
        {"unknown option", ok + QStringList{"--colour"}, "Unknown option"},
        {"option without value", ok + QStringList{"--subject"}, "Missing value"},
        {"plain and tls", ok + QStringList{"--tls"}, "--plain and --tls"},
        {"bad correlation", ok + QStringList{"--correlation", "xyz"}, "--correlation needs"},
        {"bad port", replaced("--port", "70000"), "--port needs"},
        {"no recipient",
         QStringList{"--user", "demo", "--password-file", path("pw"), path("fax.tif")},
         "at least one --recipient"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ToolRun r = faxsend(c.args);
        EXPECT_EQ(r.exitCode, 64) << r.err.toStdString();
        EXPECT_TRUE(r.err.startsWith("faxsend: ")) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(QLatin1String(c.message))) << r.err.toStdString();
        EXPECT_TRUE(r.out.isEmpty()) << r.out.toStdString();
    }
}

TEST_F(Faxsend, HelpAndVersion) {
    for (const char* option : {"--help", "-h"}) {
        // The option stands alone, so help has to work without the image and recipient that are
        // otherwise required.
        const ToolRun help = faxsend({QString::fromLatin1(option)});
        EXPECT_EQ(help.exitCode, 0) << help.err.toStdString();
        EXPECT_TRUE(help.out.contains("--recipient <ENTRY>"));
        // The codes are right-aligned in four columns, so the spaces are part of the match. They
        // are the same codes the other tests expect.
        for (const char* row :
             {"   0  accepted", "   1  the exchange failed", "   2  no connection",
              "   3  credentials refused", "  64  usage error"})
            EXPECT_TRUE(help.out.contains(QLatin1String(row))) << row;
    }
    const ToolRun version = faxsend({"--version"});
    EXPECT_EQ(version.exitCode, 0) << version.err.toStdString();
    EXPECT_TRUE(version.out.startsWith("faxsend ")) << version.out.toStdString();
    EXPECT_EQ(version.out.count(u'\n'), 1);
}

// A TLS server whose certificate is not trusted: the error line names that
// cause, not the general advice about the internet connection.
TEST_F(Faxsend, CertificateFailureNamesTheCause) {
    RefServer server(serverFolder(), {"--plain-port", "-1", "--tls-port", "0", "--quiet"});
    ASSERT_TRUE(server.ok()) << server.output().toStdString();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // OpenSSL takes the path of its default CA file from this variable, and the password file
    // holds no certificate. Only the child process gets the changed environment.
    env.insert(QStringLiteral("SSL_CERT_FILE"), path("pw")); // trusts nothing
    QStringList args = common(server.tlsPort()) + QStringList{path("fax.tif")};
    // Has to go before "--tls" is added, because the two together are a usage error with exit code
    // 64.
    args.removeOne(QStringLiteral("--plain"));
    args.prepend(QStringLiteral("--tls"));
    const ToolRun r = faxsend(args, env);
    EXPECT_EQ(r.exitCode, 2) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains("status: 555\n"));
    // Exit code 2 and status 555 are the same as when nothing listens, so only this text tells the
    // two failures apart.
    EXPECT_TRUE(r.err.contains("the server's certificate is not trusted")) << r.err.toStdString();
    EXPECT_FALSE(r.err.contains("firewall")) << r.err.toStdString();
}
