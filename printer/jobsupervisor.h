#pragma once
// The CUPS backend's parent. cupsd runs the backend as root; the job itself
// runs in a child that has become the printing user, so that user can signal
// the child (stop it, kill it, crash it) but never this parent, which:
//   - ends the child's process group after the wall time (and the grace time
//     after it) whatever the child does, a stopped child included: cupsd's
//     queue is never held longer than that by one user's job;
//   - turns every end of the child into an exit code that cupsd takes as the
//     end of the job (never a crash of the backend, which under the error
//     policy "stop-printer" would disable the queue for everyone);
//   - removes what a child that could not clean up left in the spool folder,
//     in a process that has become the user (never as root in the user's
//     folder), without following a link.
// Plain POSIX: the parent runs no Qt and holds no document.

#include <functional>
#include <string>
#include <sys/types.h>

// What the child tells the parent about its job, one line each as soon as it
// exists: "spool <folder>", "document <name of the copy>", "job <id>".
struct JobTrace {
    std::string spool;
    std::string document;
    std::string jobId;

    // Takes one line of the child; a line of another form is ignored.
    void take(const std::string& line);
    bool namesFiles() const { return !spool.empty() && (!document.empty() || !jobId.empty()); }
};

// Writes one line of the trace (the child's side); a failure is ignored.
void traceJob(int fd, const char* key, const std::string& value);

struct ChildEnd {
    enum class How {
        Exited,        // `code` is its exit code
        KilledAtBound, // ended by the parent at the wall time (or a cancel's grace time)
        Signalled,     // ended by a signal the parent did not send (a crash); `code` is it
    };
    How how = How::Exited;
    int code = 0;
};

// Waits for `child` (the leader of its own process group), reading its trace
// from `traceFd` (bounded). A stop request (`stopRequested`, cupsd's SIGTERM)
// is passed on to the child as SIGTERM; the child's group is killed
// (SIGKILL, which also ends a stopped process) `wallSeconds + graceSeconds`
// after the start, or `graceSeconds` after a stop was passed on.
ChildEnd superviseChild(pid_t child, int traceFd, unsigned wallSeconds, unsigned graceSeconds,
                        const std::function<bool()>& stopRequested, JobTrace& trace);

// Removes what the traced job left in its spool folder: the document copy,
// the work folders and the partial image, and the image when no info file
// names it. Runs in a process that becomes `uid`/`gid` (with `userName`'s
// groups) when the caller is root, and is waited for at most 10 s. Links are
// removed, never followed; a spool folder that is a link or not the user's is
// left alone.
void removeJobLeftovers(const JobTrace& trace, uid_t uid, gid_t gid, const std::string& userName);
