#include "faxconnection.h"

#include "wire.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <optional>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

int msLeft(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

std::string systemText(int err) {
    return std::strerror(err);
}

// Waits until fd is ready for the given events or the time runs out.
// Returns false on time-out.
bool waitFd(int fd, short events, int timeoutMs) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        pollfd p{fd, events, 0};
        const int rc = ::poll(&p, 1, msLeft(deadline));
        if (rc > 0)
            return true;
        if (rc == 0)
            return false;
        if (errno != EINTR)
            throw NetError("Waiting on the connection failed: " + systemText(errno));
    }
}

std::string opensslErrors() {
    std::string text;
    while (const unsigned long e = ERR_get_error()) {
        char buf[256];
        ERR_error_string_n(e, buf, sizeof buf);
        if (!text.empty())
            text += "; ";
        text += buf;
    }
    return text.empty() ? std::string("unknown TLS error") : text;
}

// OpenSSL writes to the socket with write(), which raises SIGPIPE when the peer
// has gone. Block the signal in this thread around every TLS call and swallow
// one that the call raised, so a broken connection is an error, not an exit.
class SigpipeBlock {
public:
    SigpipeBlock() {
        sigemptyset(&set_);
        sigaddset(&set_, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &set_, &old_);
        sigset_t pending;
        sigpending(&pending);
        wasPending_ = sigismember(&pending, SIGPIPE) == 1;
    }
    ~SigpipeBlock() {
        if (!wasPending_) {
            sigset_t pending;
            sigpending(&pending);
            if (sigismember(&pending, SIGPIPE) == 1) {
                const timespec zero{0, 0};
                while (sigtimedwait(&set_, nullptr, &zero) == -1 && errno == EINTR) {
                }
            }
        }
        pthread_sigmask(SIG_SETMASK, &old_, nullptr);
    }
    SigpipeBlock(const SigpipeBlock&) = delete;
    SigpipeBlock& operator=(const SigpipeBlock&) = delete;

private:
    sigset_t set_;
    sigset_t old_;
    bool wasPending_ = false;
};

struct Resolved {
    std::vector<sockaddr_storage> addrs;
    std::vector<socklen_t> lens;
};

void takeAddresses(addrinfo* list, Resolved& out) {
    for (addrinfo* a = list; a; a = a->ai_next) {
        if (a->ai_addrlen > sizeof(sockaddr_storage))
            continue;
        sockaddr_storage s{};
        std::memcpy(&s, a->ai_addr, a->ai_addrlen);
        out.addrs.push_back(s);
        out.lens.push_back(a->ai_addrlen);
    }
}

// Name resolution bounded by the connect deadline. getaddrinfo itself cannot
// be interrupted, so a name lookup runs on a helper thread that is abandoned
// (and cleans up after itself) when the time runs out.
Resolved resolve(const std::string& host, std::uint16_t port, Clock::time_point deadline) {
    const std::string service = std::to_string(port);
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
    Resolved out;
    addrinfo* list = nullptr;
    if (::getaddrinfo(host.c_str(), service.c_str(), &hints, &list) == 0) {
        takeAddresses(list, out);
        ::freeaddrinfo(list);
        return out;
    }

    struct Lookup {
        std::mutex m;
        std::condition_variable cv;
        bool done = false;
        bool abandoned = false;
        int rc = 0;
        addrinfo* list = nullptr;
    };
    auto lookup = std::make_shared<Lookup>();
    std::thread([lookup, host, service] {
        addrinfo h{};
        h.ai_family = AF_UNSPEC;
        h.ai_socktype = SOCK_STREAM;
        h.ai_flags = AI_NUMERICSERV;
        addrinfo* result = nullptr;
        const int rc = ::getaddrinfo(host.c_str(), service.c_str(), &h, &result);
        std::lock_guard lock(lookup->m);
        if (lookup->abandoned) {
            if (rc == 0)
                ::freeaddrinfo(result);
            return;
        }
        lookup->rc = rc;
        lookup->list = rc == 0 ? result : nullptr;
        lookup->done = true;
        lookup->cv.notify_all();
    }).detach();

    std::unique_lock lock(lookup->m);
    if (!lookup->cv.wait_until(lock, deadline, [&] { return lookup->done; })) {
        lookup->abandoned = true;
        throw ConnectError("Looking up " + host + " timed out");
    }
    if (lookup->rc != 0)
        throw ConnectError("Cannot find " + host + ": " + ::gai_strerror(lookup->rc));
    takeAddresses(lookup->list, out);
    ::freeaddrinfo(lookup->list);
    lookup->list = nullptr;
    return out;
}

