// Send in the Send Fax dialog: the job is taken from the inputs, which stay
// locked while the exchange runs on a worker thread; the dialog's side of the
// exchange (SendFaxWorld) shows its lines and stores its outcome.

#include "sendfax.h"

#include "addressbook.h"
#include "dialogs.h"
#include "errors.h"
#include "errortext.h"
#include "faxstore.h"
#include "guard.h"
#include "imaging/faxconvert.h"
#include "inilang.h"
#include "logging.h"
#include "scopeexit.h"
#include "sendexchange.h"
#include "settings.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>

// The dialog's side of the send exchange. Every call but extractTiffPage arrives
// on the main thread (runSendExchangeInWorker forwards them in order).
class SendFaxWorld final : public SendWorld {
public:
    explicit SendFaxWorld(TfrmSendFax& dialog) : d(dialog) {}

    void addStatusLine(const QString& text) override { d.addStatusLine(text); }
    void setSendButtonsEnabled(bool enabled) override {
        // Disabled before the exchange starts; given back when it returns.
        if (!enabled) {
            d.m_ui.SendButton->setEnabled(false);
            d.m_ui.CloseButton->setEnabled(false);
        }
    }
    QString translatedMessage(const QString& defaultText, const QString& key) override {
        return TranslatedMessage(defaultText, key);
    }
    void showErrorMessage(const QString& text) override {
        Dialogs::message(&d, Dialogs::Icon::Error, QString(), text);
    }
    void showUnhandledError(const QString& text) override { Dialogs::showError(&d, text); }
    void writeFailoverServers(const QString& serverIp, const QString& serverIp2) override {
        ::writeFailoverServers(serverIp, serverIp2);
    }
    void setNumberStr(const QString& number) override { d.m_numberstr = number; }
    void setCoverNote(const QStringList& lines) override { d.m_cover.note = lines; }
    void extractTiffPage(const QString& source, const QString& target, int index) override {
        // The exchange's own thread: only the job's files, and a queued progress note.
        QMetaObject::invokeMethod(
            &d, [dialog = &d, index] { dialog->showUploadProgress(index + 1); },
            Qt::QueuedConnection);
        ExtractTiffPage(source, target, index);
    }
    void saveToAddressBook() override {
        if (!d.m_ui.cbSave->isChecked())
            return;
        // The fax has gone out: a contact that cannot be saved is reported, and
        // the send still ends as accepted (a retry would send the fax again).
        try {
            AddressBook().SaveAddressToFile(d.m_ui.ToEdit->text(), QString(), QString(),
                                            d.m_numberstr);
        } catch (const std::exception& e) {
            Dialogs::showError(&d, errorText(e));
        }
    }
    void saveFaxInfo(const FaxInfo& info) override {
        // Likewise: the outcome is final even when its record cannot be written.
        d.m_store.saveFaxInfo(info.recip, info.subject, info.status, info.correlation,
                              info.serverip, info.cptype, info.drivertype, info.messagetext,
                              showWriteFailure(&d), info.pagesHash);
    }
    void closeDialog() override { d.m_closeAfterSend = true; }

private:
    TfrmSendFax& d;
};

void TfrmSendFax::setInputsLocked(bool locked) {
    m_sending = locked;
    for (QLineEdit* e : {m_ui.ToEdit, m_ui.SubjectEdit, m_ui.PrefixEdit, m_ui.NumberEdit})
        e->setReadOnly(locked);
    for (QWidget* w : std::initializer_list<QWidget*>{
             m_ui.cbSave, m_ui.AddressButton, m_ui.CountryCB, m_ui.lstRecips,
             m_ui.btnLoadBroadcastList, m_ui.btnDeleteNumber, m_ui.btnClearList, m_ui.CoverPageBtn,
             m_ui.SettingsButton, m_ui.SendButton, m_ui.CloseButton})
        w->setEnabled(!locked);
    for (QAction* a : {m_ui.LoadList1, m_ui.DeleteSelected1, m_ui.DeleteAll1})
        a->setEnabled(!locked);
    m_ui.AddButton->setEnabled(!locked && !m_ui.NumberEdit->text().isEmpty());
    if (!locked && m_ui.CountryCB->count() == 0)
        m_ui.CountryCB->setEnabled(false);
}

void TfrmSendFax::showUploadProgress(int page) {
    if (!m_sending || m_pageCount <= 0)
        return;
    m_ui.UploadProgress->setRange(0, m_pageCount);
    m_ui.UploadProgress->setValue(page);
    m_ui.UploadProgress->setToolTip(m_ui.UploadProgress->text());
    m_ui.UploadProgress->setAccessibleDescription(m_ui.UploadProgress->text());
    m_ui.UploadProgress->show();
}

SendJob TfrmSendFax::snapshotJob() const {
    SendJob job;
    job.recipients = m_recips.entries();
    job.subject = m_ui.SubjectEdit->text();
    job.toText = m_ui.ToEdit->text();
    job.userName = m_settings.user.username;
    job.password = m_settings.user.password;
    job.correlation = m_correlation;
    job.imagePath = m_imagePath;
    job.pageCount = m_pageCount;
    job.serverIp = m_settings.serverip;
    job.serverIp2 = m_settings.serverip2;
    job.broadcastIp = m_settings.broadcastip;
    job.useTls = m_settings.useSSL;
    job.cover = m_cover;
    job.sender = senderOf(m_settings);
    job.port = m_port;
    job.pagesHash = m_pagesHash;
    return job;
}

void TfrmSendFax::SendButtonClick() {
    // A click queued behind the first one, or any other way in, never starts a
    // second exchange inside the first.
    if (m_sending)
        return;
    emit sendPressed();

    if (!numberFieldsValid(m_ui.PrefixEdit->text(), m_ui.NumberEdit->text())) {
        Dialogs::message(this, Dialogs::Icon::Warning, QString(),
                         TranslatedMessage(Msg::OnlyNumbers));
        m_ui.PrefixEdit->clear();
        m_ui.NumberEdit->clear();
        return;
    }
    m_pageCount = CountTiffPages(m_imagePath);
    if (m_pageCount < 1)
        throw AppError(
            TranslatedMessage(Msg::NotAFaxImage).arg(QDir::toNativeSeparators(m_imagePath)));
    readSettings();

    const qsizetype before = m_recips.count();
    const SendNumberStep step = sendNumberStep(m_recips, selectedCountry(), m_ui.PrefixEdit->text(),
                                               m_ui.NumberEdit->text(), m_ui.ToEdit->text());
    m_numberstr = step.numberstr;
    if (m_recips.count() > before)
        m_ui.lstRecips->addItem(m_recips.entries().back());
    if (m_recips.isEmpty()) {
        Dialogs::message(this, Dialogs::Icon::Warning, QString(),
                         TranslatedMessage(Msg::EnterDestination));
        return;
    }

    // The document's hash goes into the record (a wait only when the image
    // is still being hashed).
    takePagesHash();
    // Everything is locked synchronously, before the worker starts, and given
    // back however the exchange ends unless the dialog closes.
    const SendJob job = snapshotJob();
    m_closeAfterSend = false;
    setInputsLocked(true);
    const auto unlock = onScopeExit([this] {
        m_ui.UploadProgress->hide();
        if (!m_closeAfterSend)
            setInputsLocked(false);
        else
            m_sending = false;
    });
    SendFaxWorld world(*this);
    const SendOutcome outcome = runSendExchangeInWorker(job, world);
    qCInfo(lcSend) << "send ended with outcome" << outcome.result;
    if (m_closeAfterSend)
        done(QDialog::Accepted);
}
