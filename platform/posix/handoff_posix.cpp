// POSIX implementation of the single-instance objects (see handoff.h and
// docs/single-instance.md).
//
// All objects are files in a per-user runtime folder (0700):
//   "<mutex name>"          a process-shared robust pthread mutex in a mapped file
//   "<mutex name>.owner"    the first-instance claim: an flock held for the life
//                           of the first instance; the kernel drops it when the
//                           process dies, however it dies
//   "<mutex name>.startup"  an flock that serialises the first-or-second
//                           decision and the mutex file's initialisation
//   "<block name>"          the 32770-byte job block, mapped shared
//   "<event name>"          a FIFO: set writes a byte, wait polls and drains

#include "handoff.h"
#include "platform.h"
#include "runtimefiles.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <string>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <thread>
#include <time.h>
#include <unistd.h>

namespace platform {

using posix::objectPath;
using posix::openOwnFile;

namespace {

std::string errnoText(int err) {
    return std::strerror(err);
}

[[noreturn]] void throwErrno(const std::string& what, int err) {
    throw SystemError(what + ": " + errnoText(err));
}

struct timespec monotonicDeadline(std::uint32_t ms) {
    struct timespec ts {};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    ts.tv_sec += ms / 1000;
    ts.tv_nsec += static_cast<long>(ms % 1000) * 1000000L;
    if (ts.tv_nsec >= 1000000000L) {
        ts.tv_sec += 1;
        ts.tv_nsec -= 1000000000L;
    }
    return ts;
}

// Takes an exclusive flock, polling for at most timeoutMs. Returns false on time-out.
bool lockFileWithin(int fd, std::uint32_t timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    auto pause = std::chrono::microseconds(200);
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
            return true;
        if (errno != EWOULDBLOCK && errno != EINTR)
            throwErrno("Cannot lock the start-up lock", errno);
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, std::chrono::microseconds(5000));
    }
}

// Layout of the mutex file. `ready` is written last, so a file whose
// initialisation was cut short is recognised and made again.
struct MutexFile {
    std::uint32_t magic;
    std::uint32_t version;
    std::uint32_t structSize;
    std::uint32_t ready;
    pthread_mutex_t mutex;
};
constexpr std::uint32_t kMutexMagic = 0x4658444Du; // "FXDM"
constexpr std::uint32_t kMutexVersion = 1;
constexpr std::uint32_t kStartupLockMs = 10000;

bool mutexFileValid(const MutexFile* m) {
    return m->magic == kMutexMagic && m->version == kMutexVersion &&
           m->structSize == sizeof(MutexFile) && m->ready == 1;
}

void initialiseMutexFile(MutexFile* m) {
    std::memset(static_cast<void*>(m), 0, sizeof(MutexFile));
    pthread_mutexattr_t attr;
    ::pthread_mutexattr_init(&attr);
    ::pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED);
    ::pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST);
    ::pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_ERRORCHECK);
    const int rc = ::pthread_mutex_init(&m->mutex, &attr);
    ::pthread_mutexattr_destroy(&attr);
    if (rc != 0)
        throwErrno("Cannot initialise the hand-off mutex", rc);
    m->magic = kMutexMagic;
    m->version = kMutexVersion;
    m->structSize = sizeof(MutexFile);
    __atomic_store_n(&m->ready, 1u, __ATOMIC_RELEASE);
}

// Opens the mutex file and maps it, initialising it when new or unusable. Runs
// only while holding the start-up lock, so no two processes initialise at once
// and nobody initialises a mutex in use.
MutexFile* mapMutexFile(const std::string& path) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        const int fd = openOwnFile(path);
        struct stat st {};
        ::fstat(fd, &st);
        const bool fresh = st.st_size == 0;
        if (!fresh && st.st_size != static_cast<off_t>(sizeof(MutexFile))) {
            // Left by something else: make a new file (a new inode), so any
            // process still mapping the old one never sees it change.
            ::close(fd);
            ::unlink(path.c_str());
            continue;
        }
        if (fresh && ::ftruncate(fd, sizeof(MutexFile)) != 0) {
            const int err = errno;
            ::close(fd);
            throwErrno("Cannot size " + path, err);
        }
        void* view = ::mmap(nullptr, sizeof(MutexFile), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        const int err = errno;
        ::close(fd);
        if (view == MAP_FAILED)
            throwErrno("Cannot map " + path, err);
        auto* m = static_cast<MutexFile*>(view);
        if (fresh || (m->ready == 0 && m->magic == 0)) {
            initialiseMutexFile(m);
            return m;
        }
        if (mutexFileValid(m))
            return m;
        ::munmap(view, sizeof(MutexFile));
        ::unlink(path.c_str());
    }
    throw SystemError("Cannot create the hand-off mutex in " + path);
}

