/*
 * Plays the server side for client tests in two ways. ScriptedPeer runs its steps on a thread of
 * its own over one accepted connection, collecting incoming bytes even while it sends or pauses,
 * and hands them over once that thread has been joined. RefServer launches an external server,
 * polls its output text until the ports appear in it, and stops the server on destruction. Both
 * measure their waits against a steady clock, so changes to the system time don't matter.
 */
#include "peers.h"

#include "testutil.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QThread>

#ifdef _WIN32
#include <windows.h>
#endif

#include <chrono>

namespace peers {

namespace {
using SteadyClock = std::chrono::steady_clock;

int msLeft(SteadyClock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now())
            .count();
    // Clamped at 0 so that a passed deadline doesn't become a negative timeout; a remainder under
    // one millisecond also counts as expired.
    return left > 0 ? static_cast<int>(left) : 0;
}

// Listens on address:port (port 0: a free one); a closed socket when that fails.
platform::Socket listenOn(const char* address, std::uint16_t port) {
    const platform::Resolution r = platform::resolveAddress(address, port, true);
    if (r.addresses.empty())
        return {};
    try {
        return platform::Socket::listen(r.addresses.front());
    } catch (const platform::SocketError&) {
        return {};
    }
}
} // namespace

std::uint16_t freePort(const char* address) {
    // The listening socket is a temporary that ends with this statement, so nothing reserves the
    // port afterwards and another process may take it.
    return listenOn(address, 0).localPort();
}

QByteArray be32(std::int32_t v) {
    // Shifting the unsigned value keeps negative numbers well defined: 258 gives 00 00 01 02, and
    // -1 gives FF FF FF FF.
    const auto u = static_cast<std::uint32_t>(v);
    const char b[4] = {char(u >> 24), char(u >> 16), char(u >> 8), char(u)};
    return QByteArray(b, 4);
}

QByteArray block(const QByteArray& data) {
    // The size counts the data without its own four bytes, so "abc" becomes 00 00 00 03 61 62 63.
    // Empty data gives four zero bytes.
    return be32(static_cast<std::int32_t>(data.size())) + data;
}

ScriptedPeer::ScriptedPeer(std::vector<Step> steps, const char* address, std::uint16_t port)
    : listener_(listenOn(address, port)), port_(listener_.localPort()) {
    // The thread starts after listener_ and port_ are set, so port() is usable as soon as the
    // constructor returns.
    thread_ = std::thread([this, s = std::move(steps)]() mutable { run(std::move(s)); });
}

ScriptedPeer::~ScriptedPeer() {
    if (thread_.joinable())
        thread_.join();
}

QByteArray ScriptedPeer::received() {
    // Joining is what makes received_ readable without a lock, because the thread writes to it
    // until it ends. The client should have closed and any awaited flag been set before this call,
    // or it can block until the 20 seconds run out. A second call returns the same bytes.
    if (thread_.joinable())
        thread_.join();
    return received_;
}

