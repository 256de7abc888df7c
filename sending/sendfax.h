#pragma once
// The "Send Fax" dialog: the user addresses one fax job (recipients typed, picked
// from the address book or loaded from a broadcast list, a subject, a cover page)
// and sends it through the send exchange.
//
// The opener (the cabinet, for a print job or a resend) creates the dialog with
// itself as owner, calls getSettingsFromIni, asks for the credentials when
// username or passwstr is empty, sets the job fields (APFImageName and
// Correlation, or Correlation and IsResend), calls exec() and frees it.
//
// Send runs the exchange on a worker thread while this dialog waits in a nested
// event loop: the window keeps painting, and every input is read-only until the
// exchange ends (it works on a snapshot of them).

#include "coverchoice.h"
#include "formdialog.h"
#include "pagecheck.h"
#include "recipients.h"

#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <future>
#include <memory>

class FaxStore;
class QAction;
class QCheckBox;
class QComboBox;
class QHelpEvent;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QProgressBar;
class QPushButton;
class QToolButton;
class RecipientHistory;
class TFrmCVPage;
struct SendJob;
class TfrmPages;

class TfrmSendFax : public FormDialog {
    Q_OBJECT
public:
    // cdsfaxdata: the cabinet's record store (resend look-up, the sent fax's record).
    TfrmSendFax(FaxStore& cdsfaxdata, QWidget* parent);
    ~TfrmSendFax() override;

    // ---- Job fields, set by the opener before exec() ----
    QString APFImageName; // the job's fax image
    QString Correlation;  // the job's identifier (for a resend: the stored fax's)
    bool IsResend = false;
    // Hides the cabinet window when Send is pressed; the opener sets it only
    // where a notification area exists (elsewhere the cabinet could not come back).
    std::function<void()> hideCabinet;

    // ---- Settings copies (getSettingsFromIni) ----
    QString emailstr, mynumber, fullname, companyname, companyline;
    QString serverip, serverip2, broadcastip;
    bool useSSL = true;
    QString app_title;
    int showLogo = 0;
    QString homeURL;
    bool no_check_duplicates = false;
    QString username, passwstr;

    // The composed destination number; after a send the number part of the last entry.
    QString numberstr;
    int number_of_Pages = 0;
    // Port for tests against a server on another port; 0 keeps 8094 / 8090.
    quint16 serverPort = 0;
    // Whether showing the dialog starts the pre-flight check of the image
    // (tests of other behaviour turn it off to keep the status list theirs).
    bool pageCheckOnShow = true;

    // Reads both settings files into the fields above.
    void getSettingsFromIni();
    // Appends a line to the connection status list and selects it.
    void addStatusLine(const QString& text);
    // Appends an entry unless the list holds it already (letters without case).
    void addRecipient(const QString& entry);
    // Adds a broadcast list file; the number of entries in the list afterwards.
    qsizetype loadBroadcastList(const QString& fileName);
    void resetFields();
    // True while a send exchange runs.
    bool isSending() const { return m_sending; }
    const RecipientList& recipients() const { return m_recips; }
    // The job's cover page: none for a new job, the stored fax's for a resend;
    // the Cover Page button edits it.
    const CoverChoice& coverChoice() const { return m_cover; }
    void setCoverChoice(const CoverChoice& cover) { m_cover = cover; }

    // ---- Handlers (each runs in the window guard) ----
    void SendButtonClick();
    void AddButtonClick();
    void NumberEditChange();
    void AddressButtonClick();
    void SettingsButtonClick();
    void CoverPageBtnClick();
    void SpeedButton1Click();
    void PagesButtonClick();
    void LogoImageClick();
    void btnLoadBroadcastListClick();
    void btnDeleteFromListClick();
    void btnClearListClick();
    void CloseButtonClick();

    // The artwork drawn by the program (it ships no picture files for them).
    static QPixmap sideArtwork();
    static QPixmap defaultLogo();
    static QPixmap previewGlyph();
    static QPixmap pagesGlyph();

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

public slots:
    void reject() override;

private:
    friend class SendFaxWorld;

    void buildControls();
    // Each control's handler (run in the window guard).
    void connectControls();
    void FormCreate();
    void FormShow() override;
    void restoreResend();
    void showLogoStep();
    void loadCountryStep();
    QString selectedCountry() const;
    void refreshRecipientList();
    SendJob snapshotJob() const;
    void setInputsLocked(bool locked);
    void showUploadProgress(int page);
    void startPageCheck();
    void addFindingLine(const QString& text);
    // The cover page as it will be sent, or a null image without one.
    QImage coverPreview();
    // The recipient history (sendfax_history.cpp).
    void setUpHistory();
    void startHistory();
    void takePagesHash();
    void scheduleHistoryRefresh();
    void refreshHistory();
    QString fitHistoryLine(const QString& text, const QString& more) const;
    bool showHistoryToolTip(const QHelpEvent& event);

    // The controls the dialog's code works with (the form's table in
    // sendfax.cpp makes them all; tests find them by object name).
    QLineEdit* ToEdit;
    QCheckBox* cbSave;
    QPushButton* AddressButton;
    QLineEdit* SubjectEdit;
    QComboBox* CountryCB;
    QLineEdit* PrefixEdit;
    QLineEdit* NumberEdit;
    QPushButton* AddButton;
    QListWidget* lstRecips;
    QLabel* lblHistory; // the last fax of a recipient, or a warning about one
    QPushButton* btnLoadBroadcastList;
    QPushButton* btnDeleteNumber;
    QPushButton* btnClearList;
    QListWidget* ListBox2; // the connection status
    QProgressBar* UploadProgress;
    QLabel* LogoImage;
    QPushButton* CoverPageBtn;
    QPushButton* SettingsButton;
    QToolButton* SpeedButton1; // the image in the system viewer
    QToolButton* PagesButton;  // the page preview (Ctrl+P)
    QPushButton* SendButton;
    QPushButton* CloseButton;
    QMenu* PopupMenu1; // the recipient list's context menu
    QAction* LoadList1;
    QAction* DeleteSelected1;
    QAction* DeleteAll1;

    FaxStore& m_store;
    RecipientList m_recips;
    CoverChoice m_cover;
    // Made by the first Cover Page click and kept with the dialog, so it shows
    // the selection the user left each time it opens again.
    TFrmCVPage* m_coverWindow = nullptr;
    bool m_sending = false;        // an exchange (or a list load) runs
    bool m_closeAfterSend = false; // the exchange recorded an outcome
    std::unique_ptr<PageCheckRun> m_pageCheck;
    QPointer<TfrmPages> m_pages;
    // The cabinet's faxes by number, made when the dialog shows; the image's
    // document hash, computed on a thread of its own (waited for at Send).
    std::unique_ptr<RecipientHistory> m_history;
    std::future<QString> m_pagesHashRun;
    QString m_pagesHash;
    bool m_historyRefreshQueued = false;
};
