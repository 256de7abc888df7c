// Runs one haltapp scenario in a private process namespace, so that haltapp
// sees only the processes of this scenario and can end nothing else on the
// machine, whatever pattern it is given.
//
//   haltapp_sandbox <haltapp> <dummy> [name ...] -- [haltapp argument ...]
//
// Copies <dummy> under each name into a temporary folder, enters a new PID and
// mount namespace (with a user namespace when not root), mounts a fresh /proc,
// starts the copies in the order given (so they are listed in that order; the
// name "@zombie" stands for an exited, unreaped child, whose name cannot be read), runs
// haltapp with the arguments and reports on standard output:
//
//   output=<haltapp's standard output, hex>
//   status=exit <code> | signal <number> | timeout
//   ended=<names of the copies that haltapp killed, comma separated>
//
// Every copy still running afterwards is ended by the sandbox; when the
// namespace's first process exits, the kernel ends anything left in it.
// Exit code 77 with a line "sandbox-unavailable: <reason>" when the system
// refuses the namespaces.

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <sched.h>
#include <spawn.h>
#include <string>
#include <string_view>
#include <sys/mount.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using SteadyClock = std::chrono::steady_clock;

constexpr int kUnavailable = 77;
// In the name list: a child that has exited and is left unreaped.
constexpr std::string_view kZombie = "@zombie";
constexpr auto kHaltappLimit = std::chrono::seconds(20);
constexpr auto kScenarioLimit = std::chrono::seconds(40);

[[noreturn]] void unavailable(const std::string& what) {
    std::printf("sandbox-unavailable: %s: %s\n", what.c_str(), std::strerror(errno));
    std::fflush(stdout);
    std::_Exit(kUnavailable);
}

bool writeText(const char* path, const std::string& text) {
    std::ofstream out(path);
    out << text;
    out.flush();
    return static_cast<bool>(out);
}

