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
// The job runs in a child process; the parent stays root and bounds it
// (printer/jobsupervisor.h), so the printing user, who can signal the child,
// can neither hold the queue nor make the backend crash.
//
// Only DEBUG lines name the job's user, title or paths: every other line also
// becomes the job's and the printer's state message, which other users see.
//
//   faxdesk                                         device discovery
//   faxdesk job-id user title copies options [file] one job (else from stdin)

#include "errors.h"
#include "jobsupervisor.h"
#include "printaccount.h"
#include "printjob.h"
#include "printspool.h"
#include "singleinstance.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <grp.h>
#include <new>
#include <optional>
#include <pwd.h>
#include <shadow.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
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

// Bounds of the job's process (Ghostscript has its own, render.h). Past the
// wall time or the CPU time it stops the job as if cancelled and cleans up; a
// job process that still runs the grace time later is ended by the parent.
constexpr unsigned kWallSeconds = 300;
constexpr unsigned kGraceSeconds = 10;
constexpr rlim_t kCpuSeconds = 120;
constexpr rlim_t kAddressSpaceBytes = rlim_t(1) * 1024 * 1024 * 1024;

// The wall time: kWallSeconds, or shorter when the scheduler's configuration
// sets FAXDESK_BACKEND_WALL_SECONDS (SetEnv in cupsd.conf; tests). It can only
// shorten the bound, never lengthen it.
unsigned wallSeconds() {
    static const unsigned seconds = [] {
        const char* text = std::getenv("FAXDESK_BACKEND_WALL_SECONDS");
        const long value = text ? std::strtol(text, nullptr, 10) : 0;
        return value > 0 && value < static_cast<long>(kWallSeconds) ? static_cast<unsigned>(value)
                                                                    : kWallSeconds;
    }();
    return seconds;
}

unsigned graceSeconds() {
    return std::min(kGraceSeconds, wallSeconds());
}

// The signal that asked the backend to stop (SIGTERM when cupsd cancels the
// job), 0 while none did.
volatile sig_atomic_t g_stopSignal = 0;

extern "C" void onStopSignal(int signal) {
    if (signal == SIGALRM) {
        if (g_stopSignal == SIGALRM)
            ::_exit(kCancel); // the grace time is over too (the parent cleans up)
        ::alarm(graceSeconds());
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
        return "the job took longer than " + std::to_string(wallSeconds()) + " s";
    case SIGXCPU:
        return "the job took more than " + std::to_string(kCpuSeconds) + " s of CPU time";
    default:
        return "the job was cancelled";
    }
}

// A line for the scheduler. Lines other than DEBUG become state messages that
// every user sees: they never name the job's user, title or paths.
void say(const char* level, const std::string& text) {
    std::fprintf(stderr, "%s: %s\n", level, text.c_str());
    std::fflush(stderr);
}

// The details of a refusal (names, paths), for the scheduler's log only.
void sayDetail(const std::string& text) {
    say("DEBUG", text);
}

// A stop request on these signals: SIGTERM (cupsd cancelling the job), SIGINT,
// and in the job's process SIGALRM and SIGXCPU. No SA_RESTART: reads and waits
// are interrupted, so the job is stopped where it is and cleaned up. False
// when a handler could not be set.
bool catchStopSignals(std::initializer_list<int> stopSignals) {
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    for (const int signal : stopSignals)
        if (::sigaction(signal, &action, nullptr) != 0)
            return false;
    return true;
}

