// faxsend: the send exchange from the command line, for scripting and tests.
// Run "faxsend --help" for the options and the exit codes.
//
// Defaults come from the settings files (servers, TLS, user name, protected
// password). The image is first converted to fax form as the print-job intake
// converts it, so the server receives what the program would send. Prints the
// status lines and the outcome with the values that would be recorded; never
// prints the password. It does not write the cabinet.

#include "correlation.h"
#include "covernote.h"
#include "errors.h"
#include "errortext.h"
#include "imaging/faxconvert.h"
#include "inilang.h"
#include "platform.h"
#include "recipients.h"
#include "roots.h"
#include "sendexchange.h"
#include "settings.h"
#include "textfile.h"
#include "version.h"

#include <QCommandLineParser>
#include <QDir>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QTemporaryDir>

#include <cstdio>

namespace {

// Exit codes: the outcomes of the exchange, then sysexits.h's EX_USAGE.
enum Exit {
    // Also the result of --help and --version. These numbers are repeated in kExitTable, so change
    // both together.
    ExitAccepted = 0,
    ExitFailed = 1,
    ExitNoConnection = 2,
    ExitRefused = 3,
    ExitUsage = 64,
};

const char* const kExitTable =
    "\n"
    "Exit status:\n"
    "   0  accepted (status 1888 or 7373; see \"uploaded\")\n"
    "   1  the exchange failed, or the image cannot be read or converted\n"
    "   2  no connection to any server (status 555)\n"
    "   3  credentials refused (status 9999)\n"
    "  64  usage error\n";

// Flushed line by line, so a script reading through a pipe sees the status lines while the
// exchange is still running.
void out(const QString& text) {
    std::fputs(text.toLocal8Bit().constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void err(const QString& text) {
    QString t = text;
    // Message texts may carry Windows line ends; on standard error they become plain newlines.
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    std::fputs((u"faxsend: " + t).toLocal8Bit().constData(), stderr);
    std::fputc('\n', stderr);
}

// The exchange's view of its surroundings, here without a window. Status lines go to standard
// output and errors to standard error or boxText, while the calls that would change a dialog or
// the stored records do nothing.
class CommandLineWorld : public SendWorld {
public:
    // Filled by run before jobFromCommandLine, which takes its defaults from here.
    FaxSettings settings;
    // Cleared by jobFromCommandLine when --server or --server2 is given; it decides whether
    // writeFailoverServers below may touch the settings.
    bool serversFromSettings = true;
    // Holds the latest text only; a second message replaces the first.
    QString boxText;

    void addStatusLine(const QString& text) override { out(text); }
    void setSendButtonsEnabled(bool) override {}
    QString translatedMessage(const QString& defaultText, const QString& key) override {
        return TranslatedMessage(defaultText, key);
    }
    // The box's text; main prints it, or for a failed connection the cause instead
    // of the box's general advice.
    void showErrorMessage(const QString& text) override { boxText = text; }
    void showUnhandledError(const QString& text) override { err(text); }
    void writeFailoverServers(const QString& serverIp, const QString& serverIp2) override {
        // Servers named on the command line are not written into the settings.
        if (serversFromSettings)
            ::writeFailoverServers(serverIp, serverIp2);
    }
    void setNumberStr(const QString&) override {}
    void setCoverNote(const QStringList&) override {}
    void extractTiffPage(const QString& source, const QString& target, int index) override {
        ExtractTiffPage(source, target, index);
    }
    void saveToAddressBook() override {}
    void saveFaxInfo(const FaxInfo&) override {} // printed by main from the outcome
    void closeDialog() override {}
};

// The command line is wrong: one line on standard error, exit 64.
struct UsageError {
    // The type does not derive from std::exception, so the handler in main would not catch it.
    // Code that throws it has to run inside the matching try block in run.
    QString text;
};

// A recipient entry as the program makes them: digits (spaces allowed), "@",
// then the name.
bool isRecipientEntry(const QString& entry) {
    if (!entry.contains(u'@'))
        return false;
    const QString number = getEntryNumber(entry);
    // The empty test is needed because all_of is true for an empty range. Comparing with '0' to
    // '9' admits ASCII digits only, where QChar::isDigit would also take digits of other scripts.
    return !number.isEmpty() && std::all_of(number.begin(), number.end(),
                                            [](QChar c) { return c >= u'0' && c <= u'9'; });
}

// The same objects are registered with the parser and used to query it, so an option name is spelt
// in one place. None has a default value: an option that was not given yields an empty string.
struct Options {
    QCommandLineOption plain{QStringLiteral("plain"), QStringLiteral("Plain TCP (port 8090).")};
    QCommandLineOption tls{QStringLiteral("tls"), QStringLiteral("TLS (port 8094).")};
    QCommandLineOption server{QStringLiteral("server"), QStringLiteral("First server."),
                              QStringLiteral("HOST")};
    QCommandLineOption server2{QStringLiteral("server2"), QStringLiteral("Second server."),
                               QStringLiteral("HOST")};
    QCommandLineOption broadcast{QStringLiteral("broadcast-server"),
                                 QStringLiteral("Server for 11 or more recipients."),
                                 QStringLiteral("HOST")};
    QCommandLineOption port{QStringLiteral("port"), QStringLiteral("Port (tests only)."),
                            QStringLiteral("N")};
    QCommandLineOption user{QStringLiteral("user"), QStringLiteral("User name."),
                            QStringLiteral("NAME")};
    QCommandLineOption passwordFile{QStringLiteral("password-file"),
                                    QStringLiteral("File whose first line is the password."),
                                    QStringLiteral("FILE")};
    QCommandLineOption toName{QStringLiteral("to-name"), QStringLiteral("Recipient name (To box)."),
                              QStringLiteral("TEXT")};
    QCommandLineOption subject{QStringLiteral("subject"), QStringLiteral("Subject."),
                               QStringLiteral("TEXT")};
    QCommandLineOption cover{
        QStringLiteral("cover"),
        QStringLiteral("Cover page: 0 none, 1 General, 2 Urgent, 3 Confidential."),
        QStringLiteral("KIND")};
    QCommandLineOption noteFile{QStringLiteral("note-file"),
                                QStringLiteral("Cover page note lines."), QStringLiteral("FILE")};
    QCommandLineOption correlation{QStringLiteral("correlation"),
                                   QStringLiteral("32 hexadecimal digits."),
                                   QStringLiteral("HEX32")};
    QCommandLineOption recipient{QStringLiteral("recipient"),
                                 QStringLiteral("Recipient entry: number@name (repeatable)."),
                                 QStringLiteral("ENTRY")};
};

// Builds the job from the command line and the settings. Throws UsageError.
SendJob jobFromCommandLine(const QCommandLineParser& p, const Options& o, CommandLineWorld& world) {
    // The checks throw at the first problem, so one message is printed even when several options
    // are wrong.
    if (p.positionalArguments().size() != 1)
        throw UsageError{QStringLiteral("exactly one IMAGE is needed")};
    if (p.isSet(o.plain) && p.isSet(o.tls))
        throw UsageError{QStringLiteral("--plain and --tls exclude each other")};
    // Collects the repeated option in the order given on the command line.
    const QStringList recipients = p.values(o.recipient);
    if (recipients.isEmpty())
        throw UsageError{QStringLiteral("at least one --recipient is needed")};
    for (const QString& r : recipients)
        if (!isRecipientEntry(r))
            throw UsageError{QStringLiteral("--recipient needs number@name, not \"%1\"").arg(r)};

    const FaxSettings& s = world.settings;
    SendJob job;
    job.recipients = recipients;
    job.subject = p.value(o.subject);
    job.toText = p.value(o.toName);
    // Tests whether the option is present, not whether it has text. An explicit empty --user
    // therefore does not fall back to the settings and is refused by the check at the end.
    job.userName = p.isSet(o.user) ? p.value(o.user) : s.user.username;
    job.password = s.user.password;
    // The file replaces the password from the settings. An empty file gives an empty first line
    // through value(0), which the last check then refuses, rather than going back to the stored
    // password.
    if (p.isSet(o.passwordFile)) {
        const auto file = readTextFile(p.value(o.passwordFile), 64 * 1024);
        if (!file)
            throw UsageError{QStringLiteral("cannot read the password file")};
        job.password = file->lines.value(0);
    }
    // Upper-cased before the check, so lower-case hexadecimal digits are accepted and the job
    // carries one form.
    job.correlation = p.isSet(o.correlation) ? p.value(o.correlation).toUpper() : newCorrelation();
    if (!isValidCorrelation(job.correlation))
        throw UsageError{QStringLiteral("--correlation needs 32 hexadecimal digits")};
    job.imagePath = p.positionalArguments().front();
    job.serverIp = p.isSet(o.server) ? p.value(o.server) : s.serverip;
    // With --server alone, the second and the broadcast server become that same host, so a test
    // against one host does not reach a server from the settings. With --server2 alone, the first
    // and the broadcast server still come from the settings.
    job.serverIp2 =
        p.isSet(o.server2) ? p.value(o.server2) : (p.isSet(o.server) ? job.serverIp : s.serverip2);
    job.broadcastIp = p.isSet(o.broadcast) ? p.value(o.broadcast)
                                           : (p.isSet(o.server) ? job.serverIp : s.broadcastip);
    world.serversFromSettings = !p.isSet(o.server) && !p.isSet(o.server2);
    // Both options together were refused above, so their order here does not matter. With neither,
    // the settings decide.
    job.useTls = p.isSet(o.plain) ? false : p.isSet(o.tls) ? true : s.useSSL;
    if (p.isSet(o.port)) {
        bool ok = false;
        const uint n = p.value(o.port).toUInt(&ok);
        // The range is checked before the cast to 16 bits, which would otherwise turn 70000 into
        // 4464. Text such as "80x" or "-1" already fails in toUInt. Without --port the job keeps
        // its own default.
        if (!ok || n == 0 || n > 65535)
            throw UsageError{QStringLiteral("--port needs a number from 1 to 65535")};
        job.port = static_cast<std::uint16_t>(n);
    }
    if (p.isSet(o.cover)) {
        bool ok = false;
        job.cover.kind = p.value(o.cover).toInt(&ok);
        // Zero means no cover page and is let through separately; other numbers have to pass
        // isCoverKind. The ok flag is needed because toInt returns 0 for text that is not a
        // number, which would look like "none".
        if (!ok || (job.cover.kind != 0 && !isCoverKind(job.cover.kind)))
            throw UsageError{QStringLiteral("--cover needs 0, 1, 2 or 3")};
    }
    if (p.isSet(o.noteFile)) {
        const auto note = readCoverNote(p.value(o.noteFile));
        if (!note)
            throw UsageError{QStringLiteral("cannot read the note file")};
        job.cover.note = *note;
    }
    job.sender = senderOf(s);
    // Comes last because either value may come from the settings or from an option, and it is the
    // final result that must not be empty.
    if (job.userName.isEmpty() || job.password.isEmpty())
        throw UsageError{
            QStringLiteral("no user name or password (settings, --user, --password-file)")};
    return job;
}

void printOutcome(const SendOutcome& outcome, const QString& boxText) {
    // Indexed by the value of outcome.result, so the order has to follow the enumerators of
    // SendOutcome. A new enumerator needs an entry here too.
    static const char* const names[] = {"accepted", "no connection", "credentials refused",
                                        "error"};
    out(QStringLiteral("outcome: %1").arg(QLatin1String(names[outcome.result])));
    // Without a record there are no values to show, and the outcome line stands alone on standard
    // output.
    if (outcome.record) {
        const FaxInfo& r = *outcome.record;
        out(QStringLiteral("status: %1").arg(r.status));
        out(QStringLiteral("recip: ") + r.recip);
        out(QStringLiteral("serverip: ") + r.serverip);
        out(QStringLiteral("subject: ") + r.subject);
        out(QStringLiteral("correlation: ") + r.correlation);
        out(QStringLiteral("cptype: %1").arg(r.cptype));
        out(QStringLiteral("ready: %1").arg(QLatin1String(outcome.ready ? "yes" : "no")));
        out(QStringLiteral("blocks: %1").arg(outcome.blocksSent));
    }
    if (outcome.result == SendOutcome::Accepted) {
        out(QStringLiteral("uploaded: %1").arg(QLatin1String(outcome.ready ? "yes" : "no")));
        // Accepted does not by itself mean that a page went over: when the server did not answer
        // READY, this is reported on standard error while the exit code stays 0. Scripts that care
        // have to read the "uploaded" line.
        if (!outcome.ready)
            err(QStringLiteral("no page was uploaded: the server answered \"%1\" instead of READY")
                    .arg(outcome.notReadyReply));
    }
    // A failed connection prints its cause; refused credentials print the text that the exchange
    // passed to showErrorMessage.
    if (outcome.result == SendOutcome::NoConnection)
        err(QStringLiteral("cannot connect: ") + outcome.connectError);
    else if (outcome.result == SendOutcome::NotAuthorized)
        err(boxText);
}

// Runs the steps in a fixed order: parse, read settings, build the job, convert the image, count
// its pages, then send. A failure before the last step returns without contacting a server.
int run(QGuiApplication& app) {
    QCommandLineParser p;
    p.setApplicationDescription(
        QStringLiteral("Sends a fax image through the fax server. The image (any format the "
                       "program reads) is converted to fax form first."));
    // Declared by hand instead of with addHelpOption, so that the exit table can be added to the
    // help text.
    const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Shows this help and the exit codes."));
    const QCommandLineOption version(QStringLiteral("version"),
                                     QStringLiteral("Shows the version."));
    const Options o;
    p.addOptions({help, version, o.plain, o.tls, o.server, o.server2, o.broadcast, o.port, o.user,
                  o.passwordFile, o.toName, o.subject, o.cover, o.noteFile, o.correlation,
                  o.recipient});
    p.addPositionalArgument(QStringLiteral("IMAGE"), QStringLiteral("The fax image."));
    // parse returns false on an error, whereas process would print and end the program itself with
    // its own exit code instead of 64.
    if (!p.parse(app.arguments())) {
        err(p.errorText() + QStringLiteral(" (faxsend --help)"));
        return ExitUsage;
    }
    // Answered before the job is built, so --help and --version work without an IMAGE or a
    // recipient.
    if (p.isSet(help)) {
        std::fputs((p.helpText() + QLatin1String(kExitTable)).toLocal8Bit().constData(), stdout);
        return ExitAccepted;
    }
    if (p.isSet(version)) {
        out(QStringLiteral("faxsend ") + faxdeskVersion());
        return ExitAccepted;
    }

    CommandLineWorld world;
    world.settings = readFaxSettings();
    SendJob job;
    try {
        job = jobFromCommandLine(p, o, world);
    } catch (const UsageError& e) {
        err(e.text + QStringLiteral(" (faxsend --help)"));
        return ExitUsage;
    } catch (const AppError& e) { // a file named on the command line, too large to read
        err(e.message());
        return ExitUsage;
    }

    // The image in fax form, as the intake converts a print job.
    QTemporaryDir work;
    // The folder is removed when work goes out of scope at the end of run, so the converted image
    // exists for as long as the exchange needs it.
    if (!work.isValid()) {
        err(QStringLiteral("cannot create a temporary folder: ") + work.errorString());
        return ExitFailed;
    }
    const QString faxImage = work.filePath(QStringLiteral("fax.tif"));
    try {
        // Up to here imagePath is the user's file, which is just read. It is pointed at the
        // converted copy afterwards, so the page count and the exchange both work on that copy.
        convertToFaxFile(job.imagePath, faxImage);
    } catch (const AppError& e) {
        err(QStringLiteral("cannot convert the image to fax form: ") + e.message());
        return ExitFailed;
    }
    job.imagePath = faxImage;
    try {
        job.pageCount = CountTiffPages(job.imagePath);
    } catch (const AppError& e) {
        err(e.message());
        return ExitFailed;
    }
    // The exchange calls back into world while it runs, so boxText is complete when printOutcome
    // reads it.
    const SendOutcome outcome = SendExchange(job).run(world);
    printOutcome(outcome, world.boxText);
    switch (outcome.result) {
    case SendOutcome::Accepted:
        return ExitAccepted;
    case SendOutcome::NoConnection:
        return ExitNoConnection;
    case SendOutcome::NotAuthorized:
        return ExitRefused;
    // Leaves the switch for the return below, which gives 1 for this and for any value not listed.
    case SendOutcome::Failed:
        break;
    }
    return ExitFailed;
}

} // namespace

int main(int argc, char** argv) {
    platform::prepareWorkerThreads();
    // Has to come before the application object, whose constructor chooses the platform plugin. A
    // value set by the user is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen"); // fonts for the cover page, no window
    QGuiApplication app(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("faxsend"));
    // The tool prints every failure once, as its own error line; the
    // program's log lines follow only when QT_LOGGING_RULES asks for them.
    if (qEnvironmentVariableIsEmpty("QT_LOGGING_RULES"))
        QLoggingCategory::setFilterRules(QStringLiteral("faxdesk.*.warning=false"));
    // Placed after the application object because applicationFilePath needs it, and before run
    // reads the settings.
    initRoots(QGuiApplication::applicationFilePath());
    // Last stop for exceptions that run does not handle itself. They are printed as one error and
    // the program ends with ExitFailed.
    try {
        return run(app);
    } catch (const std::exception& e) {
        err(errorText(e));
    }
    return ExitFailed;
}
