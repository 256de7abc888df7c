// Upload throughput of the send exchange over loopback, plain and TLS, against
// raw loopback throughput of the same bytes through a plain socket pair; and
// peak memory during a large upload.
//
//   upload_bench [--pages N] [--page-kb K] [--runs R] [--memory-page-kb K]
//
// The peer is an in-process sink that answers the login and "READY" and then
// discards everything. Pages are written by the world's page extraction into
// the exchange's temporary files, so the file round trip per page is part of
// the measured path (the TIFF parsing of the real extraction is not).

#include "sendexchange.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <malloc.h>
#include <mutex>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

using SteadyClock = std::chrono::steady_clock;
const QString kCorr = QStringLiteral("0123456789ABCDEF0123456789ABCDEF");

// ---- The sink ---------------------------------------------------------------

class Sink {
public:
    enum Mode { Raw, Exchange };
    Sink(Mode mode, SSL_CTX* tls) : mode_(mode), ctx_(tls) {
        lfd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int one = 1;
        ::setsockopt(lfd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        ::inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
        ::bind(lfd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(lfd_, 4);
        socklen_t len = sizeof a;
        ::getsockname(lfd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] { loop(); });
    }
    ~Sink() {
        stop_ = true;
        ::shutdown(lfd_, SHUT_RDWR);
        ::close(lfd_);
        thread_.join();
    }
    std::uint16_t port() const { return port_; }
    // Waits until one connection has ended; returns the bytes it received.
    long long waitDone() {
        std::unique_lock lock(m_);
        cv_.wait_for(lock, std::chrono::seconds(120), [&] { return done_ > 0; });
        --done_;
        return lastBytes_;
    }

private:
    void loop() {
        while (!stop_) {
            const int fd = ::accept4(lfd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0)
                return;
            long long total = 0;
            SSL* ssl = nullptr;
            if (ctx_) {
                ssl = SSL_new(ctx_);
                SSL_set_fd(ssl, fd);
                if (SSL_accept(ssl) != 1) {
                    SSL_free(ssl);
                    ::close(fd);
                    continue;
                }
            }
            auto rd = [&](char* b, int n) -> int {
                return ssl ? SSL_read(ssl, b, n) : static_cast<int>(::recv(fd, b, n, 0));
            };
            auto wr = [&](const char* b, int n) {
                if (ssl)
                    SSL_write(ssl, b, n);
                else
                    ::send(fd, b, n, MSG_NOSIGNAL);
            };
            std::string head;
            int stage = mode_ == Raw ? 2 : 0;
            static thread_local char buf[1 << 16];
            for (;;) {
                const int n = rd(buf, sizeof buf);
                if (n <= 0)
                    break;
                total += n;
                if (stage < 2) {
                    head.append(buf, n);
                    if (stage == 0) {
                        size_t lines = 0, pos = 0;
                        while ((pos = head.find("\r\n", pos)) != std::string::npos) {
                            ++lines;
                            pos += 2;
                        }
                        if (lines >= 3) {
                            wr("OK\r\n", 4);
                            stage = 1;
                        }
                    }
                    if (stage == 1 &&
                        head.find(kCorr.toStdString() + "\r\n") != std::string::npos) {
                        wr("READY\r\n", 7);
                        stage = 2;
                        head.clear();
                    }
                }
            }
            if (ssl) {
                SSL_shutdown(ssl);
                SSL_free(ssl);
            }
            ::close(fd);
            std::lock_guard lock(m_);
            lastBytes_ = total;
            ++done_;
            cv_.notify_all();
        }
    }

    Mode mode_;
    SSL_CTX* ctx_;
    int lfd_ = -1;
    std::uint16_t port_ = 0;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::mutex m_;
    std::condition_variable cv_;
    int done_ = 0;
    long long lastBytes_ = 0;
};

// ---- The world ----------------------------------------------------------------

class BenchWorld : public SendWorld {
public:
    explicit BenchWorld(const QByteArray& page) : page_(page) {}
    void addStatusLine(const QString& text) override {
        if (text == QLatin1String("Sending your fax. Please wait..."))
            uploadStart = SteadyClock::now();
    }
    void setSendButtonsEnabled(bool) override {}
    QString translatedMessage(const QString& d, const QString&) override { return d; }
    void showErrorMessage(const QString& t) override {
        std::fprintf(stderr, "message: %s\n", qPrintable(t));
    }
    void showUnhandledError(const QString& t) override {
        std::fprintf(stderr, "error: %s\n", qPrintable(t));
    }
    void writeFailoverServers(const QString&, const QString&) override {}
    void setNumberStr(const QString&) override {}
    void setCoverNote(const QStringList&) override {}
    void extractTiffPage(const QString&, const QString& target, int) override {
        QFile f(target);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered) ||
            f.write(page_) != page_.size())
            throw std::runtime_error("cannot write page");
    }
    void saveToAddressBook() override {}
    void saveFaxInfo(const FaxInfo&) override {}
    void closeDialog() override {}

    SteadyClock::time_point uploadStart;