// CPU time, address space and wall time of the job's process, each checked: a
// bound that silently does not apply would be a hole. False (said) when one
// cannot be set.
bool boundThisProcess() {
    const rlimit cpu{kCpuSeconds, kCpuSeconds + 30}; // SIGXCPU, then SIGKILL
    if (::setrlimit(RLIMIT_CPU, &cpu) != 0) {
        say("ERROR", std::string("cannot bound the job's CPU time: ") + std::strerror(errno));
        return false;
    }
#ifndef FAXDESK_BACKEND_SANITIZED // the sanitizer's shadow memory needs terabytes
    const rlimit memory{kAddressSpaceBytes, kAddressSpaceBytes};
    if (::setrlimit(RLIMIT_AS, &memory) != 0) {
        say("ERROR", std::string("cannot bound the job's memory: ") + std::strerror(errno));
        return false;
    }
#endif
    if (!catchStopSignals({SIGTERM, SIGINT, SIGALRM, SIGXCPU})) {
        say("ERROR", std::string("cannot catch the stop signals: ") + std::strerror(errno));
        return false;
    }
    ::alarm(wallSeconds());
    return true;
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
        sayDetail("the fax backend runs as user " + std::to_string(::getuid()) +
                  " and cannot deliver a job of " + t.name);
        say("ERROR", "job held: the fax backend does not run as root and delivers only its own "
                     "user's jobs (install it owned by root, mode 0700)");
        return false;
    }
    if (t.uid == 0) { // refused before; never render as root
        say("ERROR", "the fax backend does not render jobs as root");
        return false;
    }
    if (::initgroups(t.name.c_str(), t.gid) != 0 || ::setgid(t.gid) != 0 || ::setuid(t.uid) != 0) {
        sayDetail("cannot become user " + t.name + ": " + std::strerror(errno));
        say("ERROR", "job held: the fax backend cannot run as the job's user");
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
        sayDetail(std::string("no user ") + userName + " on this computer: job held");
        say("ERROR", "job held: the job's user has no account on this computer");
        return std::nullopt;
    }
    Target target{pw->pw_uid, pw->pw_gid, pw->pw_name, pw->pw_dir ? pw->pw_dir : ""};
    const QString refusal =
        printAccountRefusal(accountOf(*pw), systemUidMin(), ::time(nullptr) / (24 * 60 * 60));
    if (!refusal.isEmpty()) {
        sayDetail("job held: fax jobs go to ordinary users who can log in, and " +
                  refusal.toStdString());
        say("ERROR", "job held: fax jobs go to ordinary users who can log in");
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
        sayDetail(e.message().toStdString() + ": job held");
        say("ERROR", "job held: the user's fax spool folder cannot take the job");
        return {};
    }
}

// Copies the document into the spool folder and renders it into a fax job
// there. Returns kOk with the job, or kCancel with the reason said; nothing of
// a refused, failed or stopped job is kept.
int renderJob(int input, const QString& spool, const char* title, const char* options, int traceFd,
              SpooledJob& job) {
    const QString shownTitle = titleOf(title);
    try {
        QTemporaryFile document(spool + u"/document-XXXXXX"_s);
        if (!document.open())
            throw AppError(u"Cannot create a file in %1: %2"_s.arg(spool, document.errorString()));
        traceJob(traceFd, "document", QFileInfo(document.fileName()).fileName().toStdString());
        copyPdf(input, document, shownTitle);
        ::close(input);
        RenderOptions render;
        render.paper = paperFromOptions(options);
        render.documentNames = {shownTitle};
        render.stopRequested = stopRequested;
        job = spoolPrintJob({document.fileName()}, render, [traceFd](const QString& id) {
            traceJob(traceFd, "job", id.toStdString());
        });
        return kOk;
    } catch (const Stopped&) {
        say("ERROR", stopReason() + ": nothing of it is kept");
    } catch (const std::bad_alloc&) {
        say("ERROR", "the job needs more memory than the fax backend may use: job cancelled, "
                     "nothing of it is kept");
    } catch (const AppError& e) {
        if (stopRequested()) {
            say("ERROR", stopReason() + ": nothing of it is kept");
        } else {
            sayDetail(e.message().toStdString() + ": job cancelled");
            say("ERROR", "the document cannot be faxed: job cancelled, nothing of it is kept");
        }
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
            sayDetail("faxdesk is not running for " + target.name);
            say("INFO", "faxdesk is not running: the fax waits until faxdesk starts");
        }
    } catch (const AppError& e) {
        say("WARNING", e.message().toStdString() + ": the fax waits until faxdesk starts");
    }
}

// Overwrites and removes secrets cupsd may hand a backend (a Basic-auth job's
// password) before anything else runs: no program started later inherits
// them, and the bytes are gone from the environment block as well.
void dropSecretsFromEnvironment() {
    static constexpr const char* kSecrets[] = {"AUTH_PASSWORD"};
    for (const char* name : kSecrets) {
        const size_t length = std::strlen(name);
        for (char** entry = environ; *entry; ++entry)
            if (std::strncmp(*entry, name, length) == 0 && (*entry)[length] == '=')
                std::memset(*entry + length + 1, 0, std::strlen(*entry + length + 1));
        ::unsetenv(name);
    }
}

