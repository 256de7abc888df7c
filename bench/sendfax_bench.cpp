// The Send Fax dialog, measured:
//  - creation to first paint of the dialog (offscreen), over 30 dialogs;
//  - a fax sent over TLS to the reference server on loopback, from the dialog
//    and from faxsend for the same file (wall time, alternating runs), with the
//    longest gap of a 10 ms timer of the dialog's thread during the send.
//
//   bench_make_pages /tmp/fax100.tif fax 100
//   sendfax_bench /tmp/fax100.tif [runs]
#include "correlation.h"
#include "dialogs.h"
#include "faxstore.h"
#include "roots.h"
#include "sendfax.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// Missing parent folders are created first, so callers may name files in folders that do not exist
// yet. A failed open or a short write ends the whole process with code 1, so callers check
// nothing.
void writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size()) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        std::exit(1);
    }
}

// Takes a copy, so sorting leaves the caller's run order alone. For an even count it picks the
// upper of the two middle values: index 15 of 30 sorted times. An empty list gives 0.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// The filter sees the paint event before the dialog does and returns false to let it through. The
// flag is polled after processEvents returns, by which time the dialog has handled that paint.
class FirstPaint : public QObject {
public:
    bool painted = false;
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint)
            painted = true;
        return false;
    }
};

// The longest gap between the ticks of a 10 ms timer on this thread while it runs.
class StallProbe {
public:
    StallProbe() {
        m_tick.setTimerType(Qt::PreciseTimer);
        // Ticks arrive only while an event loop runs on this thread, and a gap counts once the
        // tick that ends it arrives. m_last starts at 0, the clock's start, so the first gap runs
        // from construction.
        QObject::connect(&m_tick, &QTimer::timeout, [this] {
            const qint64 now = m_clock.nsecsElapsed();
            m_worst = std::max(m_worst, now - m_last);
            m_last = now;
        });
        m_clock.start();
        m_tick.start(10);
    }
    double worstMs() const { return static_cast<double>(m_worst) / 1e6; }

private:
    QElapsedTimer m_clock;
    QTimer m_tick;
    qint64 m_last = 0;
    qint64 m_worst = 0;
};