private:
    const QByteArray& page_;
};

SendJob makeJob(std::uint16_t port, bool tls, int pages) {
    SendJob job;
    job.recipients = {QStringLiteral("15550100199@Bench")};
    job.subject = QStringLiteral("bench");
    job.userName = QStringLiteral("demo");
    job.password = QStringLiteral("demo");
    job.correlation = kCorr;
    job.imagePath = QStringLiteral("image.tif");
    job.pageCount = pages;
    job.serverIp = job.serverIp2 = job.broadcastIp = QStringLiteral("127.0.0.1");
    job.useTls = tls;
    job.port = port;
    return job;
}

std::string tempDir() {
    const char* t = std::getenv("TMPDIR");
    return t && *t ? t : "/tmp";
}

double seconds(SteadyClock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// The time to send the pages in 32 KB writes through one plain loopback connection; with
// viaFile, each page first makes the same temporary-file round trip as in the
// exchange (create, write, read back, delete).
double rawRun(Sink& sink, const QByteArray& page, int pages, bool viaFile = false) {
    const auto start = SteadyClock::now();
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(sink.port());
    ::inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
        std::abort();
    QByteArray copy;
    for (int i = 0; i < pages; ++i) {
        const QByteArray* data = &page;
        if (viaFile) {
            // As the exchange does it: create, close, reopen truncating, write,
            // close, read back, delete.
            std::string name = tempDir() + "/tmpXXXXXX";
            int tf = ::mkstemp(name.data());
            ::close(tf);
            tf = ::open(name.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
            if (tf < 0 || ::write(tf, page.constData(), size_t(page.size())) != page.size())
                std::abort();
            ::close(tf);
            tf = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
            copy.resize(page.size());
            if (::read(tf, copy.data(), size_t(copy.size())) != copy.size())
                std::abort();
            ::close(tf);
            ::unlink(name.c_str());
            data = &copy;
        }
        for (qsizetype off = 0; off < data->size();) {
            const ssize_t n = ::send(
                fd, data->constData() + off,
                static_cast<size_t>(std::min<qsizetype>(32768, data->size() - off)), MSG_NOSIGNAL);
            if (n <= 0)
                std::abort();
            off += n;
        }
    }
    ::close(fd);
    sink.waitDone();
    return seconds(SteadyClock::now() - start);
}

// The time of the upload: from the first page (after connect, login and
// "READY") until the peer has received the last byte.
double exchangeRun(Sink& sink, bool tls, const QByteArray& page, int pages) {
    BenchWorld world(page);
    const SendOutcome out = SendExchange(makeJob(sink.port(), tls, pages)).run(world);
    sink.waitDone();
    const double s = seconds(SteadyClock::now() - world.uploadStart);
    if (out.result != SendOutcome::Accepted || out.blocksSent != pages) {
        std::fprintf(stderr, "exchange failed: %s\n", qPrintable(out.error));
        std::exit(1);
    }
    return s;
}

// Bytes the heap holds: arena blocks in use plus blocks mapped on their own
// (large buffers such as a page).
long long heapInUse() {
    const struct mallinfo2 m = ::mallinfo2();
    return static_cast<long long>(m.uordblks + m.hblkhd);
}

// Samples heapInUse every 100 microseconds on a thread of its own and keeps the
// largest value (the kernel's resident high-water mark is not reliable in
// every sandbox, the heap's own count is).
class HeapPeak {
public:
    HeapPeak()
        : thread_([this] {
              while (!stop_) {
                  peak_ = std::max(peak_.load(), heapInUse());
                  std::this_thread::sleep_for(std::chrono::microseconds(100));
              }
          }) {}
    long long stop() {
        stop_ = true;
        thread_.join();
        return peak_;
    }

private:
    std::atomic<bool> stop_{false};
    std::atomic<long long> peak_{0};
    std::thread thread_;
};

// A throwaway CA-less certificate for the TLS sink, made with the openssl tool.
SSL_CTX* makeServerContext(const QTemporaryDir& dir) {
    const std::string d = dir.path().toStdString();
    const std::string cmd =
        "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 "
        "-subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 -keyout '" +
        d + "/k.pem' -out '" + d + "/c.pem' 2>/dev/null";
    if (std::system(cmd.c_str()) != 0)
        return nullptr;
    SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
    SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
    if (SSL_CTX_use_certificate_chain_file(ctx, (d + "/c.pem").c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(ctx, (d + "/k.pem").c_str(), SSL_FILETYPE_PEM) != 1)
        return nullptr;
    qputenv("SSL_CERT_FILE", QByteArray::fromStdString(d + "/c.pem"));
    return ctx;
}

int intArg(int argc, char** argv, const char* name, int def) {
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], name) == 0)
            return std::atoi(argv[i + 1]);
    return def;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int pages = intArg(argc, argv, "--pages", 100);
    const int runs = intArg(argc, argv, "--runs", 5);
    const int memoryPageKb = intArg(argc, argv, "--memory-page-kb", 4096);
    QTemporaryDir dir;
    SSL_CTX* ctx = makeServerContext(dir);
    if (!ctx) {
        std::fprintf(stderr, "cannot make the TLS sink's certificate\n");
        return 1;
    }

    // Peak heap during the upload of `pages` large pages, above what the heap
    // held before (the page pattern the fake extraction writes included).
    for (const bool tls : {false, true}) {
        const QByteArray page(qsizetype(memoryPageKb) * 1024, 'm');
        Sink sink(Sink::Exchange, tls ? ctx : nullptr);
        exchangeRun(sink, tls, page, 2); // warm up
        const long long before = heapInUse();
        HeapPeak sampler;
        exchangeRun(sink, tls, page, pages);
        const long long peak = sampler.stop();
        std::printf(
            "memory (%s): %d pages of %d KB (%.0f MB in all): heap before %lld KB, peak %lld KB, "
            "growth %lld KB = %.2f pages\n",
            tls ? "tls" : "plain", pages, memoryPageKb, pages * memoryPageKb / 1024.0,
            before / 1024, peak / 1024, (peak - before) / 1024,
            double(peak - before) / (memoryPageKb * 1024.0));
    }

    std::printf("temporary folder: %s\n", tempDir().c_str());
    std::printf("%-8s %-8s %8s %10s %10s %8s %9s\n", "page KB", "mode", "MB", "best s", "MB/s",
                "of raw", "of +file");
    for (const int pageKb : {intArg(argc, argv, "--page-kb", 48), 1024}) {
        const QByteArray page(qsizetype(pageKb) * 1024, 'p');
        const double mb = double(page.size()) * pages / (1024.0 * 1024.0);
        double best[4] = {1e9, 1e9, 1e9, 1e9};
        Sink raw(Sink::Raw, nullptr), plain(Sink::Exchange, nullptr), tls(Sink::Exchange, ctx);
        for (int r = 0; r < runs; ++r) {
            best[0] = std::min(best[0], rawRun(raw, page, pages));
            best[1] = std::min(best[1], rawRun(raw, page, pages, true));
            best[2] = std::min(best[2], exchangeRun(plain, false, page, pages));
            best[3] = std::min(best[3], exchangeRun(tls, true, page, pages));
        }
        const char* names[4] = {"raw", "raw+file", "plain", "tls"};
        for (int i = 0; i < 4; ++i)
            std::printf("%-8d %-8s %8.1f %10.4f %10.1f %7.0f%% %8.0f%%\n", pageKb, names[i], mb,
                        best[i], mb / best[i], 100.0 * best[0] / best[i],
                        100.0 * best[1] / best[i]);
    }
    SSL_CTX_free(ctx);
    return 0;
}
