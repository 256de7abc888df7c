#include "sendexchange.h"

#include "atomicfile.h"
#include "bmpimage.h"
#include "correlation.h"
#include "covernote.h"
#include "errors.h"
#include "errortext.h"
#include "filebytes.h"
#include "fspath.h"
#include "imaging/faxconvert.h"
#include "inilang.h"
#include "logging.h"
#include "platform.h"
#include "recipients.h"
#include "statusquery.h"
#include "wire.h"
#include "workerwait.h"

#include <QObject>

#include <exception>
#include <filesystem>
#include <functional>
#include <limits>
#include <system_error>

namespace {

constexpr int kMaxFailoverRecipients = 10;
// A block's length travels as a signed 32-bit integer.
constexpr qint64 kMaxBlockBytes = std::numeric_limits<std::int32_t>::max();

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
    QString path() const { return fromFsPath(path_); }

private:
    std::filesystem::path path_;
};

// The text of the exception being handled; called inside a catch block.
QString currentErrorText() {
    try {
        throw;
    } catch (const std::exception& ex) {
        return errorText(ex);
    } catch (...) {
        return QStringLiteral("Unknown error");
    }
}

// One run of the exchange: the job, the world, the connection and what the
// outcome holds so far. run() calls the steps in order; each step names one
// stretch of the exchange.
class ExchangeRun {
public:
    ExchangeRun(const SendJob& job, SendWorld& world) : job_(job), w_(world) {
        n_ = job_.recipients.size();
        broadcast_ = n_ > kMaxFailoverRecipients;
        port_ = job_.port ? job_.port : faxServerPort(job_.useTls);
        // Every text that goes out as one line is recorded as it travels: a
        // line break in it would otherwise split the line on the wire.
        subject_ =
            wire::lineText(job_.subject.isEmpty() ? QStringLiteral("no subject") : job_.subject);
        recip_ = n_ == 1 ? QString(getEntryNumber(wire::lineText(job_.recipients.front())) + u'@' +
                                   wire::lineText(job_.toText))
                         : broadcastRecordText(n_);
    }

    SendOutcome run() {
        try {
            w_.setSendButtonsEnabled(false);
            checkJob();
            makeCoverPage();
            if (!connect())
                return out_;
            if (!logIn())
                return out_;
            if (announce())
                upload();
            disconnect();
            recordAccepted();
            return out_;
        } catch (...) {
            out_.result = SendOutcome::Failed;
            out_.error = currentErrorText();
            out_.record.reset();
            qCWarning(lcSend) << "send exchange failed:" << out_.error;
        }
        if (connected_)
            disconnect();
        // The dialog stays open; its buttons work again so the user can retry or close.
        w_.setSendButtonsEnabled(true);
        w_.showUnhandledError(out_.error);
        return out_;
    }

private:
    // What no caller can mean: nothing to send to, a cover page kind that is
    // not one of the three templates, a correlation that cannot name the
    // job's files. An error before anything is connected.
    void checkJob() const {
        if (n_ < 1)
            throw AppError(QStringLiteral("The fax has no recipient"));
        if (job_.cover.kind != 0 && !isCoverKind(job_.cover.kind))
            throw AppError(QStringLiteral("There is no cover page %1").arg(job_.cover.kind));
        if (!isValidCorrelation(job_.correlation))
            throw AppError(QStringLiteral("The job has no valid correlation"));
    }

    // The cover page in fax form, made before anything is connected: a page
    // that cannot be drawn or converted fails the send with its reason in the
    // status list, so no fax goes out announced with a cover page it lacks.
    void makeCoverPage() {
        if (!withCover())
            return;
        try {
            coverTiff_ = convertToFaxImage(encodeBmp(drawJobCoverPage(job_)));
        } catch (const std::exception& e) {
            const AppError failed(QStringLiteral("The cover page cannot be made: ") + errorText(e));
            w_.addStatusLine(failed.message());
            throw failed;
        }
    }