WaitResult lockMutex(pthread_mutex_t* mutex, std::uint32_t timeoutMs, int& lastError) {
    int rc;
    if (timeoutMs == kInfinite) {
        rc = ::pthread_mutex_lock(mutex);
    } else {
        const struct timespec deadline = monotonicDeadline(timeoutMs);
        rc = ::pthread_mutex_clocklock(mutex, CLOCK_MONOTONIC, &deadline);
    }
    switch (rc) {
    case 0:
        return WaitResult::Obtained;
    case EOWNERDEAD:
        // The owner died holding it: we own it now. Mark it usable again, so
        // the next waiter obtains it normally (as after WAIT_ABANDONED).
        ::pthread_mutex_consistent(mutex);
        return WaitResult::Abandoned;
    case ETIMEDOUT:
        return WaitResult::TimedOut;
    default:
        lastError = rc;
        return WaitResult::Failed;
    }
}

} // namespace

// ---- HandOffMutex -----------------------------------------------------------

struct HandOffMutex::Impl {
    MutexFile* file = nullptr;
    int ownerFd = -1; // the first-instance claim, held while this object lives
    bool created = false;
    bool open = true;
    int lastError = 0;
    ~Impl() {
        if (file)
            ::munmap(file, sizeof(MutexFile));
        if (ownerFd >= 0)
            ::close(ownerFd);
    }
};

HandOffMutex::HandOffMutex(std::string_view name, MutexOpening how)
    : impl_(std::make_unique<Impl>()) {
    const std::string base = objectPath(name);

    // Serialise the decision with every other start of this user.
    const int startupFd = openOwnFile(base + ".startup");
    struct StartupLock {
        int fd;
        ~StartupLock() { ::close(fd); } // closing drops the flock
    } startup{startupFd};
    if (!lockFileWithin(startupFd, kStartupLockMs))
        throw SystemError("Another start of the program holds the start-up lock");

    const int ownerFd = openOwnFile(base + ".owner");
    if (::flock(ownerFd, LOCK_EX | LOCK_NB) == 0) {
        if (how == MutexOpening::ExistingOnly) {
            // No first instance: give the claim back at once. The start-up lock
            // is still held, so no start saw it taken.
            ::close(ownerFd);
            impl_->open = false;
            return;
        }
        impl_->created = true;
        impl_->ownerFd = ownerFd;
    } else {
        const int err = errno;
        ::close(ownerFd);
        if (err != EWOULDBLOCK)
            throwErrno("Cannot lock " + base + ".owner", err);
    }

    impl_->file = mapMutexFile(base);

    if (impl_->created) {
        // Initial ownership. The mutex may still be held by a second instance
        // of the previous first instance, finishing its forward: wait for it.
        const WaitResult r = lockMutex(&impl_->file->mutex, kStartupLockMs, impl_->lastError);
        if (r == WaitResult::TimedOut || r == WaitResult::Failed) {
            const std::string why = r == WaitResult::TimedOut
                                        ? std::string("the hand-off mutex stays locked")
                                        : errnoText(impl_->lastError);
            throw SystemError("Cannot take the hand-off mutex: " + why);
        }
    }
}

HandOffMutex::~HandOffMutex() = default;

bool HandOffMutex::createdByThisProcess() const noexcept {
    return impl_->created;
}

bool HandOffMutex::isOpen() const noexcept {
    return impl_->open;
}

WaitResult HandOffMutex::wait(std::uint32_t timeoutMs) noexcept {
    return lockMutex(&impl_->file->mutex, timeoutMs, impl_->lastError);
}

