// Entry point of faxdesk: prepares the process in a fixed order, decides
// between the first instance (which keeps the Fax File Cabinet window) and a
// second one (which hands its command line over and ends at once, without
// ever touching the display), and runs the first instance's message loop.

#include "dialogs.h"
#include "documentjob.h"
#include "errors.h"
#include "errortext.h"
#include "fspath.h"
#include "guard.h"
#include "language.h"
#include "logging.h"
#include "logthread.h"
#include "platform.h"
#include "printspool.h"
#include "queue.h"
#include "roots.h"
#include "scopeexit.h"
#include "serverhooks.h"
#include "singleinstance.h"
#include "startfailure.h"
#include "startup.h"
#include "version.h"

#include <QApplication>
#include <QByteArrayView>
#include <QElapsedTimer>
#include <QStringList>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>

namespace {

const QString kApplicationTitle = QStringLiteral("Fax File Cabinet");

QString executable(char** argv) {
    const auto exe = platform::executablePath();
    if (!exe.empty())
        return fromFsPath(exe);
    return QString::fromLocal8Bit(argv[0]);
}

// The start failed: standard error, and the standard error box wherever a
// user can see one; then the process ends without a window.
int failStart(int& argc, char** argv, const QString& text) {
    reportStartFailure(text, DesktopPresence::current(), [&]() -> std::shared_ptr<void> {
        auto app = std::make_shared<QApplication>(argc, argv);
        QApplication::setApplicationName(kApplicationTitle);
        // The box's own texts (its button) in the user's language; a failure
        // before the roots were computed computes them, which touches no file
        // but path.ini.
        if (ProgramFolder().isEmpty())
            initRoots(executable(argv));
        ApplyLanguage();
        return app;
    });
    return 1;
}

// "--help" or "--version" anywhere on the command line: the text on standard
// output, and the process ends before any start-up step, so no folder, no
// published location and no single-instance object is touched and no running
// instance is handed anything. (A driver info file path never has these names.)
std::optional<int> answerHelpOrVersion(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const QByteArrayView arg(argv[i]);
        if (arg == "--help" || arg == "-h" || arg == "-?") {
            std::printf(
                "usage: faxdesk [INFO-FILE | DOCUMENT ...]\n"
                "\n"
                "faxdesk %s: the Fax File Cabinet and the Send Fax dialog of the online fax\n"
                "service. Each INFO-FILE is the info file of a print job, written by the fax\n"
                "printer driver ([TIFF] File0 names the rendered image); any other file is a\n"
                "DOCUMENT to send, as with \"Send a document...\". When faxdesk runs already,\n"
                "the files are handed to it and this process ends.\n"
                "\n"
                "  --help      this text\n"
                "  --version   the version\n",
                faxdeskVersion().toLatin1().constData());
            return 0;
        }
        if (arg == "--version") {
            std::printf("faxdesk %s\n", faxdeskVersion().toLatin1().constData());
            return 0;
        }
    }
    return std::nullopt;
}

// What the listener takes in goes to the cabinet.
HandOffReceiver cabinetHandOffReceiver(TfrmQueue& queue) {
    return {
        [&queue](const QString& fileName) {
            // A spool job is taken in once, whoever hands it over first. A
            // document (Send to, Open With) takes the road of "Send a
            // document...", one job per path.
            const auto path = claimSpoolJob(fileName);
            if (!path)
                return;
            if (isDocumentToSend(*path))
                queue.sendDocuments({*path});
            else
                queue.ReceivedBIFile(*path);
        },
        [&queue] { queue.RestoreFromHandOff(); },
        [&queue](const QString& text) { Dialogs::showError(&queue, text); },
    };
}

} // namespace

int main(int argc, char** argv) {
    platform::prepareWorkerThreads();
    if (const std::optional<int> code = answerHelpOrVersion(argc, argv))
        return *code;
    // Log lines still queued go out before the program ends, within a bound:
    // a collector that does not answer cannot hold the exit up.
    const auto sendQueuedLog = onScopeExit([] { finishFaxLog(kFaxLogExitWaitMs); });
    QElapsedTimer sinceStart;
    sinceStart.start();

    // Shared server mutexes. They live in
    // the per-user runtime folder on POSIX: an unsafe one ends the start here
    // with the reason, as it does for the single-instance objects.
    try {
        StartServerServices();
    } catch (const std::exception& e) {
        return failStart(argc, argv, errorText(e));
    }
    // The roots: ServerRoot from path.ini; ProgramFolder and UserFolder are
    // computed with it, and the folders below use them.
    const QString exePath = executable(argv);
    initRoots(exePath);
    // Server folders.
    CreateServerFolders(ServerRoot());
    // The shared server configuration record.
    CreateServerConfiguration(ServerRoot());
    // The user folder and its temp folder when the user folder is new.
    CreateUserFolderAtStart(UserFolder());
    // Publish where the program is, at every start (second instances too).
    platform::publishExecutablePath(toFsPath(exePath));

    // Single instance: every argument is a path to hand over.
    QStringList paths;
    for (const auto& path : platform::commandLineArguments(argc, argv))
        paths.append(fromFsPath(path));
    try {
        StartSingleInstance(paths);
    } catch (const std::exception& e) {
        return failStart(argc, argv, errorText(e));
    }
    // A second instance ends here, without a window.
    if (!IsFirstInstance())
        return 0;

    // The first instance: application, title, windows, message loop.
    QApplication app(argc, argv);
    QApplication::setApplicationName(kApplicationTitle);
    QApplication::setQuitOnLastWindowClosed(false);
    // The messages of the start (notices the cabinet posts before it is shown)
    // in the user's language, Qt's own texts too.
    ApplyLanguage();

    TfrmQueue queue;
    qCInfo(lcStartup) << "cabinet window created after" << sinceStart.elapsed() << "ms";
    queue.show();
    queue.offerFirstStartNotice();

    // Print jobs that waited in the spool folder while no faxdesk ran: claimed
    // now, before any hand-off is delivered, and taken in once the loop runs.
    const QStringList waitingJobs = claimWaitingSpoolJobs();
    QTimer::singleShot(0, &queue, [&queue, waitingJobs] {
        for (const QString& job : waitingJobs)
            guarded(&queue, [&] { queue.ReceivedBIFile(job); });
    });

    // Names taken in by the listener go to the cabinet from now on; they are
    // delivered once the message loop runs.
    SetHandOffReceiver(cabinetHandOffReceiver(queue));

    const int code = QApplication::exec();
    ClearHandOffReceiver();
    return code;
}