    // Connects to the first host, then (1 to 10 recipients) once to the second;
    // after a connection by the second attempt the servers swap places in the
    // settings. False: no connection, outcome 555 recorded and the dialog closed.
    bool connect() {
        QString host = broadcast_ ? job_.broadcastIp : job_.serverIp;
        w_.addStatusLine(TranslatedMessage(Msg::StatusConnecting));
        qCInfo(lcSend) << "job" << job_.correlation << "to" << n_ << "recipients," << job_.pageCount
                       << "pages, cover" << job_.cover.kind << "- connecting to" << host << port_
                       << (job_.useTls ? "TLS" : "plain");
        bool bySecond = false;
        if (tryConnect(host)) {
            w_.addStatusLine(TranslatedMessage(Msg::StatusConnected));
        } else if (!broadcast_ && tryConnect(job_.serverIp2)) {
            host = job_.serverIp2;
            bySecond = true;
        } else {
            // The box keeps its general advice; the cause is in the log and the outcome.
            w_.showErrorMessage(message(Msg::CannotConnect));
            out_.result = SendOutcome::NoConnection;
            record(FaxStatus::NoConnection, QString(), QString());
            w_.closeDialog();
            return false;
        }
        connected_ = true;
        out_.host = host;
        qCInfo(lcSend) << "connected to" << host << (bySecond ? "(second host)" : "");
        if (bySecond && job_.serverIp2 != job_.serverIp)
            w_.writeFailoverServers(job_.serverIp, job_.serverIp2);
        return true;
    }

    bool tryConnect(const QString& host) {
        try {
            conn_.connect(host, port_, job_.useTls, job_.limits);
            return true;
        } catch (const ConnectError& e) {
            // The cause names the host once (a failed TCP connect names it already).
            const QString text = errorText(e);
            const QString cause = text.contains(host) ? text
                                                      : host + u':' + QString::number(port_) +
                                                            QStringLiteral(": ") + text;
            qCWarning(lcSend).noquote() << "connection failed:" << cause;
            if (!out_.connectError.isEmpty())
                out_.connectError += QStringLiteral("; ");
            out_.connectError += cause;
            return false;
        }
    }

    // Sends the credentials. False: refused, outcome 9999 recorded and the dialog closed.
    bool logIn() {
        conn_.writeLine(u"START_NEW_VER6");
        conn_.writeLine(job_.userName);
        conn_.writeLine(job_.password);
        if (conn_.readLine() != QLatin1String("_USER_UNAUTH_"))
            return true;
        qCInfo(lcSend) << "credentials refused for" << job_.userName;
        conn_.close();
        w_.showErrorMessage(message(Msg::NotAuthorized));
        out_.result = SendOutcome::NotAuthorized;
        record(FaxStatus::CredentialsRefused, out_.host, QString());
        w_.closeDialog();
        disconnect();
        return false;
    }

    // Announces the job. True when the server answers "READY".
    bool announce() {
        conn_.writeLine(subject_);
        conn_.writeInteger(static_cast<std::int32_t>(n_));
        for (const QString& entry : std::as_const(job_.recipients)) {
            w_.setNumberStr(getEntryNumber(wire::lineText(entry)));
            conn_.writeLine(entry);
        }
        conn_.writeInteger(job_.pageCount + (withCover() ? 1 : 0));
        conn_.writeLine(job_.correlation);
        const QString reply = conn_.readLine();
        out_.ready = reply == QLatin1String("READY");
        if (!out_.ready) {
            out_.notReadyReply = reply;
            qCWarning(lcSend) << "job" << job_.correlation << "not uploaded: the server answered"
                              << reply << "instead of READY";
        }
        return out_.ready;
    }

    // The cover page (when one goes with the fax), then every page of the image.
    void upload() {
        if (withCover())
            uploadCoverPage();
        w_.addStatusLine(TranslatedMessage(Msg::StatusSending));
        for (int i = 0; i < job_.pageCount; ++i)
            uploadPage(i);
        w_.addStatusLine(TranslatedMessage(Msg::StatusSendingDone));
        qCInfo(lcSend) << "uploaded" << out_.blocksSent << "blocks";
    }

    // The note file (on this thread), then the page made before the login.
    void uploadCoverPage() {
        const QStringList note = sentCoverNote(job_);
        w_.setCoverNote(note);
        writeJobCoverNote(job_.correlation, note);
        w_.addStatusLine(TranslatedMessage(Msg::StatusSendingCover));
        w_.addStatusLine(QString());
        conn_.writeBlock(coverTiff_);
        ++out_.blocksSent;
        keepCoverPage();
    }

