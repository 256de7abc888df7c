// The CUPS backend "faxdesk" (device URI faxdesk:/). Installed 0700 and owned
// by root, so that cupsd runs it as root. As root it does two things only:
// opens the job's document and looks up the job's user. It refuses raw jobs,
// and holds jobs of root, of system accounts and of accounts that cannot log
// in. Then it becomes the user who printed (groups, group, user; no way back)
// and, bounded in CPU time, memory and wall time, copies the document (a PDF
// or nothing) into that user's private spool folder, renders the job there and
// hands it to that user's running faxdesk. When none runs, the job waits in
// the spool folder and faxdesk takes it in at its next start. It never starts
// faxdesk itself: a print service has no display, and a faxdesk started from
// here would block the user's own start.
//
// Which user printed comes from cupsd, which authenticates it only when the
// queue's operation policy says so: faxdesk-print --install-printer sets the
// policy "authenticated" (printer/printerqueue.h).
//
// Run by a scheduler that is not root (a private cupsd), it can only deliver to
// its own user and holds every other user's job.
//
//   faxdesk                                         device discovery
//   faxdesk job-id user title copies options [file] one job (else from stdin)

#include "errors.h"
#include "printaccount.h"
#include "printjob.h"
#include "printspool.h"
#include "singleinstance.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryFile>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <grp.h>
#include <optional>
#include <pwd.h>
#include <shadow.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#define FAXDESK_BACKEND_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define FAXDESK_BACKEND_SANITIZED 1
#endif
#endif

using namespace Qt::StringLiterals;

