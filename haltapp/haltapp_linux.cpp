// haltapp on Linux: ends the last running process whose executable's base name
// contains the pattern (default "faxdesk").
//
// The processes are the numeric entries of /proc, in the order the kernel lists
// them. A process's name is the base name of its "exe" link; "unknown" when the
// link cannot be read (another user's process, a kernel thread, a zombie, or a
// process that ended between the listing and the look-up).
//
// Each process is opened as a pidfd before its name is read and the pidfd of
// the last match is kept, so the signal reaches exactly the process whose name
// matched even if its identifier has been reused in the meantime. The process
// is ended at once with SIGKILL: it is not asked to close.

#include "matching.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <string>
#include <string_view>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr std::string_view kDefaultPattern = "faxdesk";
constexpr std::string_view kUnknownName = "unknown";

// Every process identifier in /proc, in listing order; empty when /proc cannot
// be read.
std::vector<pid_t> listProcesses() {
    std::vector<pid_t> pids;
    DIR* dir = ::opendir("/proc");
    if (!dir)
        return pids;
    while (const dirent* entry = ::readdir(dir)) {
        const char* name = entry->d_name;
        if (*name < '1' || *name > '9')
            continue;
        long value = 0;
        bool numeric = true;
        for (const char* p = name; *p; ++p) {
            if (*p < '0' || *p > '9' || value > 0x7FFFFFFF / 10) {
                numeric = false;
                break;
            }
            value = value * 10 + (*p - '0');
        }
        if (numeric && value <= 0x7FFFFFFF)
            pids.push_back(static_cast<pid_t>(value));
    }
    ::closedir(dir);
    return pids;
}

// Base name of the process's executable, or "unknown".
std::string moduleName(pid_t pid) {
    const std::string link = "/proc/" + std::to_string(pid) + "/exe";
    std::string target(4096, '\0');
    const ssize_t n = ::readlink(link.c_str(), target.data(), target.size());
    if (n <= 0 || static_cast<size_t>(n) >= target.size())
        return std::string(kUnknownName);
    target.resize(static_cast<size_t>(n));
    const auto slash = target.rfind('/');
    return slash == std::string::npos ? target : target.substr(slash + 1);
}

int openProcess(pid_t pid) {
#ifdef SYS_pidfd_open
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
    (void)pid;
    errno = ENOSYS;
    return -1;
#endif
}

bool signalProcess(int pidfd) {
#ifdef SYS_pidfd_send_signal
    return ::syscall(SYS_pidfd_send_signal, pidfd, SIGKILL, nullptr, 0) == 0;
#else
    (void)pidfd;
    errno = ENOSYS;
    return false;
#endif
}

} // namespace

int main(int argc, char** argv) {
    std::fputs("Please wait...\n", stdout);
    std::fflush(stdout);

    const std::string_view argument = argc > 1 ? std::string_view(argv[1]) : std::string_view();
    const std::string pattern =
        haltapp::lowerAsciiLetters(argument.empty() ? kDefaultPattern : argument);

    pid_t found = 0;
    int foundFd = -1;
    bool pidfdsWork = true;
    for (const pid_t pid : listProcesses()) {
        int fd = -1;
        if (pidfdsWork) {
            fd = openProcess(pid);
            if (fd < 0 && (errno == ENOSYS || errno == EPERM))
                pidfdsWork = false;
        }
        // A process that is already gone has no readable name either.
        const std::string name = moduleName(pid);
        if (haltapp::nameMatches<char>(name, pattern)) {
            if (foundFd >= 0)
                ::close(foundFd);
            found = pid;
            foundFd = fd;
        } else if (fd >= 0) {
            ::close(fd);
        }
    }

    // Selecting itself ends the tool, as terminating itself would, with exit
    // code 0.
    if (found != 0 && found != ::getpid()) {
        if (foundFd >= 0) {
            if (!signalProcess(foundFd) && errno == ENOSYS)
                ::kill(found, SIGKILL);
        } else if (!pidfdsWork) {
            // No pidfds here (an old kernel, or a filter refusing them):
            // signal by identifier.
            ::kill(found, SIGKILL);
        }
        // Otherwise the matching process ended before it could be opened.
    }
    return 0;
}
