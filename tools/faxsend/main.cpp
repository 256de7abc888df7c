// faxsend: the send exchange from the command line, for scripting and tests.
//
//   faxsend [--plain | --tls] [--server HOST] [--server2 HOST]
//           [--broadcast-server HOST] [--port N] [--user NAME]
//           [--password-file FILE] [--to-name TEXT] [--subject TEXT]
//           [--cover KIND --note-file FILE] [--correlation HEX32]
//           --recipient ENTRY [--recipient ENTRY ...] IMAGE.tif
//
// Defaults come from the settings files (servers, TLS, user name, protected
// password). Prints the status lines and the outcome with the values that
// would be recorded; never prints the password. It does not write the cabinet.
// Exit status: 0 accepted, 2 no connection (555), 3 credentials refused
// (9999), 1 any other error.

#include "correlation.h"
#include "covernote.h"
#include "coverrender.h"
#include "errors.h"
#include "faxconvert.h"
#include "inilang.h"
#include "roots.h"
#include "sendexchange.h"
#include "settings.h"
#include "textfile.h"

#include <QCommandLineParser>
#include <QDir>
#include <QGuiApplication>
#include <QRegularExpression>

#include <cstdio>

namespace {

void out(const QString& text) {
    std::fputs(text.toLocal8Bit().constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void err(const QString& text) {
    QString t = text;
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    std::fputs(("faxsend: " + t).toLocal8Bit().constData(), stderr);
    std::fputc('\n', stderr);
}

class CommandLineWorld : public SendWorld {
public:
    FaxSettings settings;
    QString toName;
    QString subject;
    int pages = 0;
    bool serversFromSettings = true;
    QStringList note;
    QString numberstr;

    void addStatusLine(const QString& text) override { out(text); }
    void setSendButtonsEnabled(bool) override {}
    QString translatedMessage(const QString& defaultText, const QString& key) override {
        return TranslatedMessage(defaultText, key);
    }
    void showErrorMessage(const QString& text) override { err(text); }
    void showUnhandledError(const QString& text) override { err(text); }
    void writeFailoverServers(const QString& serverIp, const QString& serverIp2) override {
        // Servers named on the command line are not written into the settings.
        if (serversFromSettings)
            ::writeFailoverServers(serverIp, serverIp2);
    }
    void setNumberStr(const QString& number) override { numberstr = number; }
    void setCoverNote(const QStringList& lines) override { note = lines; }
    void writeNoteFile(const QString& correlation, const QStringList& lines) override {
        QDir().mkpath(UserFolder() + QStringLiteral("temp"));
        writeCoverNote(coverNotePath(correlation), lines);
    }
    QImage renderCoverPage(int kind) override {
        CoverPageData data;
        data.to = toName;
        data.toFax = numberstr;
        data.from = settings.fullname;
        data.fromFax = settings.mynumber;
        data.subject = subject;
        data.company = settings.companyname;
        data.fromEmail = settings.emailstr;
        data.companyLine = settings.companyline;
        data.documentPages = pages;
        data.note = note;
        return RenderCoverPage(kind, data);
    }
    bool convertFaxStream(const QByteArray& source, QByteArray& target) override {
        return ConvertFaxStream(source, target);
    }
    void extractTiffPage(const QString& source, const QString& target, int index) override {
        ExtractTiffPage(source, target, index);
    }
    void saveToAddressBook() override {}
    void saveFaxInfo(const FaxInfo&) override {} // printed by main from the outcome
    void closeDialog() override {}
};

int run(QGuiApplication& app) {
    QCommandLineParser p;
    p.setApplicationDescription(QStringLiteral("Sends a fax image through the fax server."));
    p.addHelpOption();
    const QCommandLineOption plain(QStringLiteral("plain"),
                                   QStringLiteral("Plain TCP (port 8090)."));
    const QCommandLineOption tls(QStringLiteral("tls"), QStringLiteral("TLS (port 8094)."));
    const QCommandLineOption server(QStringLiteral("server"), QStringLiteral("First server."),
                                    QStringLiteral("HOST"));
    const QCommandLineOption server2(QStringLiteral("server2"), QStringLiteral("Second server."),
                                     QStringLiteral("HOST"));
    const QCommandLineOption broadcast(QStringLiteral("broadcast-server"),
                                       QStringLiteral("Server for 11 or more recipients."),
                                       QStringLiteral("HOST"));
    const QCommandLineOption port(QStringLiteral("port"), QStringLiteral("Port (tests only)."),
                                  QStringLiteral("N"));
    const QCommandLineOption user(QStringLiteral("user"), QStringLiteral("User name."),
                                  QStringLiteral("NAME"));
    const QCommandLineOption passwordFile(QStringLiteral("password-file"),
                                          QStringLiteral("File whose first line is the password."),
                                          QStringLiteral("FILE"));
    const QCommandLineOption toName(QStringLiteral("to-name"),
                                    QStringLiteral("Recipient name (To box)."),
                                    QStringLiteral("TEXT"));
    const QCommandLineOption subject(QStringLiteral("subject"), QStringLiteral("Subject."),
                                     QStringLiteral("TEXT"));
    const QCommandLineOption cover(
        QStringLiteral("cover"),
        QStringLiteral("Cover page kind: 0 none, 1 General, 2 Urgent, 3 Confidential."),
        QStringLiteral("KIND"));
    const QCommandLineOption noteFile(QStringLiteral("note-file"),
                                      QStringLiteral("Cover page note lines."),
                                      QStringLiteral("FILE"));
    const QCommandLineOption correlation(QStringLiteral("correlation"),
                                         QStringLiteral("32 hexadecimal digits."),
                                         QStringLiteral("HEX32"));
    const QCommandLineOption recipient(QStringLiteral("recipient"),
                                       QStringLiteral("Recipient entry: number@name."),
                                       QStringLiteral("ENTRY"));
    p.addOptions({plain, tls, server, server2, broadcast, port, user, passwordFile, toName, subject,
                  cover, noteFile, correlation, recipient});
    p.addPositionalArgument(QStringLiteral("IMAGE.tif"), QStringLiteral("The fax image."));
    p.process(app);

    auto usage = [](const QString& text) {
        err(text);
        return 1;
    };
    if (p.positionalArguments().size() != 1)
        return usage(QStringLiteral("exactly one IMAGE.tif is needed"));
    if (p.isSet(plain) && p.isSet(tls))
        return usage(QStringLiteral("--plain and --tls exclude each other"));
    const QStringList recipients = p.values(recipient);
    if (recipients.isEmpty())
        return usage(QStringLiteral("at least one --recipient is needed"));

    CommandLineWorld world;
    world.settings = readFaxSettings();
    const FaxSettings& s = world.settings;

    SendJob job;
    job.recipients = recipients;
    job.subject = p.value(subject);
    job.toText = p.value(toName);
    job.userName = p.isSet(user) ? p.value(user) : s.username;
    job.password = s.passwstr;
    if (p.isSet(passwordFile)) {
        const auto file = readTextFile(p.value(passwordFile), 64 * 1024);
        if (!file)
            return usage(QStringLiteral("cannot read the password file"));
        job.password = file->lines.value(0);
    }
    job.correlation = p.isSet(correlation) ? p.value(correlation).toUpper() : newCorrelation();
    static const QRegularExpression hex32(QStringLiteral("^[0-9A-F]{32}$"));
    if (!hex32.match(job.correlation).hasMatch())
        return usage(QStringLiteral("--correlation needs 32 hexadecimal digits"));
    job.imagePath = p.positionalArguments().front();
    job.serverIp = p.isSet(server) ? p.value(server) : s.serverip;
    job.serverIp2 =
        p.isSet(server2) ? p.value(server2) : (p.isSet(server) ? job.serverIp : s.serverip2);
    job.broadcastIp =
        p.isSet(broadcast) ? p.value(broadcast) : (p.isSet(server) ? job.serverIp : s.broadcastip);
    world.serversFromSettings = !p.isSet(server) && !p.isSet(server2);
    job.useTls = p.isSet(plain) ? false : p.isSet(tls) ? true : s.useSSL;
    if (p.isSet(port)) {
        bool ok = false;
        const uint n = p.value(port).toUInt(&ok);
        if (!ok || n == 0 || n > 65535)
            return usage(QStringLiteral("--port needs a number from 1 to 65535"));
        job.port = static_cast<std::uint16_t>(n);
    }
    if (p.isSet(cover)) {
        bool ok = false;
        job.coverKind = p.value(cover).toInt(&ok);
        if (!ok || job.coverKind < 0)
            return usage(QStringLiteral("--cover needs 0, 1, 2 or 3"));
    }
    if (p.isSet(noteFile)) {
        const auto note = readCoverNote(p.value(noteFile));
        if (!note)
            return usage(QStringLiteral("cannot read the note file"));
        job.coverNote = *note;
    }
    if (job.userName.isEmpty() || job.password.isEmpty())
        return usage(
            QStringLiteral("no user name or password (settings, --user, --password-file)"));

    try {
        job.pageCount = CountTiffPages(job.imagePath);
    } catch (const AppError& e) {
        return usage(e.message());
    }
    world.toName = job.toText;
    world.subject = job.subject;
    world.pages = job.pageCount;
    world.note = job.coverNote;

    const SendOutcome outcome = SendExchange(job).run(world);
    static const char* const names[] = {"accepted", "no connection", "credentials refused",
                                        "error"};
    out(QStringLiteral("outcome: %1").arg(QLatin1String(names[outcome.result])));
    if (outcome.record) {
        const FaxInfo& r = *outcome.record;
        out(QStringLiteral("status: %1").arg(r.status));
        out(QStringLiteral("recip: ") + r.recip);
        out(QStringLiteral("serverip: ") + r.serverip);
        out(QStringLiteral("subject: ") + r.subject);
        out(QStringLiteral("correlation: ") + r.correlation);
        out(QStringLiteral("cptype: %1").arg(r.cptype));
        out(QStringLiteral("ready: %1").arg(outcome.ready ? "yes" : "no"));
        out(QStringLiteral("blocks: %1").arg(outcome.blocksSent));
    }
    switch (outcome.result) {
    case SendOutcome::Accepted:
        return 0;
    case SendOutcome::NoConnection:
        return 2;
    case SendOutcome::NotAuthorized:
        return 3;
    case SendOutcome::Failed:
        break;
    }
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen"); // fonts for the cover page, no window
    QGuiApplication app(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("faxsend"));
    initRoots(QGuiApplication::applicationFilePath());
    try {
        return run(app);
    } catch (const AppError& e) {
        err(e.message());
    } catch (const std::exception& e) {
        err(QString::fromUtf8(e.what()));
    }
    return 1;
}