namespace {

// Exit codes a CUPS backend reports (cups/backend.h).
enum BackendStatus { kOk = 0, kFailed = 1, kHold = 3, kCancel = 5 };

constexpr qint64 kMaxDocumentBytes = 1024LL * 1024 * 1024;

// Bounds of the backend process itself (Ghostscript has its own, render.h).
// Past the wall time or the CPU time it stops the job as if cancelled and
// cleans up; a backend that still runs kGraceSeconds later just ends.
constexpr unsigned kWallSeconds = 300;
constexpr unsigned kGraceSeconds = 10;
constexpr rlim_t kCpuSeconds = 120;
constexpr rlim_t kAddressSpaceBytes = rlim_t(1) * 1024 * 1024 * 1024;

// The signal that asked the backend to stop (SIGTERM when cupsd cancels the
// job), 0 while none did.
volatile sig_atomic_t g_stopSignal = 0;

extern "C" void onStopSignal(int signal) {
    if (signal == SIGALRM) {
        if (g_stopSignal == SIGALRM)
            ::_exit(kCancel); // the grace time is over too
        ::alarm(kGraceSeconds);
    }
    if (g_stopSignal == 0)
        g_stopSignal = signal;
}

bool stopRequested() {
    return g_stopSignal != 0;
}

std::string stopReason() {
    switch (g_stopSignal) {
    case SIGALRM:
        return "the job took longer than " + std::to_string(kWallSeconds) + " s";
    case SIGXCPU:
        return "the job took more than " + std::to_string(kCpuSeconds) + " s of CPU time";
    default:
        return "the job was cancelled";
    }
}

void say(const char* level, const std::string& text) {
    std::fprintf(stderr, "%s: %s\n", level, text.c_str());
    std::fflush(stderr);
}

// CPU time, address space and wall time of this process; a stop request on
// SIGTERM (cupsd cancelling the job), SIGALRM and SIGXCPU. Reads and waits are
// interrupted by them, so the job is stopped where it is and cleaned up.
void boundThisProcess() {
    const rlimit cpu{kCpuSeconds, kCpuSeconds + 30}; // SIGXCPU, then SIGKILL
    ::setrlimit(RLIMIT_CPU, &cpu);
#ifndef FAXDESK_BACKEND_SANITIZED // the sanitizer's shadow memory needs terabytes
    const rlimit memory{kAddressSpaceBytes, kAddressSpaceBytes};
    ::setrlimit(RLIMIT_AS, &memory);
#endif
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0; // no SA_RESTART
    for (const int signal : {SIGTERM, SIGINT, SIGALRM, SIGXCPU})
        ::sigaction(signal, &action, nullptr);
    ::alarm(kWallSeconds);
}

struct Target {
    uid_t uid;
    gid_t gid;
    std::string name;
    std::string home;
};

// The facts the delivery rules need, read from the user and shadow databases
// (the shadow entry only as root).
PrintAccount accountOf(const passwd& pw) {
    PrintAccount account;
    account.uid = pw.pw_uid;
    account.name = QString::fromLocal8Bit(pw.pw_name);
    account.shell = QString::fromLocal8Bit(pw.pw_shell ? pw.pw_shell : "");
    if (::geteuid() == 0) {
        if (const spwd* sp = ::getspnam(pw.pw_name)) {
            account.password = QString::fromLocal8Bit(sp->sp_pwdp ? sp->sp_pwdp : "");
            account.expiresOnDay = sp->sp_expire;
        }
    }
    return account;
}

// Becomes the user of the job when running as root; for good, and checked.
// Returns false (with the reason said) when the job cannot be delivered to
// that user.
bool becomeUser(const Target& t) {
    if (::geteuid() != 0) {
        if (t.uid == ::getuid())
            return true;
        say("ERROR", "the fax backend runs as user " + std::to_string(::getuid()) +
                         " and cannot deliver a job of " + t.name +
                         " (install it owned by root, mode 0700)");
        return false;
    }
    if (t.uid == 0) { // refused before; never render as root
        say("ERROR", "the fax backend does not render jobs as root");
        return false;
    }
    if (::initgroups(t.name.c_str(), t.gid) != 0 || ::setgid(t.gid) != 0 || ::setuid(t.uid) != 0) {
        say("ERROR", "cannot become user " + t.name + ": " + std::strerror(errno));
        return false;
    }
    if (::setuid(0) == 0 || ::getuid() != t.uid || ::geteuid() != t.uid || ::getgid() != t.gid ||
        ::getegid() != t.gid) {
        say("ERROR", "could not give up root");
        return false;
    }
    return true;
}

// The environment of the user's own programs, as far as the spool folder and
// the single-instance objects need it. What cupsd set for a backend started as
// root is never used to find the user's folders.
void setUserEnvironment(const Target& t, bool startedAsRoot) {
    std::string home = t.home;
    // A private scheduler that runs as the user may name another home (tests).
    if (const char* testHome = std::getenv("FAXDESK_BACKEND_HOME");
        !startedAsRoot && testHome && testHome[0] == '/')
        home = testHome;
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("USER", t.name.c_str(), 1);
    ::setenv("LOGNAME", t.name.c_str(), 1);
    for (const char* v : {"XDG_CACHE_HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "TMPDIR", "TMP",
                          "TEMP", "FAXDESK_BACKEND_HOME"})
        ::unsetenv(v);
    // The runtime folder of the user's session, where a running faxdesk keeps
    // its hand-off objects (without one, both use a private folder under the
    // HOME set above).
    const char* given = std::getenv("XDG_RUNTIME_DIR");
    if (startedAsRoot || !given || given[0] != '/') {
        const std::string run = "/run/user/" + std::to_string(t.uid);
        struct stat st {};
        if (::lstat(run.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == t.uid &&
            (st.st_mode & 077) == 0)
            ::setenv("XDG_RUNTIME_DIR", run.c_str(), 1);
        else
            ::unsetenv("XDG_RUNTIME_DIR");
    }
    ::umask(077);
}

QString paperFromOptions(const char* options) {
    const QString opts = QString::fromLocal8Bit(options).toLower();
    return opts.contains(u"pagesize=letter"_s) || opts.contains(u"media=letter"_s) ||
                   opts.contains(u"media=na_letter"_s)
               ? u"letter"_s
               : u"a4"_s;
}

// The job's title as messages may show it: one line, not too long.
QString titleOf(const char* title) {
    QString text = QString::fromLocal8Bit(title).left(100);
    for (QChar& c : text)
        if (c.category() == QChar::Other_Control)
            c = u' ';
    text = text.trimmed();
    return text.isEmpty() ? u"the print job"_s : u"\"%1\""_s.arg(text);
}

// Thrown when a stop was requested; the job is cleaned up on the way out.
struct Stopped {};

// Reads the next bytes of the document; 0 at its end.
ssize_t readSome(int input, char* buf, size_t size) {
    for (;;) {
        if (stopRequested())
            throw Stopped{};
        const ssize_t n = ::read(input, buf, size);
        if (n >= 0)
            return n;
        if (errno != EINTR)
            throw AppError(u"Cannot read the print job: %1"_s.arg(
                QString::fromLocal8Bit(std::strerror(errno))));
    }
}

// Copies the document into the spool folder (Ghostscript needs a file it can
// seek in; the scheduler's file may not be readable by the user). The printer
// takes PDF only: a document that does not start with the PDF signature is
// refused before anything of it is written.
void copyPdf(int input, QFile& out, const QString& title) {
    static constexpr char kSignature[] = "%PDF-";
    char buf[65536];
    qint64 head = 0;
    while (head < 5) {
        const ssize_t n = readSome(input, buf + head, sizeof buf - head);
        if (n == 0)
            break;
        head += n;
    }
    if (head < 5 || std::memcmp(buf, kSignature, 5) != 0)
        throw AppError(
            u"%1 is not a PDF document: refused (the fax printer takes PDF only)"_s.arg(title));
    qint64 total = 0;
    for (qint64 n = head; n > 0; n = readSome(input, buf, sizeof buf)) {
        total += n;
        if (total > kMaxDocumentBytes)
            throw AppError(u"The print job is larger than 1 GiB: refused"_s);
        if (out.write(buf, n) != n)
            throw AppError(u"Cannot write the print job: %1"_s.arg(out.errorString()));
    }
    if (!out.flush())
        throw AppError(u"Cannot write the print job: %1"_s.arg(out.errorString()));
}

// The job's user, when the job may go to that user (else the reason is said
// and the job is held): an existing account of an ordinary user who can log in.
std::optional<Target> jobUser(const char* userName) {
    const passwd* pw = ::getpwnam(userName);
    if (!pw) {
        say("ERROR", std::string("no user ") + userName + " on this computer: job held");
        return std::nullopt;
    }
    Target target{pw->pw_uid, pw->pw_gid, pw->pw_name, pw->pw_dir ? pw->pw_dir : ""};
    const QString refusal =
        printAccountRefusal(accountOf(*pw), systemUidMin(), ::time(nullptr) / (24 * 60 * 60));
    if (!refusal.isEmpty()) {
        say("ERROR",
            "job held: fax jobs go to ordinary users who can log in, and " + refusal.toStdString());
        return std::nullopt;
    }
    return target;
}

// The user's spool folder, opened and cleared of an earlier job's leftovers
// with room for a job; empty (with the reason said) when it cannot take one.
QString readySpool() {
    try {
        QString spool = openPrintSpool();
        removeSpoolLeftovers(spool);
        checkSpoolRoom(spool);
        return spool;
    } catch (const AppError& e) {
        say("ERROR", e.message().toStdString() + ": job held");
        return {};
    }
}

// Copies the document into the spool folder and renders it into a fax job
// there. Returns kOk with the job, or kCancel with the reason said; nothing of
// a refused, failed or stopped job is kept.
int renderJob(int input, const QString& spool, const char* title, const char* options,
              SpooledJob& job) {
    const QString shownTitle = titleOf(title);
    try {
        QTemporaryFile document(spool + u"/document-XXXXXX"_s);
        if (!document.open())
            throw AppError(u"Cannot create a file in %1: %2"_s.arg(spool, document.errorString()));
        copyPdf(input, document, shownTitle);
        ::close(input);
        RenderOptions render;
        render.paper = paperFromOptions(options);
        render.documentNames = {shownTitle};
        render.stopRequested = stopRequested;
        job = spoolPrintJob({document.fileName()}, render);
        return kOk;
    } catch (const Stopped&) {
        say("ERROR", stopReason() + ": nothing of it is kept");
    } catch (const AppError& e) {
        if (stopRequested())
            say("ERROR", stopReason() + ": nothing of it is kept");
        else
            say("ERROR", e.message().toStdString() + ": job cancelled");
    }
    return kCancel;
}

// Hands the job to the user's running faxdesk; without one it waits in the
// spool folder. The job is safe there whatever happens to the hand-off.
void handOff(const SpooledJob& job, const Target& target) {
    try {
        if (ForwardToRunningInstance({job.info})) {
            say("INFO", "Handed to faxdesk (" + std::to_string(job.pages) + " pages)");
        } else {
            say("INFO", "faxdesk is not running for " + target.name +
                            ": the fax waits until faxdesk starts");
        }
    } catch (const AppError& e) {
        say("WARNING", e.message().toStdString() + ": the fax waits until faxdesk starts");
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 1) {
        std::puts("direct faxdesk:/ \"Unknown\" \"faxdesk virtual fax printer\"");
        return kOk;
    }
    if (argc < 6 || argc > 7) {
        std::fprintf(stderr, "Usage: %s job-id user title copies options [file]\n", argv[0]);
        return kFailed;
    }
    const bool startedAsRoot = ::geteuid() == 0;

    // A raw job skips the conversion to PDF: whatever it is, it is not ours to render.
    if (const char* type = std::getenv("CONTENT_TYPE");
        type && std::strcmp(type, "application/vnd.cups-raw") == 0) {
        say("ERROR", "raw print jobs are refused: the fax printer takes PDF only; job cancelled");
        return kCancel;
    }

    // The document is opened before giving up root: the user may not read it.
    const int input = argc == 7 ? ::open(argv[6], O_RDONLY | O_CLOEXEC) : ::dup(0);
    if (input < 0) {
        say("ERROR", std::string("cannot open the print job: ") + std::strerror(errno));
        return kFailed;
    }

    const std::optional<Target> target = jobUser(argv[2]);
    if (!target || !becomeUser(*target))
        return kHold;
    setUserEnvironment(*target, startedAsRoot);
    boundThisProcess();

    // No window, no fonts: the backend only copies a PDF and runs Ghostscript.
    int qtArgc = 1;
    char* qtArgv[] = {argv[0], nullptr};
    QCoreApplication app(qtArgc, qtArgv);

    const QString spool = readySpool();
    if (spool.isEmpty())
        return kHold;
    SpooledJob job;
    if (const int status = renderJob(input, spool, argv[3], argv[5], job); status != kOk)
        return status;
    say("DEBUG", "fax job " + job.info.toStdString() + ", " + std::to_string(job.pages) + " pages");
    handOff(job, *target);
    return kOk;
}
