#include "sendexchange.h"

#include "errors.h"
#include "inilang.h"
#include "logging.h"
#include "platform.h"
#include "recipients.h"
#include "statusquery.h"
#include "workerwait.h"

#include <QBuffer>
#include <QFile>
#include <QObject>

#include <exception>
#include <filesystem>
#include <functional>
#include <system_error>

namespace {

QString message(SendWorld& w, const MessageKey& m) {
    return w.translatedMessage(QString::fromUtf8(m.defaultText), QString::fromUtf8(m.key));
}

constexpr int kMaxFailoverRecipients = 10;

// Deletes a temporary page file when it goes out of scope; a failure is ignored.
class TempFile {
public:
    TempFile() : path_(platform::createTempFile("tmp")) {}
    ~TempFile() {
        std::error_code ec;
        std::filesystem::remove(path_, ec);
    }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    QString path() const { return QString::fromStdString(path_.string()); }

private:
    std::filesystem::path path_;
};

// Reads a whole file into one buffer of its size (unbuffered: a buffered read
// would hold the page twice).
QByteArray readWholeFile(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        throw std::runtime_error("Cannot open " + path.toStdString() + ": " +
                                 f.errorString().toStdString());
    const qint64 size = f.size();
    if (size > std::numeric_limits<std::int32_t>::max())
        throw std::runtime_error("Page file too large: " + path.toStdString());
    QByteArray bytes(static_cast<qsizetype>(size), Qt::Uninitialized);
    qint64 done = 0;
    while (done < size) {
        const qint64 n = f.read(bytes.data() + done, size - done);
        if (n <= 0)
            throw std::runtime_error("Cannot read " + path.toStdString() + ": " +
                                     f.errorString().toStdString());
        done += n;
    }
    return bytes;
}

QString errorText(std::exception_ptr e) {
    try {
        std::rethrow_exception(e);
    } catch (const AppError& ex) {
        return ex.message();
    } catch (const std::exception& ex) {
        return QString::fromUtf8(ex.what());
    } catch (...) {
        return QStringLiteral("Unknown error");
    }
}

} // namespace

SendExchange::SendExchange(SendJob job) : job_(std::move(job)) {}

