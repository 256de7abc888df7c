#pragma once
// TCP sockets for the fax server connection: name resolution, a connect bounded
// in time, waits for readable or writable, non-blocking send and receive. One
// interface, a POSIX implementation (posix/socket_posix.cpp) and a Winsock one
// (win32/socket_win32.cpp). Standard C++ only, so that the Windows
// implementation builds with a bare cross compiler.
//
// A connected socket is non-blocking: send and receive never wait; the caller
// waits with waitReadable / waitWritable and its own deadline. Neither send nor
// any write on the socket raises SIGPIPE from this layer (BrokenPipeGuard covers
// writes made by other libraries on the same socket, such as a TLS library).

#include "platform.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace platform {

// A failure of a socket operation, with the system's text and what kind of
// failure it was.
class SocketError : public SystemError {
public:
    enum class Kind {
        TimedOut,       // the time limit of a connect passed
        Refused,        // nothing listens at the address
        ConnectionLost, // the peer closed or reset the connection under a send
        Other,
    };
    SocketError(Kind kind, const std::string& text) : SystemError(text), kind_(kind) {}
    Kind kind() const noexcept { return kind_; }

private:
    Kind kind_;
};

// One resolved address (IPv4 or IPv6) with its port, in the system's own form.
struct SocketAddress {
    std::array<std::uint8_t, 128> storage{}; // a sockaddr_storage
    std::uint32_t length = 0;
};

// The outcome of a name resolution: the addresses in the resolver's order, or
// the resolver's text when it found none.
struct Resolution {
    std::vector<SocketAddress> addresses;
    std::string error;
};

// Resolves host and port to stream addresses of any family. With numericOnly,
// only an address literal is accepted and no name server is asked (the call
// returns at once). Without it the call may block as long as the resolver
// does: callers bound it themselves. Safe to call from any thread.
Resolution resolveAddress(const std::string& host, std::uint16_t port, bool numericOnly);

// True when host is an IPv4 (dotted quad) or IPv6 address literal.
bool isAddressLiteral(const std::string& host);

// The loopback address 127.0.0.1 with the given port.
SocketAddress loopbackAddress(std::uint16_t port);

class Socket {
public:
    Socket() noexcept = default; // not open
    ~Socket() { close(); }
    Socket(Socket&& other) noexcept : handle_(std::exchange(other.handle_, -1)) {}
    Socket& operator=(Socket&& other) noexcept {
        if (this != &other) {
            close();
            handle_ = std::exchange(other.handle_, -1);
        }
        return *this;
    }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;

    // Connects to address within timeoutMs milliseconds. Throws SocketError:
    // TimedOut when the time runs out, Refused when nothing listens, Other for
    // every other failure, including a connect whose outcome cannot be read.
    // When cancel is given, the wait looks at it every kCancelCheckMs and gives
    // up (TimedOut, "Connection cancelled") once it is set.
    static Socket connect(const SocketAddress& address, int timeoutMs,
                          const std::atomic<bool>* cancel = nullptr);
    static constexpr int kCancelCheckMs = 100;

    bool isOpen() const noexcept { return handle_ != -1; }

    // Switches Nagle's algorithm off (small writes leave at once); failures
    // are ignored.
    void setNoDelay() noexcept;

    // Wait until the socket can be read (data, end of stream or an error) or
    // written, at most timeoutMs milliseconds (0: just look). False when the
    // time runs out. Throws SystemError when the wait itself fails.
    bool waitReadable(int timeoutMs);
    bool waitWritable(int timeoutMs);

    // Receives up to size bytes without waiting: the number received, 0 when
    // the peer closed the connection, nullopt when nothing has arrived yet.
    // Throws SocketError when the connection is broken.
    std::optional<std::size_t> receive(char* buffer, std::size_t size);
    // Sends up to size bytes without waiting: the number sent, nullopt when
    // the system's buffer is full. Throws SocketError (ConnectionLost when the
    // peer has gone).
    std::optional<std::size_t> send(const char* data, std::size_t size);

    // Reads and drops what has already arrived, without waiting, so that a
    // close does not reset the connection under data the peer still reads.
    void discardReceived() noexcept;
    // Closes the socket; nothing happens when it is not open.
    void close() noexcept;
    // Closes the socket with a reset: the peer sees the connection reset, not
    // an end of stream (used by local test peers).
    void abort() noexcept;

    // The system's handle, for a TLS library that works on the socket itself
    // (a file descriptor on POSIX, a SOCKET on Windows); -1 when not open.
    std::intptr_t nativeHandle() const noexcept { return handle_; }

    // ---- Accepting (a listener on a loopback port, for local peers) ----------

    // Listens on the address (port 0: a free one). Throws SocketError.
    static Socket listen(const SocketAddress& address);
    // Listens on 127.0.0.1 on the given port (0: a free one). Throws SocketError.
    static Socket listenOnLoopback(std::uint16_t port = 0) { return listen(loopbackAddress(port)); }
    // The local port of a listening or connected socket; 0 when unknown.
    std::uint16_t localPort() const noexcept;
    // Accepts one connection within timeoutMs milliseconds; a closed socket on
    // time-out. The accepted socket is non-blocking like a connected one.
    // Throws SocketError.
    Socket accept(int timeoutMs);

private:
    explicit Socket(std::intptr_t handle) noexcept : handle_(handle) {}
    std::intptr_t handle_ = -1;
};

// While it lives, a write to a socket whose peer has gone does not end the
// process with SIGPIPE in the calling thread: the write fails instead. Put one
// around calls of another library that writes to the socket itself (TLS). A
// signal raised meanwhile is taken away before the guard ends. Nothing to do
// on Windows, which has no such signal.
class BrokenPipeGuard {
public:
    BrokenPipeGuard() noexcept;
    ~BrokenPipeGuard();
    BrokenPipeGuard(const BrokenPipeGuard&) = delete;
    BrokenPipeGuard& operator=(const BrokenPipeGuard&) = delete;

private:
    std::array<std::uint64_t, 32> saved_{}; // the thread's previous signal mask
    bool wasPending_ = false;
};

} // namespace platform
