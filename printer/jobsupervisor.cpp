/*
 * Supervises a forked print job from its parent process and clears up after it. The child reports
 * its files as text lines through traceJob; superviseChild collects them in a JobTrace while it
 * waits for the child's end or its deadline. removeJobLeftovers then uses that trace, so it
 * belongs after the supervision. It forks a process that drops to the user's rights before it
 * touches the spool folder. What the child wrote is checked when it is taken in, and the names
 * again before something is deleted.
 */
#include "jobsupervisor.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr size_t kMaxTraceLine = 4096;
constexpr int kMaxTreeDepth = 8;
// One count for all trees of a job, passed along by reference, so many small folders cannot add up
// to endless work.
constexpr int kMaxTreeEntries = 100000;
constexpr int kRemoverSeconds = 10;

// Monotonic time, so setting the system clock neither shortens nor stretches a deadline.
double monotonicSeconds() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

bool isPlainName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

// The job ids the spool makes: digits, letters and dashes only.
bool isJobId(const std::string& id) {
    // With neither a dot nor a slash allowed, a name built from an id, such as id + ".tif", cannot
    // lead out of the spool folder.
    if (id.empty() || id.size() > 64)
        return false;
    for (const char c : id)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || c == '-'))
            return false;
    return true;
}

// Reads what the child wrote so far; complete lines go to the trace.
void readTrace(int fd, std::string& pending, JobTrace& trace) {
    char buf[1024];
    // Ends only when read() has nothing to give, so the descriptor must be non-blocking;
    // superviseChild sets that first. A line cut off by a read stays in `pending` for the next
    // call.
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0)
            return; // nothing more for now, or the child closed its end
        pending.append(buf, static_cast<size_t>(n));
        for (size_t end; (end = pending.find('\n')) != std::string::npos;) {
            trace.take(pending.substr(0, end));
            pending.erase(0, end + 1);
        }
        if (pending.size() > kMaxTraceLine)
            pending.clear(); // no line of ours is that long
    }
}

// Removes `name` in the folder `parent`; a folder with what it holds (a link is
// removed itself). Bounded in depth and in entries.
void removeTree(int parent, const char* name, int depth, int& entries) {
    // Unlinking first removes files and links without opening them. EISDIR, or EPERM on other
    // systems, says that the name may be a folder; at depth 0 that folder is left alone.
    if (::unlinkat(parent, name, 0) == 0 || (errno != EISDIR && errno != EPERM) || depth == 0)
        return;
    // O_NOFOLLOW makes the open fail if the folder was swapped for a link after the unlink
    // attempt.
    const int fd = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return;
    // From here `dir` owns `fd`: closedir() closes both, so `fd` serves the recursion only until
    // then.
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return;
    }
    while (const dirent* entry = ::readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
            continue;
        if (++entries > kMaxTreeEntries)
            break;
        removeTree(fd, entry->d_name, depth - 1, entries);
    }
    ::closedir(dir);
    ::unlinkat(parent, name, AT_REMOVEDIR);
}