// The job, in the child process: becomes the user, bounds itself, copies and
// renders the document and hands the job over. Returns the exit code.
int runJobAsUser(int input, const Target& target, bool startedAsRoot, char** argv, int traceFd) {
    if (!becomeUser(target))
        return kHold;
    setUserEnvironment(target, startedAsRoot);
    if (!boundThisProcess())
        return kCancel;

    // No window, no fonts: the backend only copies a PDF and runs Ghostscript.
    int qtArgc = 1;
    char* qtArgv[] = {argv[0], nullptr};
    QCoreApplication app(qtArgc, qtArgv);

    const QString spool = readySpool();
    if (spool.isEmpty())
        return kHold;
    traceJob(traceFd, "spool", spool.toStdString());
    SpooledJob job;
    if (const int status = renderJob(input, spool, argv[3], argv[5], traceFd, job); status != kOk)
        return status;
    sayDetail("fax job " + job.info.toStdString() + ", " + std::to_string(job.pages) + " pages");
    handOff(job, target);
    return kOk;
}

// The parent: starts the job's process and bounds it (jobsupervisor.h).
int superviseJob(int input, const Target& target, bool startedAsRoot, char** argv) {
    if (!catchStopSignals({SIGTERM, SIGINT})) {
        say("ERROR", std::string("cannot catch the stop signals: ") + std::strerror(errno));
        return kFailed;
    }
    int trace[2];
    if (::pipe2(trace, O_CLOEXEC) != 0) {
        say("ERROR", std::string("cannot start the job: ") + std::strerror(errno));
        return kFailed;
    }
    const pid_t child = ::fork();
    if (child < 0) {
        say("ERROR", std::string("cannot start the job: ") + std::strerror(errno));
        return kFailed;
    }
    if (child == 0) {
        ::setpgid(0, 0); // its own group: the parent ends it with its Ghostscript
        ::close(trace[0]);
        const int status = runJobAsUser(input, target, startedAsRoot, argv, trace[1]);
        std::fflush(stderr);
        ::_exit(status);
    }
    ::setpgid(child, child); // also here: whichever runs first
    ::close(trace[1]);
    ::close(input);
    JobTrace traced;
    const ChildEnd end =
        superviseChild(child, trace[0], wallSeconds(), graceSeconds(), stopRequested, traced);
    ::close(trace[0]);
    if (end.how == ChildEnd::How::Exited && end.code == kOk)
        return kOk;
    removeJobLeftovers(traced, target.uid, target.gid, target.name);
    switch (end.how) {
    case ChildEnd::How::Exited:
        return end.code;
    case ChildEnd::How::KilledAtBound:
        say("ERROR",
            (stopRequested() ? std::string("the job was cancelled")
                             : "the job took longer than " + std::to_string(wallSeconds()) + " s") +
                " and was ended: nothing of it is kept");
        return kCancel;
    case ChildEnd::How::Signalled:
        say("ERROR", "the fax backend's job ended abnormally (signal " + std::to_string(end.code) +
                         "): job cancelled, nothing of it is kept");
        return kCancel;
    }
    return kCancel;
}

} // namespace

int main(int argc, char** argv) {
    dropSecretsFromEnvironment();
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

    // Only whom cupsd authenticated is believed: it then names the job's user
    // in AUTH_USERNAME. A job without it (a queue set up by hand without the
    // authenticating policy, where "lp -U" names anyone) or with another user
    // there is held. A backend that is not root delivers to its own user only.
    if (const char* authenticated = std::getenv("AUTH_USERNAME");
        startedAsRoot && (!authenticated || std::strcmp(authenticated, argv[2]) != 0)) {
        sayDetail(std::string("job of ") + argv[2] + " sent by " +
                  (authenticated ? authenticated : "a user cupsd did not authenticate") +
                  ": job held");
        say("ERROR", "job held: the user named in the job is not the user who sent it");
        return kHold;
    }

    // The document is opened before giving up root: the user may not read it.
    const int input = argc == 7 ? ::open(argv[6], O_RDONLY | O_CLOEXEC) : ::dup(0);
    if (input < 0) {
        say("ERROR", std::string("cannot open the print job: ") + std::strerror(errno));
        return kFailed;
    }

    const std::optional<Target> target = jobUser(argv[2]);
    if (!target)
        return kHold;
    return superviseJob(input, *target, startedAsRoot, argv);
}