    // The cover page as sent, kept beside the job's image for the delivery
    // report. The fax has gone out: a page that cannot be kept is only logged.
    void keepCoverPage() {
        const std::optional<QString> path = jobFilePath(job_.correlation, JobFile::CoverPage);
        if (!path)
            return;
        try {
            writeFileAtomically(*path, coverTiff_);
        } catch (const std::exception& e) {
            qCWarning(lcSend) << "cover page not kept:" << errorText(e);
        }
    }

    // One page: extracted into a temporary file of its own, read whole, sent,
    // and the file deleted before the next page.
    void uploadPage(int index) {
        QByteArray bytes;
        {
            TempFile file;
            w_.extractTiffPage(job_.imagePath, file.path(), index);
            FileBytes page = readFileBytes(file.path(), kMaxBlockBytes);
            if (!page.ok())
                throw AppError(page.reason);
            bytes = std::move(page.bytes);
        }
        conn_.writeBlock(bytes);
        ++out_.blocksSent;
    }

    void disconnect() {
        connected_ = false;
        w_.addStatusLine(TranslatedMessage(Msg::StatusDisconnecting));
        conn_.close();
        w_.addStatusLine(TranslatedMessage(Msg::StatusDisconnected));
    }

    // Accepted, whether or not the server said "READY".
    void recordAccepted() {
        w_.saveToAddressBook();
        QString result = message(n_ == 1 ? Msg::CheckEmail2 : Msg::CheckEmail1);
        result += QStringLiteral("\r\n\r\n");
        result += message(Msg::BroadcastNotice);
        out_.result = SendOutcome::Accepted;
        record(n_ == 1 ? FaxStatus::Pending : FaxStatus::BroadcastAccepted, out_.host, result);
        qCInfo(lcSend) << "job" << job_.correlation << "accepted";
        w_.closeDialog();
    }

    void record(int status, const QString& serverip, const QString& messageText) {
        const FaxInfo info{recip_,          subject_, status,      job_.correlation, serverip,
                           job_.cover.kind, 1,        messageText, job_.pagesHash};
        out_.record = info;
        w_.saveFaxInfo(info);
    }

    bool withCover() const { return job_.cover.kind > 0; }
    QString message(const MessageKey& m) {
        return w_.translatedMessage(QString::fromUtf8(m.defaultText), QString::fromUtf8(m.key));
    }

    const SendJob& job_;
    SendWorld& w_;
    FaxConnection conn_;
    SendOutcome out_;
    qsizetype n_ = 0;
    bool broadcast_ = false;
    std::uint16_t port_ = 0;
    QString subject_;
    QString recip_;
    QByteArray coverTiff_; // the cover page in fax form, when one goes with the fax
    bool connected_ = false;
};

} // namespace

SendExchange::SendExchange(SendJob job) : job_(std::move(job)) {}

SendOutcome SendExchange::run(SendWorld& w) {
    return ExchangeRun(job_, w).run();
}

// ---- Worker thread ----------------------------------------------------------

namespace {

// Forwards every call to the real world on the main thread. Calls that return
// nothing the exchange needs (status lines, numberstr, the cover note) are queued; the others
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
        post([this, lines] { target_.setCoverNote(lines); });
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
            outcome.error = currentErrorText();
        }
    });
    return outcome;
}

QStringList sentCoverNote(const SendJob& job) {
    QStringList note = job.cover.note;
    appendCoverNoteEndLine(note);
    return note;
}

QImage drawJobCoverPage(const SendJob& job) {
    CoverPageData data;
    data.to = job.toText;
    // numberstr once the job is announced: the number of its last entry.
    data.toFax = job.recipients.isEmpty() ? QString()
                                          : getEntryNumber(wire::lineText(job.recipients.last()));
    data.from = job.sender.name;
    data.fromFax = job.sender.fax;
    data.subject = job.subject;
    data.company = job.sender.company;
    data.fromEmail = job.sender.email;
    data.companyLine = job.sender.companyLine;
    data.documentPages = job.pageCount;
    data.note = sentCoverNote(job);
    return RenderCoverPage(job.cover.kind, data);
}
