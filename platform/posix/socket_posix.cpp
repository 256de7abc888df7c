// POSIX sockets (see socket.h): non-blocking stream sockets, poll for the
// waits, MSG_NOSIGNAL on sends and a per-thread signal mask for SIGPIPE.

#include "socket.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

namespace platform {

namespace {

using Clock = std::chrono::steady_clock;

std::string errnoText(int err) {
    return std::strerror(err);
}

// The descriptor travels in an intptr_t member; narrowing it back keeps -1 as -1, which the
// handle_ < 0 tests rely on.
int fdOf(std::intptr_t handle) {
    return static_cast<int>(handle);
}

// Whole milliseconds until the deadline, rounded down and never negative: poll would take a
// negative value as "wait forever". With 0.4 ms left the result is already 0.
int msLeft(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// Polls fd for events at most timeoutMs, resuming after a signal with the time
// that is left. Returns false on time-out.
bool pollFor(int fd, short events, int timeoutMs) {
    // The end time is fixed once, so repeated signals cannot stretch the wait. A negative timeout
    // counts as 0: one look, no waiting.
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs > 0 ? timeoutMs : 0);
    for (;;) {
        pollfd p{fd, events, 0};
        const int rc = ::poll(&p, 1, msLeft(deadline));
        // Poll also reports errors and hang-ups that were not asked for, so true means that the
        // next call will not block, not that it will succeed.
        if (rc > 0)
            return true;
        if (rc == 0)
            return false;
        if (errno != EINTR)
            throw SystemError(errnoText(errno));
    }
}

SocketError::Kind kindOf(int err) {
    switch (err) {
    case ETIMEDOUT:
        return SocketError::Kind::TimedOut;
    case ECONNREFUSED:
        return SocketError::Kind::Refused;
    case EPIPE:
    case ECONNRESET:
        return SocketError::Kind::ConnectionLost;
    default:
        return SocketError::Kind::Other;
    }
}

[[noreturn]] void throwSocketError(int err) {
    throw SocketError(kindOf(err), errnoText(err));
}

} // namespace

// ---- Names and addresses ----------------------------------------------------

Resolution resolveAddress(const std::string& host, std::uint16_t port, bool numericOnly) {
    const std::string service = std::to_string(port);
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    // Without a socket type, getaddrinfo could list the same address once per type.
    hints.ai_socktype = SOCK_STREAM;
    // With numericOnly, a host name fails here at once instead of starting a name lookup.
    hints.ai_flags = AI_NUMERICSERV | (numericOnly ? AI_NUMERICHOST : 0);
    addrinfo* list = nullptr;
    Resolution out;
    const int rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &list);
    if (rc != 0) {
        // EAI_SYSTEM means that the real reason is in errno. A failed lookup is returned as text,
        // not thrown.
        out.error = rc == EAI_SYSTEM ? errnoText(errno) : std::string(::gai_strerror(rc));
        return out;
    }
    for (const addrinfo* a = list; a; a = a->ai_next) {
        SocketAddress address;
        if (a->ai_addrlen > address.storage.size())
            continue;
        // Copied by value, so the result stays valid after the list is freed.
        std::memcpy(address.storage.data(), a->ai_addr, a->ai_addrlen);
        address.length = static_cast<std::uint32_t>(a->ai_addrlen);
        out.addresses.push_back(address);
    }
    ::freeaddrinfo(list);
    return out;
}

bool isAddressLiteral(const std::string& host) {
    unsigned char buf[sizeof(in6_addr)];
    return ::inet_pton(AF_INET, host.c_str(), buf) == 1 ||
           ::inet_pton(AF_INET6, host.c_str(), buf) == 1;
}

SocketAddress loopbackAddress(std::uint16_t port) {
    sockaddr_in in{};
    in.sin_family = AF_INET;
    in.sin_port = htons(port);
    in.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    SocketAddress address;
    std::memcpy(address.storage.data(), &in, sizeof in);
    address.length = sizeof in;
    return address;
}