int connectOne(const sockaddr_storage& addr, socklen_t len, Clock::time_point deadline,
               std::string& error) {
    const int fd = ::socket(addr.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        error = systemText(errno);
        return -1;
    }
    int rc = ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), len);
    if (rc != 0 && errno == EINPROGRESS) {
        if (!waitFd(fd, POLLOUT, msLeft(deadline))) {
            ::close(fd);
            error = "Connection timed out";
            return -1;
        }
        // The outcome of the connect; a failed query is a failed connect too,
        // never a connected socket.
        int soError = 0;
        socklen_t l = sizeof soError;
        if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &soError, &l) != 0)
            soError = errno != 0 ? errno : EIO;
        rc = soError == 0 ? 0 : -1;
        errno = soError;
    }
    if (rc != 0) {
        error = systemText(errno);
        ::close(fd);
        return -1;
    }
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

// The name the server's certificate is asked for (SNI). OpenSSL's macro of the
// same purpose hides a C-style cast; this is its call spelled out.
long setServerName(SSL* ssl, const std::string& host) {
    return SSL_ctrl(ssl, SSL_CTRL_SET_TLSEXT_HOSTNAME, TLSEXT_NAMETYPE_host_name,
                    const_cast<char*>(host.c_str()));
}

bool isAddressLiteral(const std::string& host) {
    unsigned char buf[sizeof(in6_addr)];
    return ::inet_pton(AF_INET, host.c_str(), buf) == 1 ||
           ::inet_pton(AF_INET6, host.c_str(), buf) == 1;
}

} // namespace

struct FaxConnection::Impl {
    int fd = -1;
    SSL_CTX* ctx = nullptr;
    SSL* ssl = nullptr;
    ConnectionLimits limits;
    QByteArray inbuf;

    void reset() noexcept {
        if (ssl) {
            SigpipeBlock block;
            ERR_clear_error();
            SSL_shutdown(ssl); // sends close notify; the reply is not awaited
            SSL_free(ssl);
            ssl = nullptr;
        }
        if (ctx) {
            SSL_CTX_free(ctx);
            ctx = nullptr;
        }
        if (fd >= 0) {
            // Take what has already arrived, without waiting, so closing does
            // not reset the connection under data the server still reads.
            char sink[4096];
            for (int i = 0; i < 16 && ::recv(fd, sink, sizeof sink, MSG_DONTWAIT) > 0; ++i) {
            }
            ::close(fd);
            fd = -1;
        }
        inbuf.clear();
        ERR_clear_error();
    }

    // Why the server's certificate was refused, in the words a user can act on:
    // not trusted, made out for another host, or expired (OpenSSL's own text follows).
    static std::string certificateRejected(long verify) {
        const std::string detail = X509_verify_cert_error_string(verify);
        switch (verify) {
        case X509_V_ERR_CERT_HAS_EXPIRED:
        case X509_V_ERR_CRL_HAS_EXPIRED:
            return "the server's certificate has expired (" + detail + ")";
        case X509_V_ERR_CERT_NOT_YET_VALID:
            return "the server's certificate is not valid yet (" + detail + ")";
        case X509_V_ERR_HOSTNAME_MISMATCH:
        case X509_V_ERR_IP_ADDRESS_MISMATCH:
        case X509_V_ERR_EMAIL_MISMATCH:
            return "the server's certificate is for another host (" + detail + ")";
        case X509_V_ERR_CERT_REVOKED:
            return "the server's certificate was revoked (" + detail + ")";
        default:
            return "the server's certificate is not trusted (" + detail + ")";
        }
    }

