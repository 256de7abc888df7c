// Winsock sockets (see socket.h). Winsock is started once, on first use, and
// left to the end of the process. Waits use select(): unlike WSAPoll on older
// Windows versions it reports a refused connect (in the exception set) instead
// of waiting until the time runs out.

#include "socket.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include "win32util.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <mutex>

namespace platform {

namespace {

using Clock = std::chrono::steady_clock;

// The result of the single WSAStartup call stays in startError, so a failed start is not tried
// again: each later call throws the same error. resolveAddress, isAddressLiteral, connect and
// listen call this first; the other methods work on sockets that already exist.
void startWinsock() {
    static std::once_flag once;
    static int startError = 0;
    std::call_once(once, [] {
        WSADATA data{};
        // WSAStartup returns its error code directly; WSAGetLastError cannot be used before
        // Winsock has started.
        startError = ::WSAStartup(MAKEWORD(2, 2), &data);
    });
    if (startError != 0)
        throw SocketError(SocketError::Kind::Other,
                          "Windows sockets cannot be started: " +
                              win32::errorText(static_cast<DWORD>(startError)));
}

SOCKET socketOf(std::intptr_t handle) {
    return static_cast<SOCKET>(handle);
}

// Whole milliseconds until the deadline, never negative. The cast drops fractions, so 0.6 ms left
// counts as 0, which callers take as time run out. Deadlines are at most an int of milliseconds
// ahead, so the result fits.
int msLeft(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// Sorts Winsock codes into the kinds callers can act on. A reset, an abort and use after shutdown
// all count as a lost connection; a code not listed, such as WSAEHOSTUNREACH, becomes Other and is
// told apart only by its text.
SocketError::Kind kindOf(int err) {
    switch (err) {
    case WSAETIMEDOUT:
        return SocketError::Kind::TimedOut;
    case WSAECONNREFUSED:
        return SocketError::Kind::Refused;
    case WSAECONNRESET:
    case WSAECONNABORTED:
    case WSAESHUTDOWN:
        return SocketError::Kind::ConnectionLost;
    default:
        return SocketError::Kind::Other;
    }
}

[[noreturn]] void throwSocketError(int err) {
    throw SocketError(kindOf(err), win32::errorText(static_cast<DWORD>(err)));
}

[[noreturn]] void throwLastSocketError() {
    throwSocketError(::WSAGetLastError());
}

enum class Readiness { Read, Write, WriteOrFailedConnect };

// Waits with select() for one socket, at most timeoutMs. Returns false on
// time-out.
bool selectFor(SOCKET s, Readiness what, int timeoutMs) {
    fd_set readSet;
    fd_set writeSet;
    fd_set exceptSet;
    FD_ZERO(&readSet);
    FD_ZERO(&writeSet);
    FD_ZERO(&exceptSet);
    if (what == Readiness::Read)
        FD_SET(s, &readSet);
    else
        FD_SET(s, &writeSet);
    // Winsock reports a failed non-blocking connect in the exception set, not as writable, so a
    // wait on the write set alone would miss a refusal.
    if (what == Readiness::WriteOrFailedConnect)
        FD_SET(s, &exceptSet);
    // A negative time-out becomes 0, a poll that returns at once. The rest is split into seconds
    // and microseconds: 2500 ms gives 2 s and 500000 us.
    const int ms = timeoutMs > 0 ? timeoutMs : 0;
    timeval limit{ms / 1000, (ms % 1000) * 1000};
    // Winsock ignores the first argument, which other systems use for the highest descriptor plus
    // one.
    const int rc = ::select(0, &readSet, &writeSet, &exceptSet, &limit);
    if (rc == SOCKET_ERROR)
        throw SystemError(win32::errorText(static_cast<DWORD>(::WSAGetLastError())));
    return rc > 0;
}

bool setNonBlocking(SOCKET s) {
    u_long on = 1;
    return ::ioctlsocket(s, FIONBIO, &on) == 0;
}

// A new stream socket of the family, not inherited by child processes, in
// non-blocking mode.
SOCKET newSocket(int family) {
    const SOCKET s = ::WSASocketW(family, SOCK_STREAM, IPPROTO_TCP, nullptr, 0,
                                  WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
    if (s == INVALID_SOCKET)
        throwLastSocketError();
    if (!setNonBlocking(s)) {
        // Read before closesocket, which may overwrite the thread's last error.
        const int err = ::WSAGetLastError();
        ::closesocket(s);
        throwSocketError(err);
    }
    return s;
}

} // namespace

// ---- Names and addresses ----------------------------------------------------

Resolution resolveAddress(const std::string& host, std::uint16_t port, bool numericOnly) {
    // A failed lookup is returned in out.error, not thrown; only a failed Winsock start throws
    // SocketError here. With numericOnly the host must be an address literal, and no name lookup
    // is made.
    startWinsock();
    const std::string service = std::to_string(port);
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV | (numericOnly ? AI_NUMERICHOST : 0);
    addrinfo* list = nullptr;
    Resolution out;
    const int rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &list);
    if (rc != 0) {
        out.error = win32::errorText(static_cast<DWORD>(rc));
        return out;
    }
    for (const addrinfo* a = list; a; a = a->ai_next) {
        SocketAddress address;
        // An address too large for the fixed storage is left out, as the copy below would overrun
        // it. The list can therefore be empty without an error.
        if (a->ai_addrlen > address.storage.size())
            continue;
        std::memcpy(address.storage.data(), a->ai_addr, a->ai_addrlen);
        address.length = static_cast<std::uint32_t>(a->ai_addrlen);
        out.addresses.push_back(address);
    }
    ::freeaddrinfo(list);
    return out;
}

bool isAddressLiteral(const std::string& host) {
    startWinsock();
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
    startWinsock();
    sockaddr_storage storage{};
    // Copies the full sockaddr_storage size, not address.length, so address.storage must be at
    // least that large.
    std::memcpy(&storage, address.storage.data(), sizeof storage);
    const SOCKET s = newSocket(storage.ss_family);
    // The handle is held by a Socket from here on; the throws below do not close it themselves.
    Socket socket(static_cast<std::intptr_t>(s));
    if (::connect(s, reinterpret_cast<const sockaddr*>(&storage),
                  static_cast<int>(address.length)) == 0)
        return socket;
    // WSAEWOULDBLOCK is the normal answer of a non-blocking connect: the attempt goes on in the
    // background and the loop below waits for it.
    if (::WSAGetLastError() != WSAEWOULDBLOCK)
        throwLastSocketError();
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs > 0 ? timeoutMs : 0);
    for (;;) {
        // A cancel is thrown with the same kind as a time-out; only the text differs.
        if (cancel && cancel->load())
            throw SocketError(SocketError::Kind::TimedOut, "Connection cancelled");
        const int left = msLeft(deadline);
        // With a cancel flag the wait is cut into slices of at most kCancelCheckMs, so the flag is
        // looked at between them. Without one, a single wait covers all the time left.
        if (selectFor(s, Readiness::WriteOrFailedConnect,
                      cancel ? std::min(left, kCancelCheckMs) : left))
            break;
        // An expired slice is not yet a time-out; only the deadline ends the attempt. A timeoutMs
        // of 0 still gets one poll before this throws.
        if (msLeft(deadline) == 0)
            throw SocketError(SocketError::Kind::TimedOut, "Connection timed out");
    }
    // The outcome of the connect; a failed query is a failed connect too,
    // never a connected socket.
    int soError = 0;
    int length = sizeof soError;
    if (::getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&soError), &length) != 0) {
        soError = ::WSAGetLastError();
        // Keeps soError nonzero after a failed query, so the check below cannot take it for
        // success.
        if (soError == 0)
            soError = WSAENOTCONN;
    }
    if (soError != 0)
        throwSocketError(soError);
    return socket;
}