void ScriptedPeer::run(std::vector<Step> steps) {
    // One deadline covers accepting and every step together, so a slow early step leaves less time
    // for later ones.
    const auto deadline = SteadyClock::now() + std::chrono::seconds(20);
    if (!listener_.isOpen())
        return;
    platform::Socket peer;
    try {
        peer = listener_.accept(msLeft(deadline));
    } catch (const platform::SocketError&) {
        return;
    }
    if (!peer.isOpen())
        return;
    // Reads what arrives within waitMs: 1 data, 0 nothing yet, -1 closed or out of time.
    auto readSome = [&](int waitMs) {
        // Checked first because callers loop on a result of 0; without it an expired deadline
        // would leave them spinning.
        if (msLeft(deadline) == 0)
            return -1;
        try {
            if (!peer.waitReadable(std::min(waitMs, msLeft(deadline))))
                return 0;
            char buf[65536];
            // No value means nothing could be read just now, while a count of zero means the
            // client closed its side.
            const std::optional<std::size_t> n = peer.receive(buf, sizeof buf);
            if (!n)
                return 0;
            if (*n == 0)
                return -1;
            received_.append(buf, static_cast<qsizetype>(*n));
            return 1;
        } catch (const platform::SystemError&) {
            return -1;
        }
    };
    // Sends all of bytes, receiving meanwhile so the client is never blocked on
    // writing; false when the client has gone.
    auto sendAll = [&](const QByteArray& bytes) {
        qsizetype sent = 0;
        try {
            while (sent < bytes.size()) {
                const std::optional<std::size_t> n = peer.send(
                    bytes.constData() + sent, static_cast<std::size_t>(bytes.size() - sent));
                if (n) {
                    sent += static_cast<qsizetype>(*n);
                    continue;
                }
                if (msLeft(deadline) == 0 || readSome(0) < 0)
                    return false;
                // The short wait returns soon to reading, in case the client is itself stuck
                // writing and won't read until its bytes are taken.
                peer.waitWritable(std::min(10, msLeft(deadline)));
            }
        } catch (const platform::SystemError&) {
            return false;
        }
        return true;
    };
    // Where the next WaitFor starts searching in received_.
    qsizetype cursor = 0;
    bool open = true;
    for (const Step& step : steps) {
        if (!open)
            break;
        switch (step.kind) {
        case Step::WaitFor:
            for (;;) {
                // Searches before reading, since the bytes may have come in during an earlier
                // step. Moving the cursor past each match makes a repeated pattern need a new
                // occurrence: with "ABAB" received, two waits for "AB" end at 2 and 4.
                const qsizetype at = received_.indexOf(step.bytes, cursor);
                if (at >= 0) {
                    cursor = at + step.bytes.size();
                    break;
                }
                if (readSome(msLeft(deadline)) < 0) {
                    open = false;
                    // Leaves just the inner loop; the cleared flag then ends the script before the
                    // next step.
                    break;
                }
            }
            break;
        case Step::Send:
            open = sendAll(step.bytes);
            break;
        case Step::Pause: {
            // Keep receiving while silent, so the client is never blocked on
            // writing; a client that closes ends the script.
            const auto until = SteadyClock::now() + std::chrono::milliseconds(step.ms);
            while (open && msLeft(until) > 0)
                if (readSome(msLeft(until)) < 0)
                    open = false;
            break;
        }
        case Step::Silence:
            while (readSome(msLeft(deadline)) >= 0) {
            }
            open = false;
            break;
        case Step::WaitUntil:
            // The 10 ms limit is how often the flag is looked at again while the client sends
            // nothing. The flag is held by pointer, so it must outlive this thread.
            while (open && !step.flag->load())
                if (readSome(10) < 0)
                    open = false;
            break;
        case Step::Close:
            open = false;
            break;
        }
    }
    // Skipped when a step has ended the connection; otherwise late bytes from the client are still
    // recorded.
    while (open && readSome(msLeft(deadline)) >= 0) {
    }
}

#ifdef _WIN32
namespace {
// The Unix path of a Windows path under Wine (kernel32's wine_get_unix_file_name);
// empty on Windows itself.
QString unixPath(const QString& path) {
    using UnixFileName = char*(__cdecl*)(const wchar_t*);
    const auto toUnix = reinterpret_cast<UnixFileName>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    // The function is looked up at run time because Windows doesn't export it, and linking to it
    // directly would stop the program from loading there.
    if (toUnix == nullptr)
        return {};
    char* name = toUnix(reinterpret_cast<const wchar_t*>(QDir::toNativeSeparators(path).utf16()));
    if (name == nullptr)
        return {};
    const QString result = QString::fromUtf8(name);
    // Wine allocates the name on the process heap, so it is released here once it has been copied.
    HeapFree(GetProcessHeap(), 0, name);
    return result;
}
} // namespace
#endif