    void startTls(const std::string& host) {
        ERR_clear_error();
        ctx = SSL_CTX_new(TLS_client_method());
        if (!ctx)
            throw ConnectError("TLS cannot be set up: " + opensslErrors());
        SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
        SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
        if (SSL_CTX_set_default_verify_paths(ctx) != 1)
            throw ConnectError("TLS trust store cannot be loaded: " + opensslErrors());
        ssl = SSL_new(ctx);
        if (!ssl || SSL_set_fd(ssl, fd) != 1)
            throw ConnectError("TLS cannot be set up: " + opensslErrors());
        SSL_set_hostflags(ssl, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
        if (isAddressLiteral(host)) {
            if (X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), host.c_str()) != 1)
                throw ConnectError("TLS cannot be set up: " + opensslErrors());
        } else if (setServerName(ssl, host) != 1 ||
                   SSL_set1_host(ssl, host.c_str()) != 1) {
            throw ConnectError("TLS cannot be set up: " + opensslErrors());
        }

        const auto deadline = Clock::now() + std::chrono::milliseconds(limits.handshakeMs);
        for (;;) {
            SigpipeBlock block;
            ERR_clear_error();
            const int rc = SSL_connect(ssl);
            if (rc == 1)
                break;
            const int err = SSL_get_error(ssl, rc);
            if (err == SSL_ERROR_WANT_READ || err == SSL_ERROR_WANT_WRITE) {
                if (!waitFd(fd, err == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT, msLeft(deadline)))
                    throw ConnectError("TLS handshake timed out");
                continue;
            }
            const long verify = SSL_get_verify_result(ssl);
            if (verify != X509_V_OK)
                throw ConnectError(certificateRejected(verify));
            if (err == SSL_ERROR_SYSCALL && ERR_peek_error() == 0)
                throw ConnectError("TLS handshake failed: the server closed the connection");
            throw ConnectError("TLS handshake failed: " + opensslErrors());
        }
        if (SSL_get_verify_result(ssl) != X509_V_OK || !SSL_get0_peer_certificate(ssl))
            throw ConnectError("the server sent no certificate that could be checked");
    }

    // Appends newly received bytes to inbuf. Returns false when nothing
    // arrives within timeoutMs; throws when the connection closes or breaks.
    bool receiveSome(int timeoutMs) {
        char buf[16384];
        const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            if (fd < 0)
                throw NetError("Not connected");
            if (ssl) {
                SigpipeBlock block;
                ERR_clear_error();
                size_t got = 0;
                const int rc = SSL_read_ex(ssl, buf, sizeof buf, &got);
                if (rc == 1) {
                    inbuf.append(buf, static_cast<qsizetype>(got));
                    return true;
                }
                const int err = SSL_get_error(ssl, rc);
                if (err == SSL_ERROR_WANT_READ || err == SSL_ERROR_WANT_WRITE) {
                    if (!waitFd(fd, err == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT,
                                msLeft(deadline)))
                        return false;
                    continue;
                }
                if (err == SSL_ERROR_ZERO_RETURN ||
                    (err == SSL_ERROR_SYSCALL && ERR_peek_error() == 0) ||
                    ERR_GET_REASON(ERR_peek_error()) == SSL_R_UNEXPECTED_EOF_WHILE_READING)
                    throw NetError("Connection closed by the server");
                throw NetError("Connection broken: " + opensslErrors());
            }
            const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n > 0) {
                inbuf.append(buf, static_cast<qsizetype>(n));
                return true;
            }
            if (n == 0)
                throw NetError("Connection closed by the server");
            if (errno == EINTR)
                continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK)
                throw NetError("Connection broken: " + systemText(errno));
            if (!waitFd(fd, POLLIN, msLeft(deadline)))
                return false;
        }
    }

    void sendAll(const char* data, qsizetype size) {
        if (fd < 0)
            throw NetError("Not connected");
        std::optional<SigpipeBlock> block; // once per unit: the mask costs system calls
        if (ssl)
            block.emplace();
        while (size > 0) {
            const size_t piece = static_cast<size_t>(std::min(size, wire::kWriteChunkBytes));
            size_t done = 0;
            if (ssl) {
                ERR_clear_error();
                const int rc = SSL_write_ex(ssl, data, piece, &done);
                if (rc != 1) {
                    const int err = SSL_get_error(ssl, rc);
                    if (err == SSL_ERROR_WANT_READ || err == SSL_ERROR_WANT_WRITE) {
                        if (!waitFd(fd, err == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT,
                                    limits.writeStallMs))
                            throw NetError("The server stopped receiving");
                        continue; // retried with the same buffer, as TLS requires
                    }
                    if (err == SSL_ERROR_ZERO_RETURN ||
                        (err == SSL_ERROR_SYSCALL && ERR_peek_error() == 0))
                        throw NetError("Connection closed by the server");
                    throw NetError("Connection broken: " + opensslErrors());
                }
            } else {
                const ssize_t n = ::send(fd, data, piece, MSG_NOSIGNAL);
                if (n < 0) {
                    if (errno == EINTR)
                        continue;
                    if (errno == EAGAIN || errno == EWOULDBLOCK) {
                        if (!waitFd(fd, POLLOUT, limits.writeStallMs))
                            throw NetError("The server stopped receiving");
                        continue;
                    }
                    if (errno == EPIPE || errno == ECONNRESET)
                        throw NetError("Connection closed by the server");
                    throw NetError("Connection broken: " + systemText(errno));
                }
                done = static_cast<size_t>(n);
            }
            data += done;
            size -= static_cast<qsizetype>(done);
        }
    }
};