void Socket::setNoDelay() noexcept {
    const BOOL one = TRUE;
    ::setsockopt(socketOf(handle_), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one),
                 sizeof one);
}

bool Socket::waitReadable(int timeoutMs) {
    return selectFor(socketOf(handle_), Readiness::Read, timeoutMs);
}

bool Socket::waitWritable(int timeoutMs) {
    return selectFor(socketOf(handle_), Readiness::Write, timeoutMs);
}

// Three outcomes: a count of bytes, 0 when the peer has closed its side (for a nonzero size), and
// nullopt when nothing has arrived yet and waitReadable should come first. Other errors throw.
std::optional<std::size_t> Socket::receive(char* buffer, std::size_t size) {
    // recv takes an int length, so a larger size is cut to 0x7FFFFFFF instead of turning negative.
    const int piece = static_cast<int>(std::min<std::size_t>(size, 0x7FFFFFFF));
    const int n = ::recv(socketOf(handle_), buffer, piece, 0);
    if (n >= 0)
        return static_cast<std::size_t>(n);
    const int err = ::WSAGetLastError();
    if (err == WSAEWOULDBLOCK)
        return std::nullopt;
    throwSocketError(err);
}

// May take fewer bytes than given, so the caller must send the rest from the returned count on.
// nullopt means that the send buffer is full and nothing was taken.
std::optional<std::size_t> Socket::send(const char* data, std::size_t size) {
    const int piece = static_cast<int>(std::min<std::size_t>(size, 0x7FFFFFFF));
    const int n = ::send(socketOf(handle_), data, piece, 0);
    if (n >= 0)
        return static_cast<std::size_t>(n);
    const int err = ::WSAGetLastError();
    if (err == WSAEWOULDBLOCK)
        return std::nullopt;
    throwSocketError(err);
}