// Starts the reference server; returns its TLS port (0 on failure).
quint16 startRefServer(QProcess& proc, const QString& state) {
    // With both streams merged, the port line is found on either one, and the failure message
    // below can print everything the script wrote.
    proc.setProcessChannelMode(QProcess::MergedChannels);
    proc.start(QStringLiteral(FAXDESK_SOURCE_DIR "/tools/refserver/start.sh"),
               {state, u"--address"_s, u"127.0.0.1"_s, u"--plain-port"_s, u"-1"_s, u"--tls-port"_s,
                u"0"_s, u"--quiet"_s});
    QString out;
    static const QRegularExpression re(QStringLiteral("tls=(\\d+)"));
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 20000) {
        proc.waitForReadyRead(200);
        out += QString::fromUtf8(proc.readAll());
        const auto m = re.match(out);
        if (m.hasMatch())
            return static_cast<quint16>(m.captured(1).toUInt());
    }
    std::fprintf(stderr, "refserver did not start: %s\n", qPrintable(out));
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    // The platform plugin is chosen when QApplication is constructed, so the default must be set
    // before that. A value already in the environment wins.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // QApplication has already removed the Qt options it recognises from argc and argv, so this
    // sees only the bench's own arguments.
    if (argc < 2) {
        std::fprintf(stderr, "usage: sendfax_bench FAX.tif [runs]\n");
        return 2;
    }
    const QString image = QFileInfo(QString::fromLocal8Bit(argv[1])).absoluteFilePath();
    // Text that is not a number reads as 0 and becomes 1. At least one run keeps the sample lists
    // non-empty, which max_element at the end relies on.
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;

    QTemporaryDir dir;
    // The trailing slash matters here and for user: file names are appended by plain
    // concatenation.
    const QString program = dir.filePath(u"program/"_s);
    const QString user = dir.filePath(u"user/"_s);
    for (const char* f : {"cprefix.txt", "ini/General.ini", "dib/General.bmp", "dib/donot.bmp"}) {
        const QString target = program + QLatin1String(f);
        QDir().mkpath(QFileInfo(target).absolutePath());
        QFile::copy(QStringLiteral(FAXDESK_SOURCE_DIR "/data/") + QLatin1String(f), target);
    }
    writeFile(program + u"ini/params.ini"_s, "[COMM]\r\nSERVERIP=127.0.0.1\r\nSSL=1\r\n");
    // The dialog's account matches the one faxsend gets through --user and the pw file, so both
    // send as the same user.
    writeFile(user + u"params.ini"_s, "[SETT]\r\nUSERNAME=demo\r\nPASSW=demo\r\n");
    writeFile(dir.filePath(u"pw"_s), "demo\n");
    QDir().mkpath(user + u"temp"_s);
    QDir().mkpath(user + u"fax"_s);
    setRoots(program, user, dir.filePath(u"server"_s));
    Dialogs::setTestMode(true);
    FaxStore store(user + u"fax/faxdata.xml"_s);
    store.loadFaxData();

    // ---- Creation to first paint ----
    {
        std::vector<double> ms;
        for (int i = 0; i < 30; ++i) {
            // Started before the constructor, so building the dialog is part of the figure.
            QElapsedTimer t;
            t.start();
            TfrmSendFax d(store, {}, nullptr);
            FirstPaint probe;
            d.installEventFilter(&probe);
            d.show();
            // A dialog that never paints is given up after 5 seconds and still enters the list
            // with that time.
            while (!probe.painted && t.elapsed() < 5000)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            ms.push_back(static_cast<double>(t.nsecsElapsed()) / 1e6);
        }
        std::printf(
            "creation to first paint: median %.1f ms, min %.1f ms, max %.1f ms (%zu dialogs)\n",
            median(ms), *std::min_element(ms.begin(), ms.end()),
            *std::max_element(ms.begin(), ms.end()), ms.size());
    }

    // ---- A broadcast list of 100,000 lines ----
    {
        QByteArray lines;
        // The first line is "15550000000=Name 0" and the last "15550099999=Name 99999", so no
        // number repeats. The LL suffix keeps the sum in 64 bits.
        for (int i = 0; i < 100000; ++i)
            lines +=
                QByteArray::number(15550000000LL + i) + "=Name " + QByteArray::number(i) + "\r\n";
        const QString list = dir.filePath(u"list.txt"_s);
        writeFile(list, lines);
        TfrmSendFax d(store, {}, nullptr);
        d.show();
        // Handles the events pending from show() now, so they are not charged to the load.
        QCoreApplication::processEvents();
        // Must come before the click, since the load runs inside click() with nobody there to pick
        // a file.
        Dialogs::queueFileName(list);
        QElapsedTimer t;
        t.start();
        double worst = 0;
        {
            StallProbe probe;
            d.controls().btnLoadBroadcastList->click();
            worst = probe.worstMs();
        }
        std::printf("broadcast list of 100,000 lines: %.0f ms to load, longest 10 ms timer gap "
                    "%.1f ms, %lld entries\n",
                    static_cast<double>(t.nsecsElapsed()) / 1e6, worst,
                    static_cast<long long>(d.recipients().count()));
        Dialogs::takeShown();
    }

    // ---- A fax over TLS: dialog against faxsend ----
    QProcess server;
    const quint16 port = startRefServer(server, dir.filePath(u"refserver"_s));
    if (!port)
        return 1;
    // Set before the first send: each faxsend process started below inherits it, and OpenSSL's
    // default trust lookup reads it in this process.
    qputenv("SSL_CERT_FILE", dir.filePath(u"refserver/certs/ca.pem"_s).toLocal8Bit());

    std::vector<double> dialogMs, toolMs, stalls;
    // Tool and dialog take turns within each run, so a drift in machine load falls on both
    // medians.
    for (int run = 0; run < runs; ++run) {
        {
            QProcess tool;
            tool.setProcessChannelMode(QProcess::MergedChannels);
            QElapsedTimer t;
            // The tool's time includes starting its process, while the dialog's clock below starts
            // only once the dialog is built and shown.
            t.start();
            tool.start(QCoreApplication::applicationDirPath() + u"/faxsend"_s,
                       {u"--tls"_s, u"--server"_s, u"127.0.0.1"_s, u"--port"_s,
                        QString::number(port), u"--user"_s, u"demo"_s, u"--password-file"_s,
                        dir.filePath(u"pw"_s), u"--recipient"_s, u"15550100199@Bob"_s,
                        u"--correlation"_s, newCorrelation(), image});
            tool.waitForFinished(600000);
            toolMs.push_back(static_cast<double>(t.nsecsElapsed()) / 1e6);
            if (tool.exitCode() != 0) {
                std::fprintf(stderr, "faxsend failed: %s\n", tool.readAll().constData());
                return 1;
            }
        }
        {
            // The job's image, as the intake leaves it.
            const QString corr = newCorrelation();
            const QString jobImage = user + u"temp/"_s + corr + u".TIF"_s;
            // Copied before the clock starts, so the copy is not part of the send time.
            QFile::copy(image, jobImage);
            TfrmSendFax d(store, {.imagePath = jobImage, .correlation = corr, .port = port},
                          nullptr);
            d.show();
            d.addRecipient(QStringLiteral("15550100199@Bob"));
            QCoreApplication::processEvents();

            QElapsedTimer t;
            t.start();
            double worst = 0;
            {
                StallProbe probe;
                // The send has to finish inside click(), because the elapsed time and the dialog's
                // visibility are read straight afterwards.
                d.controls().SendButton->click();
                worst = probe.worstMs();
            }
            dialogMs.push_back(static_cast<double>(t.nsecsElapsed()) / 1e6);
            stalls.push_back(worst);
            // A dialog still on screen counts as a failed send. value(0) yields an empty entry
            // when no message was shown, so the line may end blank.
            if (d.isVisible()) {
                std::fprintf(stderr, "the dialog did not send: %s\n",
                             qPrintable(Dialogs::takeShown().value(0).text));
                return 1;
            }
            QFile::remove(jobImage);
        }
    }
    server.terminate();
    server.waitForFinished(3000);
    const double dm = median(dialogMs), tm = median(toolMs);
    // A positive percentage means the dialog was slower: medians of 1100 ms against 1000 ms print
    // +10.0%.
    std::printf(
        "send over TLS (%d runs): dialog median %.0f ms, faxsend median %.0f ms (%+.1f%%)\n", runs,
        dm, tm, (dm - tm) / tm * 100);
    std::printf("longest 10 ms timer gap during a send: median %.1f ms, max %.1f ms\n",
                median(stalls), *std::max_element(stalls.begin(), stalls.end()));
    return 0;
}