SendOutcome SendExchange::run(SendWorld& w) {
    SendOutcome out;
    const qsizetype n = job_.recipients.size();
    const bool broadcast = n > kMaxFailoverRecipients;
    const bool tls = job_.useTls;
    const std::uint16_t port = job_.port ? job_.port : faxServerPort(tls);
    const QString subject = job_.subject.isEmpty() ? QStringLiteral("no subject") : job_.subject;
    const QString recip = n == 1 ? getEntryNumber(job_.recipients.front()) + u'@' + job_.toText
                                 : QString::number(n) + QStringLiteral("-Numbers@Broadcast");

    auto record = [&](int status, const QString& serverip, const QString& message) {
        FaxInfo info{recip,    subject,        status, job_.correlation,
                     serverip, job_.coverKind, 1,      message};
        out.record = info;
        w.saveFaxInfo(info);
    };

    FaxConnection conn;
    bool closed = false;
    auto closing = [&] {
        closed = true;
        w.addStatusLine(QStringLiteral("Disconnecting..."));
        conn.close();
        w.addStatusLine(QStringLiteral("Disconnected."));
    };

    try {
        w.setSendButtonsEnabled(false);

        // Connect: the first host, then (1 to 10 recipients) the second once.
        QString host = broadcast ? job_.broadcastIp : job_.serverIp;
        bool bySecond = false;
        w.addStatusLine(QStringLiteral("Connecting...please wait..."));
        qCInfo(lcSend) << "job" << job_.correlation << "to" << n << "recipients," << job_.pageCount
                       << "pages, cover" << job_.coverKind << "- connecting to" << host << port
                       << (tls ? "TLS" : "plain");
        try {
            conn.connect(host, port, tls, job_.limits);
            w.addStatusLine(QStringLiteral("Connected."));
        } catch (const ConnectError& first) {
            qCInfo(lcSend) << "first host" << host << "failed:" << first.what();
            bool connected = false;
            if (!broadcast) {
                host = job_.serverIp2;
                try {
                    conn.connect(host, port, tls, job_.limits);
                    connected = true;
                    bySecond = true;
                } catch (const ConnectError& second) {
                    qCInfo(lcSend) << "second host" << host << "failed:" << second.what();
                }
            }
            if (!connected) {
                w.showErrorMessage(message(w, Msg::CannotConnect));
                out.result = SendOutcome::NoConnection;
                record(FaxStatus::NoConnection, QString(), QString());
                w.closeDialog();
                closing();
                return out;
            }
        }
        out.host = host;
        qCInfo(lcSend) << "connected to" << host << (bySecond ? "(second host)" : "");

        // The server that answered comes first next time.
        if (bySecond && job_.serverIp2 != job_.serverIp) {
            w.writeFailoverServers(job_.serverIp, job_.serverIp2);
        }

        // Log in.
        conn.writeLine(u"START_NEW_VER6");
        conn.writeLine(job_.userName);
        conn.writeLine(job_.password);
        if (conn.readLine() == QLatin1String("_USER_UNAUTH_")) {
            qCInfo(lcSend) << "credentials refused for" << job_.userName;
            conn.close();
            w.showErrorMessage(message(w, Msg::NotAuthorized));
            out.result = SendOutcome::NotAuthorized;
            record(FaxStatus::CredentialsRefused, host, QString());
            w.closeDialog();
            closing();
            return out;
        }

        // Announce the job.
        const bool withCover = job_.coverKind > 0;
        conn.writeLine(subject);
        conn.writeInteger(static_cast<std::int32_t>(n));
        for (const QString& entry : std::as_const(job_.recipients)) {
            w.setNumberStr(getEntryNumber(entry));
            conn.writeLine(entry);
        }
        conn.writeInteger(job_.pageCount + (withCover ? 1 : 0));
        conn.writeLine(job_.correlation);

        out.ready = conn.readLine() == QLatin1String("READY");
        qCInfo(lcSend) << "job" << job_.correlation << (out.ready ? "READY" : "not ready");
        if (out.ready) {
            if (withCover) {
                QStringList note = job_.coverNote;
                note.append(QStringLiteral("    "));
                w.setCoverNote(note);
                w.writeNoteFile(job_.correlation, note);
                w.addStatusLine(QStringLiteral("Sending Cover Page..."));
                w.addStatusLine(QString());
                const QImage page = w.renderCoverPage(job_.coverKind);
                QByteArray bmp;
                {
                    QBuffer buffer(&bmp);
                    buffer.open(QIODevice::WriteOnly);
                    page.save(&buffer, "BMP");
                }
                QByteArray tiff;
                w.convertFaxStream(bmp, tiff); // a failure reports itself; the block goes anyway
                bmp.clear();
                conn.writeBlock(tiff);
                ++out.blocksSent;
            }

            w.addStatusLine(QStringLiteral("Sending your fax. Please wait..."));
            for (int i = 0; i < job_.pageCount; ++i) {
                QByteArray bytes;
                {
                    TempFile file;
                    w.extractTiffPage(job_.imagePath, file.path(), i);
                    bytes = readWholeFile(file.path());
                }
                conn.writeBlock(bytes);
                ++out.blocksSent;
            }
            w.addStatusLine(QStringLiteral("Sending Done."));
            qCInfo(lcSend) << "uploaded" << out.blocksSent << "blocks";
        }
        closing();

        // Accepted, whether or not the server said "READY".
        w.saveToAddressBook();
        QString result = message(w, n == 1 ? Msg::CheckEmail2 : Msg::CheckEmail1);
        result += QStringLiteral("\r\n\r\n");
        result += message(w, Msg::BroadcastNotice);
        out.result = SendOutcome::Accepted;
        record(n == 1 ? FaxStatus::Pending : FaxStatus::BroadcastAccepted, host, result);
        qCInfo(lcSend) << "job" << job_.correlation << "accepted";
        w.closeDialog();
        return out;
    } catch (...) {
        out.result = SendOutcome::Failed;
        out.error = errorText(std::current_exception());
        out.record.reset();
        qCWarning(lcSend) << "send exchange failed:" << out.error;
    }
    if (!closed)
        closing();
    // The dialog stays open; its buttons work again so the user can retry or close.
    w.setSendButtonsEnabled(true);
    w.showUnhandledError(out.error);
    return out;
}

