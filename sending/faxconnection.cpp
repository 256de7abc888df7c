#include "faxconnection.h"

#include "opensslsetup.h"
#include "socket.h"
#include "trust.h"
#include "wire.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace {

// The system's trusted roots that OpenSSL does not find by itself (Windows'
// certificate store), decoded once for the life of the process.
const std::vector<X509*>& systemRoots() {
    static const std::vector<X509*> roots = [] {
        std::vector<X509*> decoded;
        for (const auto& der : platform::systemRootCertificates()) {
            const unsigned char* p = der.data();
            if (X509* cert = d2i_X509(nullptr, &p, static_cast<long>(der.size())))
                decoded.push_back(cert);
        }
        ERR_clear_error();
        return decoded;
    }();
    return roots;
}

// Loads the trust store's files. POSIX: OpenSSL's defaults (the system's CA
// folder, or the files SSL_CERT_FILE and SSL_CERT_DIR name). Windows: only the
// files those two variables name, read as OpenSSL reads them (one it cannot
// read adds nothing). OpenSSL's default files there lie in a folder compiled
// in from the build machine, a path without a drive that names a folder on the
// current drive any user can make; the system's roots come from the Windows
// store instead (addSystemRoots).
bool loadTrustFiles(SSL_CTX* ctx) {
#ifdef _WIN32
    X509_STORE* store = SSL_CTX_get_cert_store(ctx);
    if (const char* file = std::getenv(X509_get_default_cert_file_env()); file && *file)
        X509_STORE_load_file(store, file);
    if (const char* dir = std::getenv(X509_get_default_cert_dir_env()); dir && *dir)
        X509_STORE_load_path(store, dir);
    ERR_clear_error();
    return true;
#else
    return SSL_CTX_set_default_verify_paths(ctx) == 1;
#endif
}

// Adds the system's roots to a connection's trust store; a root the store
// holds already is not an error.
void addSystemRoots(SSL_CTX* ctx) {
    X509_STORE* store = SSL_CTX_get_cert_store(ctx);
    for (X509* cert : systemRoots())
        X509_STORE_add_cert(store, cert);
    ERR_clear_error();
}

// The name the server's certificate is asked for (SNI). OpenSSL's macro of the
// same purpose hides a C-style cast; this is its call spelled out.
long setServerName(SSL* ssl, const std::string& host) {
    return SSL_ctrl(ssl, SSL_CTRL_SET_TLSEXT_HOSTNAME, TLSEXT_NAMETYPE_host_name,
                    const_cast<char*>(host.c_str()));
}

using SteadyClock = std::chrono::steady_clock;

int msLeft(SteadyClock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now())
            .count();
    return left > 0 ? static_cast<int>(left) : 0;
}

enum class Ready { Readable, Writable };

// Waits until the socket is ready or the time runs out. Returns false on
// time-out. With a cancel flag the wait looks at it between short slices and
// throws once it is set.
bool waitSocket(platform::Socket& socket, Ready ready, int timeoutMs,
                const std::atomic<bool>* cancel) {
    const auto deadline =
        SteadyClock::now() + std::chrono::milliseconds(timeoutMs > 0 ? timeoutMs : 0);
    try {
        for (;;) {
            if (cancel && cancel->load())
                throw NetError("Cancelled");
            const int left = msLeft(deadline);
            const int slice = cancel ? std::min(left, platform::Socket::kCancelCheckMs) : left;
            if (ready == Ready::Readable ? socket.waitReadable(slice) : socket.waitWritable(slice))
                return true;
            if (msLeft(deadline) == 0)
                return false;
        }
    } catch (const platform::SystemError& e) {
        throw NetError(std::string("Waiting on the connection failed: ") + e.what());
    }
}

