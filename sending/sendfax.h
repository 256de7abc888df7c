#pragma once
// The "Send Fax" dialog: the user addresses one fax job (recipients typed, picked
// from the address book or loaded from a broadcast list, a subject, a cover page)
// and sends it through the send exchange.
//
// The opener (the cabinet, for a print job or a resend) makes sure the
// credentials are stored, creates the dialog with a request (the job's image
// and correlation, or the stored fax's correlation for a resend) and itself as
// owner, calls exec() and frees it. The dialog reads the settings itself.
//
// Send runs the exchange on a worker thread while this dialog waits in a nested
// event loop: the window keeps painting, and every input is read-only until the
// exchange ends (it works on a snapshot of them).

#include "coverchoice.h"
#include "formdialog.h"
#include "imaging/pagecheck.h"
#include "recipients.h"
#include "settings.h"

#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <future>
#include <memory>

namespace form {
struct Window;
}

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

// What the opener hands the dialog.
struct SendFaxRequest {
    // The job's fax image (a resend takes a copy of the stored fax's instead).
    QString imagePath;
    // The job's identifier; for a resend the stored fax's, which the dialog
    // replaces by a fresh one when it shows.
    QString correlation;
    bool resend = false;
    // A server port other than 8094 / 8090 (tests against a server of their own).
    quint16 port = 0;
    // Whether showing the dialog starts the pre-flight check of the image
    // (tests of other behaviour turn it off to keep the status list theirs).
    bool checkPagesOnShow = true;
};

class TfrmSendFax : public FormDialog {
    Q_OBJECT
public:
    // store: the cabinet's record store (resend look-up, the sent fax's record).
    TfrmSendFax(FaxStore& store, const SendFaxRequest& request, QWidget* parent);
    ~TfrmSendFax() override;

    // The controls, found once by the object names of the form's table in
    // sendfax.cpp and of the recipient list's menu; tests reach them here too.
    struct Controls {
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
    };
    const Controls& controls() const { return m_ui; }
    // The form's table the window is built from (its controls, places and tab order).
    static const form::Window& formTable();

    // The job's fax image and identifier as they stand (a resend has a fresh
    // identifier and a copy of the stored image once the dialog was shown).
    const QString& imagePath() const { return m_imagePath; }
    const QString& correlation() const { return m_correlation; }
    // The settings as the dialog read them last (at creation, after Config, at Send).
    const FaxSettings& settings() const { return m_settings; }
    // The composed destination number; after a send the number part of the last entry.
    const QString& destinationNumber() const { return m_numberstr; }

    // Appends a line to the connection status list and selects it.
    void addStatusLine(const QString& text);
    // Appends an entry unless the list holds it already (letters without case).
    void addRecipient(const QString& entry);
    // Adds a broadcast list file; the number of entries in the list afterwards.
    qsizetype loadBroadcastList(const QString& fileName);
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

signals:
    // Send was pressed (before its checks); the cabinet hides itself on it
    // where a notification area can bring it back.
    void sendPressed();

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
    // Reads both settings files into m_settings.
    void readSettings();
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

    Controls m_ui{};

    FaxStore& m_store;
    QString m_imagePath;
    QString m_correlation;
    bool m_resend = false;
    quint16 m_port = 0;
    bool m_checkPagesOnShow = true;
    FaxSettings m_settings;
    QString m_numberstr;
    int m_pageCount = 0;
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