// A link counts as existing, even a dangling one.
bool existsIn(int dir, const std::string& name) {
    struct stat st {};
    return ::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

// In the remover process, as the user: removes the job's leftovers.
void removeAsUser(const JobTrace& trace, uid_t uid) {
    const int spool = ::open(trace.spool.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat st {};
    // Checked on the open descriptor, which the removals below also use, so replacing the path
    // later changes nothing.
    if (spool < 0 || ::fstat(spool, &st) != 0 || st.st_uid != uid)
        return;
    int entries = 0;
    // Depth 0: the document copy is a file, so a folder of that name is not entered.
    if (trace.document.rfind("document-", 0) == 0 && isPlainName(trace.document))
        removeTree(spool, trace.document.c_str(), 0, entries);
    if (isJobId(trace.jobId)) {
        const std::string id = trace.jobId;
        removeTree(spool, (id + ".tif.part").c_str(), 0, entries);
        // An info file under either name still refers to the image, so the image stays.
        if (!existsIn(spool, id + ".ini") && !existsIn(spool, id + ".taken.ini"))
            removeTree(spool, (id + ".tif").c_str(), 0, entries);
        const std::string work = id + ".work-";
        // closedir() closes the descriptor it was given; the duplicate keeps `spool` open for the
        // removals.
        if (DIR* dir = ::fdopendir(::dup(spool))) {
            // Names are gathered before the first removal, because deleting entries while
            // readdir() runs may upset the listing.
            std::string names;
            while (const dirent* entry = ::readdir(dir))
                if (std::strncmp(entry->d_name, work.c_str(), work.size()) == 0)
                    names += std::string(entry->d_name) + '\n';
            ::closedir(dir);
            for (size_t at = 0, end; (end = names.find('\n', at)) != std::string::npos;
                 at = end + 1)
                removeTree(spool, names.substr(at, end - at).c_str(), kMaxTreeDepth, entries);
        }
    }
    ::close(spool);
}

} // namespace

void JobTrace::take(const std::string& line) {
    // Split at the first space only, so a value may contain spaces: "spool /a b" gives "/a b". A
    // repeated key replaces the earlier value.
    const size_t space = line.find(' ');
    if (space == std::string::npos)
        return;
    const std::string key = line.substr(0, space);
    const std::string value = line.substr(space + 1);
    if (key == "spool" && !value.empty() && value[0] == '/')
        spool = value;
    else if (key == "document" && isPlainName(value))
        document = value;
    else if (key == "job" && isJobId(value))
        jobId = value;
}

void traceJob(int fd, const char* key, const std::string& value) {
    const std::string line = std::string(key) + ' ' + value + '\n';
    if (::write(fd, line.data(), line.size()) < 0) {
        // The parent reads it only to clean up; the job goes on without it.
    }
}

ChildEnd superviseChild(pid_t child, int traceFd, unsigned wallSeconds, unsigned graceSeconds,
                        const std::function<bool()>& stopRequested, JobTrace& trace) {
    ::fcntl(traceFd, F_SETFL, ::fcntl(traceFd, F_GETFL) | O_NONBLOCK);
    std::string pending;
    // With 120 s of wall time and 10 s of grace the kill is due at 130 s. A stop passed on at 50 s
    // brings it forward to 60 s; one at 125 s leaves it at 130 s, as the earlier time wins.
    double killAt = monotonicSeconds() + wallSeconds + graceSeconds;
    bool stopPassedOn = false;
    bool killed = false;
    for (;;) {
        int status = 0;
        // Polls while the child may run; after SIGKILL, which cannot be caught, it blocks until
        // the child is reaped.
        const pid_t ended = ::waitpid(child, &status, killed ? 0 : WNOHANG);
        if (ended == child) {
            // Read once more after the end, since the child may have written its last lines since
            // the previous poll.
            readTrace(traceFd, pending, trace);
            // Tested before the status: once the kill was sent, the end counts as KilledAtBound.
            if (killed)
                return {ChildEnd::How::KilledAtBound, SIGKILL};
            if (WIFSIGNALED(status))
                return {ChildEnd::How::Signalled, WTERMSIG(status)};
            return {ChildEnd::How::Exited, WEXITSTATUS(status)};
        }
        if (ended < 0 && errno != EINTR)
            return {ChildEnd::How::Signalled, 0}; // no child to wait for: never expected
        if (killed)
            continue;
        // Passed on once only; a second pass would send SIGTERM again.
        if (!stopPassedOn && stopRequested && stopRequested()) {
            ::kill(-child, SIGTERM);
            stopPassedOn = true;
            killAt = std::min(killAt, monotonicSeconds() + graceSeconds);
        }
        if (monotonicSeconds() >= killAt) {
            ::kill(-child, SIGKILL); // the whole group: the child and its Ghostscript
            ::kill(child, SIGKILL);
            killed = true;
            continue;
        }
        // Waits for trace lines for up to 200 ms, which also limits how late a stop request or the
        // deadline is noticed.
        pollfd wait{traceFd, POLLIN, 0};
        if (::poll(&wait, 1, 200) > 0)
            readTrace(traceFd, pending, trace);
    }
}

void removeJobLeftovers(const JobTrace& trace, uid_t uid, gid_t gid, const std::string& userName) {
    if (!trace.namesFiles())
        return;
    const pid_t remover = ::fork();
    if (remover < 0)
        return;
    if (remover == 0) {
        // The order matters: groups and gid can only be changed while still root, so setuid comes
        // last. setuid(0) must then fail, which proves that root cannot be regained. A job of uid
        // 0 is refused outright.
        if (::geteuid() == 0 && (uid == 0 || ::initgroups(userName.c_str(), gid) != 0 ||
                                 ::setgid(gid) != 0 || ::setuid(uid) != 0 || ::setuid(0) == 0))
            ::_exit(1);
        // Also covers a caller that is not root: it can clean up only for itself.
        if (::getuid() != uid || ::geteuid() != uid)
            ::_exit(1);
        removeAsUser(trace, uid);
        ::_exit(0);
    }
    const double giveUpAt = monotonicSeconds() + kRemoverSeconds;
    for (;;) {
        int status = 0;
        const pid_t ended = ::waitpid(remover, &status, WNOHANG);
        if (ended == remover || (ended < 0 && errno != EINTR))
            return;
        // A remover stuck on a slow file system is killed and then reaped, so it leaves no zombie.
        if (monotonicSeconds() >= giveUpAt) {
            ::kill(remover, SIGKILL);
            ::waitpid(remover, &status, 0);
            return;
        }
        ::poll(nullptr, 0, 50);
    }
}