void Socket::discardReceived() noexcept {
    if (handle_ == -1)
        return;
    char sink[4096];
    // Relies on non-blocking mode: recv fails at once when nothing is waiting, which ends the
    // loop. At most 16 * 4096 = 65536 bytes are read, so a peer that keeps sending cannot hold the
    // caller here.
    for (int i = 0; i < 16 && ::recv(socketOf(handle_), sink, sizeof sink, 0) > 0; ++i) {
    }
}

void Socket::close() noexcept {
    if (handle_ != -1) {
        ::closesocket(socketOf(handle_));
        // Marks the socket closed, so a second close does nothing and cannot hit a handle value
        // that Windows has since given to another socket.
        handle_ = -1;
    }
}

void Socket::abort() noexcept {
    if (handle_ == -1)
        return;
    // Linger on with a time of 0 makes closesocket drop unsent data and reset the connection. It
    // must be set before close.
    const linger hard{1, 0};
    ::setsockopt(socketOf(handle_), SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&hard),
                 sizeof hard);
    close();
}

Socket Socket::listen(const SocketAddress& address) {
    startWinsock();
    sockaddr_storage storage{};
    std::memcpy(&storage, address.storage.data(), sizeof storage);
    Socket socket(static_cast<std::intptr_t>(newSocket(storage.ss_family)));
    if (::bind(socketOf(socket.handle_), reinterpret_cast<const sockaddr*>(&storage),
               static_cast<int>(address.length)) != 0 ||
        ::listen(socketOf(socket.handle_), SOMAXCONN) != 0)
        throwLastSocketError();
    return socket;
}

// Returns 0 for a closed socket, a failed query or a family other than IPv4 and IPv6. After a bind
// to port 0 it gives the port the system picked.
std::uint16_t Socket::localPort() const noexcept {
    sockaddr_storage storage{};
    int length = sizeof storage;
    if (handle_ == -1 ||
        ::getsockname(socketOf(handle_), reinterpret_cast<sockaddr*>(&storage), &length) != 0)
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
        // Tried before any wait, so a queued connection is taken even with a timeoutMs of 0. The
        // listening socket is non-blocking, so an empty queue gives WSAEWOULDBLOCK instead of a
        // hang.
        const SOCKET s = ::accept(socketOf(handle_), nullptr, nullptr);
        if (s != INVALID_SOCKET) {
            Socket accepted(static_cast<std::intptr_t>(s));
            ::SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0);
            if (!setNonBlocking(s))
                throwLastSocketError();
            return accepted;
        }
        const int err = ::WSAGetLastError();
        if (err == WSAECONNRESET) // the peer gave up before it was accepted
            continue;
        if (err != WSAEWOULDBLOCK)
            throwSocketError(err);
        // On time-out the caller gets an empty Socket, not an exception. A readable result only
        // leads back to accept, since the waiting connection may be gone by then.
        if (!selectFor(socketOf(handle_), Readiness::Read, msLeft(deadline)))
            return Socket();
    }
}

// ---- BrokenPipeGuard ----------------------------------------------------------

// Windows raises no signal for a write to a closed connection.
BrokenPipeGuard::BrokenPipeGuard() noexcept = default;
BrokenPipeGuard::~BrokenPipeGuard() = default;

} // namespace platform