// What TLS asks to wait for before the call is repeated.
Ready readyFor(int sslError) {
    return sslError == SSL_ERROR_WANT_READ ? Ready::Readable : Ready::Writable;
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

// Name resolution bounded by the connect deadline. An address literal is
// taken at once; a name lookup cannot be interrupted, so it runs on a helper
// thread that is abandoned when the time runs out (it only drops its result).
std::vector<platform::SocketAddress> resolve(const std::string& host, std::uint16_t port,
                                             SteadyClock::time_point deadline,
                                             const std::atomic<bool>* cancel) {
    platform::Resolution literal = platform::resolveAddress(host, port, true);
    if (!literal.addresses.empty())
        return std::move(literal.addresses);

    struct Lookup {
        std::mutex m;
        std::condition_variable cv;
        bool done = false;
        platform::Resolution result;
    };
    auto lookup = std::make_shared<Lookup>();
    std::thread([lookup, host, port] {
        platform::Resolution result = platform::resolveAddress(host, port, false);
        std::lock_guard lock(lookup->m);
        lookup->result = std::move(result);
        lookup->done = true;
        lookup->cv.notify_all();
    }).detach();

    std::unique_lock lock(lookup->m);
    for (;;) {
        if (cancel && cancel->load())
            throw ConnectError("Looking up " + host + " was cancelled");
        const auto slice =
            std::min(deadline, SteadyClock::now() +
                                   std::chrono::milliseconds(platform::Socket::kCancelCheckMs));
        if (lookup->cv.wait_until(lock, slice, [&] { return lookup->done; }))
            break;
        if (SteadyClock::now() >= deadline)
            throw ConnectError("Looking up " + host + " timed out");
    }
    if (lookup->result.addresses.empty())
        throw ConnectError("Cannot find " + host + ": " + lookup->result.error);
    return std::move(lookup->result.addresses);
}

} // namespace

struct FaxConnection::Impl {
    platform::Socket socket;
    SSL_CTX* ctx = nullptr;
    SSL* ssl = nullptr;
    ConnectionLimits limits;
    QByteArray inbuf;

    void reset() noexcept {
        if (ssl) {
            platform::BrokenPipeGuard guard;
            ERR_clear_error();
            SSL_shutdown(ssl); // sends close notify; the reply is not awaited
            SSL_free(ssl);
            ssl = nullptr;
        }
        if (ctx) {
            SSL_CTX_free(ctx);
            ctx = nullptr;
        }
        // Take what has already arrived, without waiting, so closing does not
        // reset the connection under data the server still reads.
        socket.discardReceived();
        socket.close();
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
        prepareOpenSsl();
        ERR_clear_error();
        ctx = SSL_CTX_new(TLS_client_method());
        if (!ctx)
            throw ConnectError("TLS cannot be set up: " + opensslErrors());
        SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
        SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
        if (!loadTrustFiles(ctx))
            throw ConnectError("TLS trust store cannot be loaded: " + opensslErrors());
        addSystemRoots(ctx);
        ssl = SSL_new(ctx);
        // OpenSSL's socket BIO keeps the handle in an int. A Winsock SOCKET fits
        // in it, as OpenSSL's own Windows builds rely on.
        if (!ssl || SSL_set_fd(ssl, static_cast<int>(socket.nativeHandle())) != 1)
            throw ConnectError("TLS cannot be set up: " + opensslErrors());
        SSL_set_hostflags(ssl, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
        if (platform::isAddressLiteral(host)) {
            if (X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), host.c_str()) != 1)
                throw ConnectError("TLS cannot be set up: " + opensslErrors());
        } else if (setServerName(ssl, host) != 1 || SSL_set1_host(ssl, host.c_str()) != 1) {
            throw ConnectError("TLS cannot be set up: " + opensslErrors());
        }

