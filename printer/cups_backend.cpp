// The CUPS backend "faxdesk" (device URI faxdesk:/). Installed 0700 and owned
// by root, so that cupsd runs it as root: it opens the job's document, becomes
// the user who printed (groups, group, user; no way back), renders the document
// into that user's private spool folder and hands the job to that user's
// running faxdesk. When none runs, the job waits in the spool folder and faxdesk
// takes it in at its next start. It never starts faxdesk itself: a print
// service has no display, and a faxdesk started from here would block the
// user's own start.
//
// Run by a scheduler that is not root (a private cupsd), it can only deliver to
// its own user and holds every other user's job.
//
//   faxdesk                                         device discovery
//   faxdesk job-id user title copies options [file] one job (else from stdin)

#include "errors.h"
#include "printjob.h"
#include "printspool.h"
#include "singleinstance.h"

#include <QFile>
#include <QGuiApplication>
#include <QTemporaryFile>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// Exit codes a CUPS backend reports (cups/backend.h).
enum BackendStatus { kOk = 0, kFailed = 1, kHold = 3, kCancel = 5 };

constexpr qint64 kMaxDocumentBytes = 1024LL * 1024 * 1024;

void say(const char* level, const std::string& text) {
    std::fprintf(stderr, "%s: %s\n", level, text.c_str());
    std::fflush(stderr);
}

struct Target {
    uid_t uid;
    gid_t gid;
    std::string name;
    std::string home;
};

// Becomes the user of the job when running as root. Returns false (with the
// reason said) when the job cannot be delivered to that user.
bool becomeUser(const Target& t) {
    if (::geteuid() != 0) {
        if (t.uid == ::getuid())
            return true;
        say("ERROR", "the fax backend runs as user " + std::to_string(::getuid()) +
                         " and cannot deliver a job of " + t.name +
                         " (install it owned by root, mode 0700)");
        return false;
    }
    if (t.uid == 0)
        return true;
    if (::initgroups(t.name.c_str(), t.gid) != 0 || ::setgid(t.gid) != 0 || ::setuid(t.uid) != 0) {
        say("ERROR", "cannot become user " + t.name + ": " + std::strerror(errno));
        return false;
    }
    if (::setuid(0) == 0) { // must be impossible now
        say("ERROR", "could not give up root");
        return false;
    }
    return true;
}

// The environment of the user's own programs, as far as the spool folder and
// the single-instance objects need it.
void setUserEnvironment(const Target& t, bool switched) {
    std::string home = t.home;
    // A private scheduler that runs as the user may name another home (tests);
    // never when the backend switched users.
    if (const char* testHome = std::getenv("FAXDESK_BACKEND_HOME");
        !switched && testHome && testHome[0] == '/')
        home = testHome;
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("USER", t.name.c_str(), 1);
    ::setenv("LOGNAME", t.name.c_str(), 1);
    for (const char* v : {"XDG_CACHE_HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "TMPDIR"})
        ::unsetenv(v);
    // The runtime folder of the user's session, where a running faxdesk keeps
    // its hand-off objects (without one, both use a private folder under the
    // HOME set above).
    const char* given = std::getenv("XDG_RUNTIME_DIR");
    if (switched || !given || given[0] != '/') {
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

// Copies the document into the spool folder (Ghostscript needs a file it can
// seek in; the scheduler's file may not be readable by the user).
void copyDocument(int input, QFile& out) {
    char buf[65536];
    qint64 total = 0;
    for (;;) {
        const ssize_t n = ::read(input, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw AppError(u"Cannot read the print job: %1"_s.arg(
                QString::fromLocal8Bit(std::strerror(errno))));
        if (n == 0)
            break;
        total += n;
        if (total > kMaxDocumentBytes)
            throw AppError(u"The print job is larger than 1 GiB: refused"_s);
        if (out.write(buf, n) != n)
            throw AppError(u"Cannot write the print job: %1"_s.arg(out.errorString()));
    }
    if (!out.flush())
        throw AppError(u"Cannot write the print job: %1"_s.arg(out.errorString()));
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

    // The document is opened before giving up root: the user may not read it.
    const int input = argc == 7 ? ::open(argv[6], O_RDONLY | O_CLOEXEC) : ::dup(0);
    if (input < 0) {
        say("ERROR", std::string("cannot open the print job: ") + std::strerror(errno));
        return kFailed;
    }

    const passwd* pw = ::getpwnam(argv[2]);
    if (!pw) {
        say("ERROR", std::string("no user ") + argv[2] + " on this computer: job held");
        return kHold;
    }
    const Target target{pw->pw_uid, pw->pw_gid, pw->pw_name, pw->pw_dir ? pw->pw_dir : ""};
    const bool switched = ::geteuid() == 0 && target.uid != 0;
    if (!becomeUser(target))
        return kHold;
    setUserEnvironment(target, switched);

    char platformSwitch[] = "-platform";
    char offscreen[] = "offscreen";
    char* qtArgv[] = {argv[0], platformSwitch, offscreen, nullptr};
    int qtArgc = 3;
    QGuiApplication app(qtArgc, qtArgv);

    QString spool;
    try {
        spool = openPrintSpool();
    } catch (const AppError& e) {
        say("ERROR", e.message().toStdString() + ": job held");
        return kHold;
    }

    SpooledJob job;
    try {
        QTemporaryFile document(spool + u"/document-XXXXXX"_s);
        if (!document.open())
            throw AppError(u"Cannot create a file in %1: %2"_s.arg(spool, document.errorString()));
        copyDocument(input, document);
        ::close(input);
        RenderOptions options;
        options.paper = paperFromOptions(argv[5]);
        job = spoolPrintJob({document.fileName()}, options);
    } catch (const AppError& e) {
        say("ERROR", e.message().toStdString());
        return kCancel;
    }
    say("DEBUG", "fax job " + job.info.toStdString() + ", " + std::to_string(job.pages) + " pages");

    // The job is safe in the spool folder now, whatever happens to the hand-off.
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
    return kOk;
}
