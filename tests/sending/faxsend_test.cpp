// tools/faxsend against the reference fax server: outcomes and exit codes.

#include "faxconvert.h"
#include "peers.h"
#include "testutil.h"

#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace peers;

namespace {

struct ToolRun {
    int exitCode = -1;
    QString output;
};

ToolRun faxsend(const QStringList& args) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(testutil::binDir() + QStringLiteral("/faxsend"), args);
    if (!p.waitForFinished(30000)) {
        p.kill();
        p.waitForFinished(3000);
    }
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
            QString::fromLocal8Bit(p.readAll())};
}

} // namespace

TEST(Faxsend, OutcomesAndExitCodes) {
    QTemporaryDir dir;
    RefServer server(dir.filePath("server"), {"--plain-port", "0", "--tls-port", "-1", "--quiet"});
    ASSERT_TRUE(server.ok()) << server.output().toStdString();

    // A two-page fax image.
    QImage page(1728, 400, QImage::Format_RGB32);
    page.fill(Qt::white);
    QPainter(&page).fillRect(100, 100, 800, 20, Qt::black);
    const QString png = dir.filePath("page.png");
    ASSERT_TRUE(page.save(png));
    const QString tif = dir.filePath("fax.tif");
    ASSERT_TRUE(ConvertFaxFile(png, tif));
    testutil::writeFile(dir.filePath("pw"), "demo\n");
    testutil::writeFile(dir.filePath("bad"), "nope\n");

    const QStringList common{
        "--plain", "--server",    "127.0.0.1",      "--port", QString::number(server.plainPort()),
        "--user",  "demo",        "--to-name",      "Bob",    "--subject",
        "Q3",      "--recipient", "15550100199@Bob"};
    const QString corr = QStringLiteral("C0FFEE00C0FFEE00C0FFEE00C0FFEE00");
    ToolRun ok = faxsend(
        common + QStringList{"--password-file", dir.filePath("pw"), "--correlation", corr, tif});
    EXPECT_EQ(ok.exitCode, 0) << ok.output.toStdString();
    EXPECT_TRUE(ok.output.contains("status: 1888\n"));
    EXPECT_TRUE(ok.output.contains("recip: 15550100199@Bob\n"));
    EXPECT_TRUE(ok.output.contains("correlation: " + corr + "\n"));
    EXPECT_TRUE(ok.output.contains("Sending Done.\n"));
    EXPECT_FALSE(ok.output.contains("demo\n")); // the password is never printed
    EXPECT_FALSE(
        testutil::readFile(dir.filePath("server/faxes/" + corr + "/page-000.tif")).isEmpty());

    ToolRun refused = faxsend(common + QStringList{"--password-file", dir.filePath("bad"), tif});
    EXPECT_EQ(refused.exitCode, 3) << refused.output.toStdString();
    EXPECT_TRUE(refused.output.contains("status: 9999\n"));
    EXPECT_FALSE(refused.output.contains("nope"));

    QStringList down = common;
    down[4] = QString::number(freePort("127.0.0.1"));
    ToolRun none = faxsend(down + QStringList{"--password-file", dir.filePath("pw"), tif});
    EXPECT_EQ(none.exitCode, 2) << none.output.toStdString();
    EXPECT_TRUE(none.output.contains("status: 555\n"));

    ToolRun bad = faxsend(
        common + QStringList{"--password-file", dir.filePath("pw"), "--correlation", "xyz", tif});
    EXPECT_EQ(bad.exitCode, 1);
}