        const auto deadline = SteadyClock::now() + std::chrono::milliseconds(limits.handshakeMs);
        for (;;) {
            platform::BrokenPipeGuard guard;
            ERR_clear_error();
            const int rc = SSL_connect(ssl);
            if (rc == 1)
                break;
            const int err = SSL_get_error(ssl, rc);
            if (err == SSL_ERROR_WANT_READ || err == SSL_ERROR_WANT_WRITE) {
                if (!waitSocket(socket, readyFor(err), msLeft(deadline), limits.cancel))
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
        const auto deadline = SteadyClock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            if (!socket.isOpen())
                throw NetError("Not connected");
            if (ssl) {
                platform::BrokenPipeGuard guard;
                ERR_clear_error();
                size_t got = 0;
                const int rc = SSL_read_ex(ssl, buf, sizeof buf, &got);
                if (rc == 1) {
                    inbuf.append(buf, static_cast<qsizetype>(got));
                    return true;
                }
                const int err = SSL_get_error(ssl, rc);
                if (err == SSL_ERROR_WANT_READ || err == SSL_ERROR_WANT_WRITE) {
                    if (!waitSocket(socket, readyFor(err), msLeft(deadline), limits.cancel))
                        return false;
                    continue;
                }
                if (err == SSL_ERROR_ZERO_RETURN ||
                    (err == SSL_ERROR_SYSCALL && ERR_peek_error() == 0) ||
                    ERR_GET_REASON(ERR_peek_error()) == SSL_R_UNEXPECTED_EOF_WHILE_READING)
                    throw NetError("Connection closed by the server");
                throw NetError("Connection broken: " + opensslErrors());
            }
            std::optional<std::size_t> n;
            try {
                n = socket.receive(buf, sizeof buf);
            } catch (const platform::SocketError& e) {
                throw NetError(std::string("Connection broken: ") + e.what());
            }
            if (n && *n > 0) {
                inbuf.append(buf, static_cast<qsizetype>(*n));
                return true;
            }
            if (n)
                throw NetError("Connection closed by the server");
            if (!waitSocket(socket, Ready::Readable, msLeft(deadline), limits.cancel))
                return false;
        }
    }

    void sendAll(const char* data, qsizetype size) {
        if (!socket.isOpen())
            throw NetError("Not connected");
        std::optional<platform::BrokenPipeGuard> guard; // once per unit: it costs system calls
        if (ssl)
            guard.emplace();
        while (size > 0) {
            const size_t piece = static_cast<size_t>(std::min(size, wire::kWriteChunkBytes));
            size_t done = 0;
            if (ssl) {
                ERR_clear_error();
                const int rc = SSL_write_ex(ssl, data, piece, &done);
                if (rc != 1) {
                    const int err = SSL_get_error(ssl, rc);
                    if (err == SSL_ERROR_WANT_READ || err == SSL_ERROR_WANT_WRITE) {
                        if (!waitSocket(socket, readyFor(err), limits.writeStallMs, limits.cancel))
                            throw NetError("The server stopped receiving");
                        continue; // retried with the same buffer, as TLS requires
                    }
                    if (err == SSL_ERROR_ZERO_RETURN ||
                        (err == SSL_ERROR_SYSCALL && ERR_peek_error() == 0))
                        throw NetError("Connection closed by the server");
                    throw NetError("Connection broken: " + opensslErrors());
                }
            } else {
                std::optional<std::size_t> n;
                try {
                    n = socket.send(data, piece);
                } catch (const platform::SocketError& e) {
                    if (e.kind() == platform::SocketError::Kind::ConnectionLost)
                        throw NetError("Connection closed by the server");
                    throw NetError(std::string("Connection broken: ") + e.what());
                }
                if (!n) {
                    if (!waitSocket(socket, Ready::Writable, limits.writeStallMs, limits.cancel))
                        throw NetError("The server stopped receiving");
                    continue;
                }
                done = *n;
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
    return d->socket.isOpen();
}

void FaxConnection::connect(const QString& host, std::uint16_t port, bool tls,
                            const ConnectionLimits& limits) {
    close();
    d->limits = limits;
    const std::string name = host.trimmed().toStdString();
    if (name.empty())
        throw ConnectError("No server address is set");
    const auto deadline = SteadyClock::now() + std::chrono::milliseconds(limits.connectMs);
    const std::vector<platform::SocketAddress> addresses =
        resolve(name, port, deadline, limits.cancel);
    std::string error = "no address found for " + name;
    for (const platform::SocketAddress& address : addresses) {
        if (msLeft(deadline) == 0) {
            error = "Connection timed out";
            break;
        }
        try {
            d->socket = platform::Socket::connect(address, msLeft(deadline), limits.cancel);
            break;
        } catch (const platform::SystemError& e) {
            error = e.what();
        }
    }
    if (!d->socket.isOpen())
        throw ConnectError("Cannot connect to " + name + ":" + std::to_string(port) + ": " + error);
    d->socket.setNoDelay();
    if (tls) {
        try {
            d->startTls(name);
        } catch (...) {
            d->reset();
            throw;
        }
    }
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
    const auto deadline = SteadyClock::now() + std::chrono::milliseconds(timeoutMs);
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