void enterNamespaces() {
    if (::geteuid() == 0 && ::unshare(CLONE_NEWPID | CLONE_NEWNS) == 0)
        return;
    const uid_t uid = ::geteuid();
    const gid_t gid = ::getegid();
    if (::unshare(CLONE_NEWUSER | CLONE_NEWPID | CLONE_NEWNS) != 0)
        unavailable("unshare");
    if (!writeText("/proc/self/setgroups", "deny") ||
        !writeText("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
        !writeText("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1"))
        unavailable("user namespace mapping");
}

pid_t spawn(const std::vector<std::string>& args, const posix_spawn_file_actions_t* actions) {
    std::vector<char*> argv;
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    // glibc's posix_spawn returns once the child has run exec, so the copy is
    // listed under its own name from here on.
    if (::posix_spawn(&pid, argv[0], actions, nullptr, argv.data(), environ) != 0)
        return -1;
    return pid;
}

// Waits for a child at most `limit`; true with its status, false on time-out.
bool waitFor(pid_t pid, int& status, SteadyClock::duration limit) {
    const auto deadline = SteadyClock::now() + limit;
    for (;;) {
        const pid_t r = ::waitpid(pid, &status, WNOHANG);
        if (r == pid)
            return true;
        if (r < 0 || SteadyClock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

std::string hex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (const unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// The scenario, run as the first process of the new namespace.
int runScenario(const fs::path& folder, const std::string& haltapp,
                const std::vector<std::string>& names,
                const std::vector<std::string>& haltappArgs) {
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        unavailable("private mounts");
    if (::mount("proc", "/proc", "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr) != 0)
        unavailable("mount /proc");

    std::vector<pid_t> dummies;
    for (const auto& name : names) {
        if (name == kZombie) {
            // A process that has exited but is not reaped yet: its name cannot
            // be read.
            const pid_t pid = ::fork();
            if (pid == 0)
                std::_Exit(0);
            siginfo_t info{};
            if (pid < 0 || ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) != 0) {
                std::printf("error=cannot make a zombie\n");
                return 1;
            }
            dummies.push_back(pid);
            continue;
        }
        const pid_t pid = spawn({(folder / name).string(), "30"}, nullptr);
        if (pid < 0) {
            std::printf("error=cannot start %s\n", name.c_str());
            return 1;
        }
        dummies.push_back(pid);
    }

    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        return 1;
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    ::posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    ::posix_spawn_file_actions_addclose(&actions, pipeFds[1]);
    std::vector<std::string> args{haltapp};
    args.insert(args.end(), haltappArgs.begin(), haltappArgs.end());
    const pid_t tool = spawn(args, &actions);
    ::posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    if (tool < 0) {
        std::printf("error=cannot start haltapp\n");
        return 1;
    }

    // Everything haltapp writes, until it closes its output or the limit passes.
    std::string output;
    const auto deadline = SteadyClock::now() + kHaltappLimit;
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now());
        if (left.count() <= 0)
            break;
        pollfd p{pipeFds[0], POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0)
            break;
        char buffer[512];
        const ssize_t n = ::read(pipeFds[0], buffer, sizeof buffer);
        if (n <= 0)
            break;
        output.append(buffer, static_cast<size_t>(n));
    }
    ::close(pipeFds[0]);

    int status = 0;
    std::string statusText;
    if (!waitFor(tool, status,
                 std::max(SteadyClock::duration::zero(), deadline - SteadyClock::now()) +
                     std::chrono::milliseconds(100))) {
        ::kill(tool, SIGKILL);
        statusText = "timeout";
    } else if (WIFEXITED(status)) {
        statusText = "exit " + std::to_string(WEXITSTATUS(status));
    } else {
        statusText = "signal " + std::to_string(WTERMSIG(status));
    }

    // A SIGKILL sent by haltapp has fixed the copy's fate by now; SIGTERM ends
    // the others, so "killed by SIGKILL" names exactly haltapp's victims.
    std::string ended;
    for (size_t i = 0; i < dummies.size(); ++i) {
        ::kill(dummies[i], SIGTERM);
        int st = 0;
        if (!waitFor(dummies[i], st, std::chrono::seconds(10)))
            continue;
        if (WIFSIGNALED(st) && WTERMSIG(st) == SIGKILL)
            ended += (ended.empty() ? "" : ",") + names[i];
    }

    std::printf("output=%s\nstatus=%s\nended=%s\n", hex(output).c_str(), statusText.c_str(),
                ended.c_str());
    std::fflush(stdout);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr,
                     "usage: haltapp_sandbox <haltapp> <dummy> [name ...] -- [argument ...]\n");
        return 2;
    }
    const std::string haltapp = fs::absolute(argv[1]).string();
    const fs::path dummy = fs::absolute(argv[2]);
    std::vector<std::string> names;
    std::vector<std::string> haltappArgs;
    int i = 3;
    for (; i < argc && std::strcmp(argv[i], "--") != 0; ++i)
        names.emplace_back(argv[i]);
    for (++i; i < argc; ++i)
        haltappArgs.emplace_back(argv[i]);

    std::error_code ec;
    std::string templ = (fs::temp_directory_path(ec) / "haltapp-sandbox-XXXXXX").string();
    if (ec || !::mkdtemp(templ.data())) {
        std::perror("mkdtemp");
        return 1;
    }
    const fs::path folder = templ;
    for (const auto& name : names) {
        if (name == kZombie)
            continue;
        fs::copy_file(dummy, folder / name, ec);
        if (ec) {
            std::fprintf(stderr, "cannot copy %s: %s\n", name.c_str(), ec.message().c_str());
            fs::remove_all(folder, ec);
            return 1;
        }
    }

    std::fflush(stdout);
    enterNamespaces();
    const pid_t first = ::fork();
    if (first < 0)
        unavailable("fork");
    if (first == 0) {
        const int rc = runScenario(folder, haltapp, names, haltappArgs);
        std::fflush(stdout);
        std::_Exit(rc);
    }

    int status = 0;
    int code = 1;
    if (!waitFor(first, status, kScenarioLimit)) {
        ::kill(first, SIGKILL); // ends the whole namespace
        ::waitpid(first, &status, 0);
        std::printf("status=timeout\n");
    } else if (WIFEXITED(status)) {
        code = WEXITSTATUS(status);
    }
    fs::remove_all(folder, ec);
    return code;
}