// ---- Worker thread ----------------------------------------------------------

namespace {

// Forwards every call to the real world on the main thread. Calls that return
// nothing the exchange needs (status lines, numberstr) are queued; the others
// block the worker until the main thread has carried them out. Queued and
// blocking calls go through the same event queue, so they keep their order.
class MainThreadWorld final : public SendWorld {
public:
    MainThreadWorld(SendWorld& target, QObject* mainContext)
        : target_(target), context_(mainContext) {}

    void addStatusLine(const QString& text) override {
        post([this, text] { target_.addStatusLine(text); });
    }
    void setSendButtonsEnabled(bool enabled) override {
        post([this, enabled] { target_.setSendButtonsEnabled(enabled); });
    }
    QString translatedMessage(const QString& defaultText, const QString& key) override {
        QString result;
        call([&] { result = target_.translatedMessage(defaultText, key); });
        return result;
    }
    void showErrorMessage(const QString& text) override {
        call([&] { target_.showErrorMessage(text); });
    }
    void showUnhandledError(const QString& text) override {
        call([&] { target_.showUnhandledError(text); });
    }
    void writeFailoverServers(const QString& serverIp, const QString& serverIp2) override {
        call([&] { target_.writeFailoverServers(serverIp, serverIp2); });
    }
    void setNumberStr(const QString& number) override {
        post([this, number] { target_.setNumberStr(number); });
    }
    void setCoverNote(const QStringList& lines) override {
        call([&] { target_.setCoverNote(lines); });
    }
    void writeNoteFile(const QString& correlation, const QStringList& lines) override {
        call([&] { target_.writeNoteFile(correlation, lines); });
    }
    QImage renderCoverPage(int kind) override {
        QImage page;
        call([&] { page = target_.renderCoverPage(kind); });
        return page;
    }
    bool convertFaxStream(const QByteArray& source, QByteArray& target) override {
        bool ok = false;
        call([&] { ok = target_.convertFaxStream(source, target); });
        return ok;
    }
    void extractTiffPage(const QString& source, const QString& target, int index) override {
        target_.extractTiffPage(source, target, index); // file work of the job's own files
    }
    void saveToAddressBook() override {
        call([&] { target_.saveToAddressBook(); });
    }
    void saveFaxInfo(const FaxInfo& info) override {
        call([&] { target_.saveFaxInfo(info); });
    }
    void closeDialog() override {
        call([&] { target_.closeDialog(); });
    }

private:
    void post(std::function<void()> fn) {
        QMetaObject::invokeMethod(context_, std::move(fn), Qt::QueuedConnection);
    }
    void call(const std::function<void()>& fn) {
        std::exception_ptr error;
        QMetaObject::invokeMethod(
            context_,
            [&] {
                try {
                    fn();
                } catch (...) {
                    error = std::current_exception();
                }
            },
            Qt::BlockingQueuedConnection);
        if (error)
            std::rethrow_exception(error);
    }

    SendWorld& target_;
    QObject* context_;
};

} // namespace

SendOutcome runSendExchangeInWorker(const SendJob& job, SendWorld& world) {
    QObject context; // lives on this (the main) thread
    MainThreadWorld forward(world, &context);
    SendOutcome outcome;
    runInWorker([&] {
        try {
            SendExchange exchange(job);
            outcome = exchange.run(forward); // run() reports its errors through the world
        } catch (...) {
            outcome.result = SendOutcome::Failed;
            outcome.error = errorText(std::current_exception());
        }
    });
    return outcome;
}
