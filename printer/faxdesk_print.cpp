// faxdesk-print: the printer driver's role as a command. Renders the documents
// into one fax job in the user's private spool folder and starts faxdesk with
// the job's info file, which hands it to the running faxdesk or becomes it.
//
//   faxdesk-print [--paper a4|letter] FILE...
//   faxdesk-print --install-printer | --remove-printer   (as root)

#include "desktopnotifications.h"
#include "errors.h"
#include "printerqueue.h"
#include "printjob.h"

#include <QCommandLineParser>
#include <QEventLoop>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QTimer>

#include <cstdio>
#include <new>
#include <sys/stat.h>
#include <unistd.h>
#include <variant>

using namespace Qt::StringLiterals;

namespace {

// Started by a file manager's "Open With", nobody reads standard error: the
// reason also goes to the desktop's notification service. Its answer is awaited
// a bounded time, so a missing or silent service never holds the command up.
void tellDesktop(const QString& message) {
    if (::isatty(STDERR_FILENO) != 0)
        return;
    DesktopNotifications notifications;
    QEventLoop answered;
    QObject::connect(&notifications, &DesktopNotifications::shown, &answered, &QEventLoop::quit);
    QObject::connect(&notifications, &DesktopNotifications::notShown, &answered, &QEventLoop::quit);
    if (!notifications.show(u"Fax a Document"_s, message, -1, 0))
        return;
    QTimer::singleShot(DesktopNotifications::kDefaultReplyTimeoutMs + 500, &answered,
                       &QEventLoop::quit);
    answered.exec();
}

int fail(const QString& message) {
    std::fprintf(stderr, "faxdesk-print: %s\n", message.toLocal8Bit().constData());
    tellDesktop(message);
    return 1;
}

// The command line: its options and the parser that knows them.
struct CommandLine {
    QCommandLineOption paper{u"paper"_s, u"Paper size: a4 (default) or letter."_s, u"size"_s,
                             u"a4"_s};
    QCommandLineOption maxPages{u"max-pages"_s, u"Refuse jobs of more pages (default 200)."_s,
                                u"n"_s, u"200"_s};
    QCommandLineOption timeLimit{u"time-limit"_s, u"Longest rendering in seconds (default 120)."_s,
                                 u"seconds"_s, u"120"_s};
    QCommandLineOption install{u"install-printer"_s,
                               u"Set up the CUPS printer \"Fax\" (as root)."_s};
    QCommandLineOption remove{u"remove-printer"_s, u"Remove the CUPS printer \"Fax\" (as root)."_s};
    QCommandLineParser parser;

    CommandLine() {
        parser.setApplicationDescription(
            u"Renders documents (PDF, PostScript, UTF-8 text, PNG, JPEG, TIFF) into one fax job "
            "and hands it to faxdesk."_s);
        parser.addHelpOption();
        parser.addOptions({paper, maxPages, timeLimit, install, remove});
        parser.addPositionalArgument(
            u"files"_s, u"Documents to fax (use -- before a name that starts with -)."_s,
            u"FILE..."_s);
    }

    // The rendering options given, or the reason they are wrong.
    std::variant<RenderOptions, QString> renderOptions() const {
        RenderOptions options;
        options.paper = parser.value(paper).toLower();
        if (options.paper != u"a4"_s && options.paper != u"letter"_s)
            return u"Unknown paper size %1 (a4 or letter)"_s.arg(parser.value(paper));
        bool ok = false;
        options.limits.maxPages = parser.value(maxPages).toInt(&ok);
        if (!ok || options.limits.maxPages < 1)
            return u"--max-pages needs a positive number"_s;
        options.limits.timeoutSeconds = parser.value(timeLimit).toInt(&ok);
        if (!ok || options.limits.timeoutSeconds < 1)
            return u"--time-limit needs a positive number of seconds"_s;
        return options;
    }
};

// Renders the documents into one job and starts faxdesk with it.
int printFiles(const QStringList& files, const RenderOptions& options) {
    if (files.isEmpty())
        return fail(u"No document given (faxdesk-print FILE...)"_s);
    // Find faxdesk before rendering, so a missing program costs no work.
    const QString faxdesk = findFaxdesk(QCoreApplication::applicationDirPath());
    if (faxdesk.isEmpty())
        return fail(u"faxdesk not found: no published program location and no faxdesk "
                    "beside faxdesk-print"_s);

    const SpooledJob job = spoolPrintJob(files, options);
    // faxdesk outlives this command: it must not hold its caller's pipes (a
    // print dialog that closes them would kill it with SIGPIPE mid-hand-off).
    QProcess start;
    start.setProgram(faxdesk);
    start.setArguments({job.info});
    start.setStandardInputFile(QProcess::nullDevice());
    start.setStandardOutputFile(QProcess::nullDevice());
    start.setStandardErrorFile(QProcess::nullDevice());
    if (!start.startDetached())
        return fail(u"Cannot start %1; the job waits in %2 until faxdesk starts"_s.arg(
            faxdesk, QFileInfo(job.info).path()));
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    ::umask(077); // the job's files are the user's alone
    // Fonts and PDF pages need a GUI application, never a display: the
    // offscreen platform is given on the command line, not in the environment,
    // so the faxdesk started below does not inherit it.
    // Qt sees no argument of ours: it would take a file named like one of its
    // own switches ("-reverse", "-display") out of the list.
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    char platformSwitch[] = "-platform";
    char offscreen[] = "offscreen";
    char* qtArgv[] = {argv[0], platformSwitch, offscreen, nullptr};
    int qtArgc = 3;
    QGuiApplication app(qtArgc, qtArgv);
    QCoreApplication::setApplicationName(u"faxdesk-print"_s);

    CommandLine command;
    if (!command.parser.parse(arguments))
        return fail(command.parser.errorText());
    if (command.parser.isSet(u"help"_s)) {
        std::fputs(command.parser.helpText().toLocal8Bit().constData(), stdout);
        return 0;
    }

    try {
        if (command.parser.isSet(command.install)) {
            installFaxPrinter(QCoreApplication::applicationDirPath());
            return 0;
        }
        if (command.parser.isSet(command.remove)) {
            removeFaxPrinter();
            return 0;
        }
        const auto options = command.renderOptions();
        if (const auto* wrong = std::get_if<QString>(&options))
            return fail(*wrong);
        return printFiles(command.parser.positionalArguments(), std::get<RenderOptions>(options));
    } catch (const AppError& e) {
        return fail(e.message());
    } catch (const std::bad_alloc&) {
        // Unwinding removed what the job had made.
        return fail(u"Not enough memory to render the documents: nothing of the job is kept"_s);
    } catch (const std::exception& e) {
        return fail(QString::fromLocal8Bit(e.what()));
    }
}
