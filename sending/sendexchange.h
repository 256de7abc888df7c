#pragma once
// The send exchange: logs in to the fax server, announces one fax job, uploads
// the optional cover page and every page of the fax image, and records the
// outcome. A model without widgets: it writes the job's note file and draws and
// converts the cover page itself, from the job; everything else it does to the
// rest of the program goes through SendWorld, which the Send Fax dialog
// implements (and tests fake).
//
// SendExchange::run is synchronous and calls the world on the calling thread.
// runSendExchangeInWorker runs it on a worker thread while the calling (main)
// thread waits in a nested event loop; world calls are then delivered on the
// main thread, in order (see MainThreadWorld), and the note file and the cover
// page are made on the worker.

#include "coverchoice.h"
#include "coverrender.h"
#include "faxconnection.h"
#include "faxstatus.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

// Everything the exchange reads from the Send Fax dialog and the settings.
struct SendJob {
    QStringList recipients; // lstRecips: number "@" name, at least one
    QString subject;        // SubjectEdit
    QString toText;         // ToEdit
    QString userName;
    QString password;    // plain; never logged
    QString correlation; // 32 upper-case hexadecimal digits
    QString imagePath;   // APFImageName
    int pageCount = 0;   // number_of_Pages
    QString serverIp;
    QString serverIp2;
    QString broadcastIp;
    bool useTls = true;
    CoverChoice cover;      // kind 0 none, 1 to 3 a template (others: an error)
    CoverSender sender;     // printed on the cover page
    std::uint16_t port = 0; // 0: 8094 with TLS, 8090 without (other values for tests)
    ConnectionLimits limits;
    QString pagesHash; // the image's document hash, stored with the record (empty: unknown)
};

// The note as it goes out with the job's cover page: the job's note and the
// line of four spaces after it.
QStringList sentCoverNote(const SendJob& job);
// The job's cover page, the one routine that draws it for the exchange and for
// the page preview: the job's details, the number of its last recipient entry
// (the dialog's numberstr once the job is announced) and the note as sent.
// Throws AppError when the kind's template cannot be read.
QImage drawJobCoverPage(const SendJob& job);

// The values of one saveFaxInfo call, in its parameter order.
struct FaxInfo {
    QString recip;
    QString subject;
    int status = 0;
    QString correlation;
    QString serverip;
    int cptype = 0;
    int drivertype = 1;
    QString messagetext;
    QString pagesHash; // SendJob::pagesHash
};

// What the exchange needs from the program. Every call but extractTiffPage is
// made on the main thread when the exchange runs through
// runSendExchangeInWorker. A call may throw; the exchange then ends as an
// error (see SendOutcome::Failed).
class SendWorld {
public:
    virtual ~SendWorld() = default;

    // Appends a line to the connection status list and selects it.
    virtual void addStatusLine(const QString& text) = 0;
    // Enables or disables the dialog's Send and Close buttons.
    virtual void setSendButtonsEnabled(bool enabled) = 0;
    // The message lookup (TranslatedMessage).
    virtual QString translatedMessage(const QString& defaultText, const QString& key) = 0;
    // An error box with an OK button.
    virtual void showErrorMessage(const QString& text) = 0;
    // An error that ended the exchange, in the platform's default error box.
    virtual void showUnhandledError(const QString& text) = 0;
    // After a connection made only by the second attempt: writes [COMM]
    // SERVERIP = serverIp2 and then SERVERIP2 = serverIp into the program
    // settings file (writeFailoverServers); throws "Unable to write to <path>".
    virtual void writeFailoverServers(const QString& serverIp, const QString& serverIp2) = 0;
    // The dialog's numberstr.
    virtual void setNumberStr(const QString& number) = 0;
    // The note as it goes out with the cover page (with the end line the
    // exchange appends): it replaces the note of the dialog's cover choice, so
    // a second Send sends it with one more end line.
    virtual void setCoverNote(const QStringList& lines) = 0;
    // ExtractTiffPage. Called on the exchange's own thread: it must not touch
    // windows or shared state.
    virtual void extractTiffPage(const QString& source, const QString& target, int index) = 0;
    // The address book save after an accepted fax (the dialog checks its Save box).
    virtual void saveToAddressBook() = 0;
    // Records the outcome in the cabinet (saveFaxInfo).
    virtual void saveFaxInfo(const FaxInfo& info) = 0;
    // Closes the Send Fax dialog once the Send handling returns.
    virtual void closeDialog() = 0;
};

struct SendOutcome {
    enum Result { Accepted, NoConnection, NotAuthorized, Failed };
    Result result = Failed;
    std::optional<FaxInfo> record; // what was passed to saveFaxInfo, if anything
    QString error;                 // Failed: the error's text
    QString host;                  // the host connected to (empty without a connection)
    QString connectError;          // why each host could not be reached ("host:port: cause; ...")
    bool ready = false;            // the server answered "READY"
    QString notReadyReply;         // what it answered instead (nothing was uploaded)
    int blocksSent = 0;            // cover page and page blocks uploaded
};

// The exchange's steps, in order: connect (with the fail-over), log in,
// announce the job, upload the cover page and the pages, record the outcome.
// Texts that go out as one protocol line (subject, recipient entries, user
// name, correlation) never carry a line break: CR and LF travel as spaces, and
// the record holds the subject and recipient as they travelled.
class SendExchange {
public:
    explicit SendExchange(SendJob job);
    SendOutcome run(SendWorld& world);

private:
    SendJob job_;
};

// Runs the exchange on a worker thread; the calling thread (the main thread)
// waits in a nested event loop, so windows keep painting, and carries out the
// world's calls as they arrive.
SendOutcome runSendExchangeInWorker(const SendJob& job, SendWorld& world);