FaxConnection::FaxConnection() : d(std::make_unique<Impl>()) {}

FaxConnection::~FaxConnection() {
    close();
}

bool FaxConnection::isOpen() const {
    return d->fd >= 0;
}

void FaxConnection::connect(const QString& host, std::uint16_t port, bool tls,
                            const ConnectionLimits& limits) {
    close();
    d->limits = limits;
    const std::string name = host.trimmed().toStdString();
    if (name.empty())
        throw ConnectError("No server address is set");
    const auto deadline = Clock::now() + std::chrono::milliseconds(limits.connectMs);
    const Resolved resolved = resolve(name, port, deadline);
    std::string error = "no address found for " + name;
    for (size_t i = 0; i < resolved.addrs.size() && d->fd < 0; ++i) {
        if (msLeft(deadline) == 0) {
            error = "Connection timed out";
            break;
        }
        d->fd = connectOne(resolved.addrs[i], resolved.lens[i], deadline, error);
    }
    if (d->fd < 0)
        throw ConnectError("Cannot connect to " + name + ":" + std::to_string(port) + ": " + error);
    if (tls) {
        try {
            d->startTls(name);
        } catch (...) {
            d->reset();
            throw;
        }
    }
}

void FaxConnection::writeRaw(QByteArrayView data) {
    d->sendAll(data.data(), data.size());
}

void FaxConnection::writeLine(QStringView text) {
    const QByteArray bytes = wire::encodeLine(text);
    d->sendAll(bytes.constData(), bytes.size());
}

void FaxConnection::writeInteger(std::int32_t value) {
    const QByteArray bytes = wire::encodeInteger(value);
    d->sendAll(bytes.constData(), bytes.size());
}

void FaxConnection::writeBlock(QByteArrayView data) {
    if (data.size() > std::numeric_limits<std::int32_t>::max())
        throw NetError("Block too large to send");
    writeInteger(static_cast<std::int32_t>(data.size()));
    d->sendAll(data.data(), data.size());
}

QString FaxConnection::readLine() {
    qsizetype scanned = 0;
    for (;;) {
        const qsizetype lf = d->inbuf.indexOf('\n', scanned);
        if (lf >= 0) {
            QByteArrayView text(d->inbuf.constData(), lf);
            const qsizetype textLength = text.endsWith('\r') ? lf - 1 : lf;
            if (textLength > wire::kMaxLineBytes)
                throw NetError("The server sent a line longer than 16384 bytes");
            QString line = wire::decodeLine(text);
            d->inbuf.remove(0, lf + 1);
            return line;
        }
        scanned = d->inbuf.size();
        if (d->inbuf.size() > wire::kMaxLineBytes + 1) // room for a CR before the LF
            throw NetError("The server sent a line longer than 16384 bytes");
        if (!d->receiveSome(d->limits.lineIdleMs))
            return QString();
    }
}

std::int32_t FaxConnection::readInteger(int timeoutMs) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (d->inbuf.size() < 4) {
        if (!d->receiveSome(msLeft(deadline)))
            throw NetError("No answer from the server within " + std::to_string(timeoutMs) + " ms");
    }
    const std::int32_t value = wire::decodeInteger(d->inbuf.constData());
    d->inbuf.remove(0, 4);
    return value;
}

void FaxConnection::close() noexcept {
    d->reset();
}