void HandOffMutex::release() {
    const int rc = ::pthread_mutex_unlock(&impl_->file->mutex);
    if (rc != 0)
        throwErrno("Cannot release the hand-off mutex", rc);
}

std::string HandOffMutex::lastWaitError() const {
    return errnoText(impl_->lastError);
}

// ---- SharedJobBlock ---------------------------------------------------------

struct SharedJobBlock::Impl {
    std::uint8_t* view = nullptr;
    ~Impl() {
        if (view)
            ::munmap(view, kJobBlockSize);
    }
};

SharedJobBlock::SharedJobBlock(std::string_view name) : impl_(std::make_unique<Impl>()) {
    const std::string path = objectPath(name);
    const int fd = openOwnFile(path);
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        const int err = errno;
        ::close(fd);
        throwErrno("Cannot open " + path, err);
    }
    // Two starts may size a new file at once; both set the same size.
    if (st.st_size < static_cast<off_t>(kJobBlockSize) && ::ftruncate(fd, kJobBlockSize) != 0) {
        const int err = errno;
        ::close(fd);
        throwErrno("Cannot size " + path, err);
    }
    void* view = ::mmap(nullptr, kJobBlockSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    const int err = errno;
    ::close(fd);
    if (view == MAP_FAILED)
        throwErrno("Cannot map " + path, err);
    impl_->view = static_cast<std::uint8_t*>(view);
}

SharedJobBlock::~SharedJobBlock() = default;

std::uint8_t* SharedJobBlock::data() noexcept {
    return impl_->view;
}

// ---- HandOffEvent -----------------------------------------------------------

struct HandOffEvent::Impl {
    int fd = -1;
    int lastError = 0;
    ~Impl() {
        if (fd >= 0)
            ::close(fd);
    }
};

HandOffEvent::HandOffEvent(std::string_view name) : impl_(std::make_unique<Impl>()) {
    const std::string path = objectPath(name);
    if (::mkfifo(path.c_str(), 0600) != 0 && errno != EEXIST)
        throwErrno("Cannot create " + path, errno);
    // Read-write, so that opening never blocks and the pipe stays alive while
    // any process holds the event; non-blocking, so set() never waits.
    const int fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        throwErrno("Cannot open " + path, errno);
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISFIFO(st.st_mode) || st.st_uid != ::getuid()) {
        ::close(fd);
        throw SystemError("Not an event of this user: " + path);
    }
    impl_->fd = fd;
}

HandOffEvent::~HandOffEvent() = default;

void HandOffEvent::set() {
    const char byte = 1;
    for (;;) {
        if (::write(impl_->fd, &byte, 1) == 1)
            return;
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN) // the pipe is full: it is signalled already
            return;
        throwErrno("Cannot signal the hand-off event", errno);
    }
}

WaitResult HandOffEvent::wait(std::uint32_t timeoutMs) noexcept {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        int pollMs = -1;
        if (timeoutMs != kInfinite) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            pollMs = static_cast<int>(std::max<std::int64_t>(0, left.count()));
        }
        struct pollfd pfd {
            impl_->fd, POLLIN, 0
        };
        const int rc = ::poll(&pfd, 1, pollMs);
        if (rc < 0) {
            if (errno == EINTR)
                continue;
            impl_->lastError = errno;
            return WaitResult::Failed;
        }
        if (rc == 0)
            return WaitResult::TimedOut;
        if (pfd.revents & (POLLNVAL | POLLERR)) {
            impl_->lastError = EBADF;
            return WaitResult::Failed;
        }
        // Signalled: drain every byte, which resets the event. Sets made
        // before this point are taken by the pass that follows.
        char buf[256];
        bool got = false;
        for (;;) {
            const ssize_t n = ::read(impl_->fd, buf, sizeof buf);
            if (n > 0) {
                got = true;
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            break;
        }
        if (got)
            return WaitResult::Obtained;
        // Another reader took the byte first (there is none by design): wait on.
    }
}

std::string HandOffEvent::lastWaitError() const {
    return errnoText(impl_->lastError);
}

} // namespace platform