// ---- Socket -----------------------------------------------------------------

Socket Socket::connect(const SocketAddress& address, int timeoutMs,
                       const std::atomic<bool>* cancel) {
    sockaddr_storage storage{};
    // Copies the full size of sockaddr_storage, whatever the address length, into an object
    // aligned for the casts below.
    std::memcpy(&storage, address.storage.data(), sizeof storage);
    const int fd = ::socket(storage.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        throwSocketError(errno);
    Socket socket(fd);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&storage),
                  static_cast<socklen_t>(address.length)) == 0)
        return socket;
    // A non-blocking connect normally ends here with EINPROGRESS; the loop below then waits for
    // the outcome.
    if (errno != EINPROGRESS)
        throwSocketError(errno);
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs > 0 ? timeoutMs : 0);
    for (;;) {
        // Cancelling throws the same kind as a time-out; only the text tells them apart.
        if (cancel && cancel->load())
            throw SocketError(SocketError::Kind::TimedOut, "Connection cancelled");
        const int left = msLeft(deadline);
        // With a cancel flag the wait is cut into slices of at most kCancelCheckMs, so the flag is
        // looked at between them. Writable means only that the connect has ended, well or badly.
        if (pollFor(fd, POLLOUT, cancel ? std::min(left, kCancelCheckMs) : left))
            break;
        // An expired slice is not yet a time-out; only the overall deadline is. As this test
        // follows the poll, a timeout of 0 still gets one look.
        if (msLeft(deadline) == 0)
            throw SocketError(SocketError::Kind::TimedOut, "Connection timed out");
    }
    // The outcome of the connect; a failed query is a failed connect too,
    // never a connected socket.
    int soError = 0;
    socklen_t length = sizeof soError;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &soError, &length) != 0)
        soError = errno != 0 ? errno : EIO;
    if (soError != 0)
        throwSocketError(soError);
    return socket;
}