// On Linux the server is a child process read through a pipe. A Windows test
// runs under Wine, which starts the server (a Unix program) itself: the
// server's output does not reach this process's pipes and no handle ends it.
// There it writes its lines to a file, reads its paths as Unix paths, and
// stops when its run file is removed.
RefServer::RefServer(const QString& stateDir, const QStringList& options) {
    const QString script = testutil::sourceDir() + QStringLiteral("/tools/refserver/start.sh");
    static const QRegularExpression listening(QStringLiteral("plain=(\\w+) tls=(\\w+)"));
#ifdef _WIN32
    files_ = std::make_unique<QTemporaryDir>();
    logFile_ = files_->filePath(QStringLiteral("output.txt"));
    runFile_ = files_->filePath(QStringLiteral("running"));
    // Has to exist before the launch, because the server runs only as long as it finds this file.
    testutil::writeFile(runFile_, {});
    const QString state = unixPath(stateDir);
    const QStringList wineOptions{QStringLiteral("--log"), unixPath(logFile_),
                                  QStringLiteral("--while-exists"), unixPath(runFile_)};
    if (state.isEmpty() ||
        !QProcess::startDetached(script, QStringList{state} + options + wineOptions)) {
        output_ = QStringLiteral("the reference server runs only under Wine");
        return;
    }
#else
    // Error output joins the same text, so a failed start can be explained from output().
    proc_.setProcessChannelMode(QProcess::MergedChannels);
    proc_.start(script, QStringList{stateDir} + options);
#endif
    if (!readUntil([&] { return listening.match(output_).hasMatch(); }, 20000))
        return;
    const auto m = listening.match(output_);
    // A word that isn't a number converts to 0, which marks that port as absent; ok() needs just
    // one of the two.
    plain_ = static_cast<std::uint16_t>(m.captured(1).toUInt());
    tls_ = static_cast<std::uint16_t>(m.captured(2).toUInt());
}

bool RefServer::readUntil(const std::function<bool()>& done, int waitMs) {
    const auto deadline = SteadyClock::now() + std::chrono::milliseconds(waitMs);
    for (;;) {
        // Pipe output arrives in pieces and is appended, whereas the log file is read whole each
        // time and replaces the text. An empty logFile_ selects the pipe.
        if (logFile_.isEmpty()) {
            output_ += QString::fromUtf8(proc_.readAll());
        } else {
            output_ = QString::fromUtf8(testutil::readFile(logFile_));
        }
        // Tested before the deadline, so output already there counts even with a wait of 0.
        if (done())
            return true;
        if (msLeft(deadline) == 0)
            return false;
        if (logFile_.isEmpty()) {
            // A server that has exited can't print more, so waiting stops early. The log file
            // variant has no process to ask and relies on the deadline.
            if (!proc_.waitForReadyRead(std::min(200, msLeft(deadline))) &&
                proc_.state() == QProcess::NotRunning)
                return false;
        } else {
            QThread::msleep(std::min(50, msLeft(deadline)));
        }
    }
}

QString RefServer::collectOutput(int waitMs) {
    // Compared with the text gathered so far, so lines still waiting in the pipe count as new.
    const qsizetype before = output_.size();
    readUntil([&] { return output_.size() > before; }, waitMs);
    return output_;
}

RefServer::~RefServer() {
    if (!runFile_.isEmpty()) {
        QFile::remove(runFile_);
        // Waits for the closing line so that the server is done with the log before the temporary
        // folder is deleted.
        readUntil([&] { return output_.contains(QStringLiteral("refserver: stopped")); }, 5000);
        return;
    }
    if (proc_.state() != QProcess::NotRunning) {
        proc_.terminate();
        if (!proc_.waitForFinished(3000)) {
            proc_.kill();
            proc_.waitForFinished(3000);
        }
    }
}

} // namespace peers