void Socket::setNoDelay() noexcept {
    const int one = 1;
    ::setsockopt(fdOf(handle_), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

// True may also mean that the peer closed; receive then returns 0.
bool Socket::waitReadable(int timeoutMs) {
    return pollFor(fdOf(handle_), POLLIN, timeoutMs);
}

bool Socket::waitWritable(int timeoutMs) {
    return pollFor(fdOf(handle_), POLLOUT, timeoutMs);
}

// No value means nothing has arrived yet; 0 for a non-empty buffer means that the peer finished
// sending. Failures throw.
std::optional<std::size_t> Socket::receive(char* buffer, std::size_t size) {
    for (;;) {
        const ssize_t n = ::recv(fdOf(handle_), buffer, size, 0);
        if (n >= 0)
            return static_cast<std::size_t>(n);
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return std::nullopt;
        throwSocketError(errno);
    }
}

// May take fewer bytes than given, so the caller must send the rest. No value means that the send
// buffer is full. A broken connection arrives as EPIPE and is thrown as ConnectionLost, without a
// signal.
std::optional<std::size_t> Socket::send(const char* data, std::size_t size) {
    for (;;) {
        const ssize_t n = ::send(fdOf(handle_), data, size, MSG_NOSIGNAL);
        if (n >= 0)
            return static_cast<std::size_t>(n);
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return std::nullopt;
        throwSocketError(errno);
    }
}

void Socket::discardReceived() noexcept {
    if (handle_ < 0)
        return;
    char sink[4096];
    // Reads at most 16 x 4096 = 65536 bytes, so a peer that keeps sending cannot hold the caller
    // here. End of stream or any error stops it too.
    for (int i = 0; i < 16 && ::recv(fdOf(handle_), sink, sizeof sink, MSG_DONTWAIT) > 0; ++i) {
    }
}

void Socket::close() noexcept {
    if (handle_ >= 0) {
        ::close(fdOf(handle_));
        // Makes a second close harmless: the system may already have given the same number to
        // another file.
        handle_ = -1;
    }
}

void Socket::abort() noexcept {
    if (handle_ < 0)
        return;
    // Linger on with zero seconds makes the close drop unsent data and reset the connection, so it
    // must be set first.
    const linger hard{1, 0};
    ::setsockopt(fdOf(handle_), SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    close();
}

Socket Socket::listen(const SocketAddress& address) {
    sockaddr_storage storage{};
    std::memcpy(&storage, address.storage.data(), sizeof storage);
    const int fd = ::socket(storage.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        throwSocketError(errno);
    Socket socket(fd);
    // A port whose last connection is still in TIME_WAIT can be listened on again.
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&storage), address.length) != 0 ||
        ::listen(fd, SOMAXCONN) != 0)
        throwSocketError(errno);
    return socket;
}

// Tells which port the system picked after listening on port 0. Returns 0 for a closed socket, a
// failed query or another address family.
std::uint16_t Socket::localPort() const noexcept {
    sockaddr_storage storage{};
    socklen_t length = sizeof storage;
    if (handle_ < 0 ||
        ::getsockname(fdOf(handle_), reinterpret_cast<sockaddr*>(&storage), &length) != 0)
        return 0;
    if (storage.ss_family == AF_INET)
        return ntohs(reinterpret_cast<const sockaddr_in*>(&storage)->sin_port);
    if (storage.ss_family == AF_INET6)
        return ntohs(reinterpret_cast<const sockaddr_in6*>(&storage)->sin6_port);
    return 0;
}

Socket Socket::accept(int timeoutMs) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs > 0 ? timeoutMs : 0);
    for (;;) {
        // Accepting comes before waiting, so a queued connection is taken even with a timeout of
        // 0. The flags are given again because Linux does not pass them on from the listening
        // socket.
        const int fd = ::accept4(fdOf(handle_), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd >= 0)
            return Socket(fd);
        // ECONNABORTED concerns one connection that went away while queued; the listener itself is
        // still good.
        if (errno == EINTR || errno == ECONNABORTED)
            continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK)
            throwSocketError(errno);
        // A time-out gives an empty Socket, not an exception. After a wake-up the loop accepts
        // again, as the connection may be gone by then.
        if (!pollFor(fdOf(handle_), POLLIN, msLeft(deadline)))
            return Socket();
    }
}

// ---- BrokenPipeGuard ----------------------------------------------------------

static_assert(sizeof(sigset_t) <= sizeof(std::array<std::uint64_t, 32>));

// The mask belongs to the calling thread, so the guard must be destroyed on the thread that made
// it.
BrokenPipeGuard::BrokenPipeGuard() noexcept {
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    sigset_t old;
    pthread_sigmask(SIG_BLOCK, &pipe, &old);
    std::memcpy(saved_.data(), &old, sizeof old);
    sigset_t pending;
    sigpending(&pending);
    // A SIGPIPE already waiting is not this guard's, and the destructor must leave it in place.
    wasPending_ = sigismember(&pending, SIGPIPE) == 1;
}

BrokenPipeGuard::~BrokenPipeGuard() {
    if (!wasPending_) {
        sigset_t pending;
        sigpending(&pending);
        // Taken out while still blocked: restoring the mask first would deliver the signal, which
        // by default ends the process.
        if (sigismember(&pending, SIGPIPE) == 1) {
            sigset_t pipe;
            sigemptyset(&pipe);
            sigaddset(&pipe, SIGPIPE);
            const timespec zero{0, 0};
            // The zero timeout returns at once when nothing is left to take; only an interruption
            // repeats the call.
            while (sigtimedwait(&pipe, nullptr, &zero) == -1 && errno == EINTR) {
            }
        }
    }
    sigset_t old;
    std::memcpy(&old, saved_.data(), sizeof old);
    // Puts back the whole old mask instead of unblocking SIGPIPE, so an inner guard leaves it
    // blocked for an outer one.
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

} // namespace platform
