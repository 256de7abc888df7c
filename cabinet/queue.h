#pragma once
// The Fax File Cabinet: the program's main window. It lives in the notification
// area (hidden 50 ms after start, brought back from the tray icon), lists the
// fax records and hosts the print-job intake and the status poll.

#include "backgroundwriter.h"
#include "balloonqueue.h"
#include "faxlistmodel.h"
#include "faxstore.h"
#include "formdialog.h"
#include "printjobs.h"
#include "statuspoll.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QThread>

#include <atomic>
#include <functional>
#include <memory>

class DesktopNotifications;
class QAction;
class QDragEnterEvent;
class QDropEvent;
class TfrmSendFax;
struct SendFaxRequest;
class QMenu;
class QSystemTrayIcon;
class QTimer;
class QToolBar;
class QTableView;
class QWidget;

class TfrmQueue : public FormDialog {
    Q_OBJECT
public:
    explicit TfrmQueue(QWidget* parent = nullptr);
    ~TfrmQueue() override;

    // False until the user confirms Exit.
    bool canClose = false;

    // "Send a document...", and files dropped on the window: the files become
    // one print job (rendered on a worker thread), which the intake takes in as
    // a printed document (queue_intake.cpp). A file that cannot be sent is
    // told in a message box.
    void SendDocumentClick();
    void sendDocuments(const QStringList& files);
    // True while documents are made into a job.
    bool documentJobRunning() const;

    // Takes in one driver info file path handed over by the single-instance
    // listener (queue_intake.cpp).
    void ReceivedBIFile(const QString& fileName);
    // The pick-up timer's handler: opens the Send Fax dialog of the head job
    // (queue_intake.cpp).
    void sendFaxTimerTimer();
    // True while the pick-up must not open a dialog: something modal is open
    // or a status poll runs.
    bool pickUpMustWait() const;
    // Runs the pick-up as soon as the event loop is free (a job was converted,
    // or a poll that kept it waiting ended); the tick stays for the rest.
    void pickUpSoon();
    // Restores the program from the minimised state and brings it to the front
    // (after a hand-off); a hidden window stays hidden.
    void RestoreFromHandOff();
    // Enables the actions on faxes when the list has rows.
    void EnableDisableButtons();
    // Rebuilds the list from the store, newest first (the selection is lost).
    void fillFaxList();

    // The status poll: asks the server about every pending fax (timer and Refresh).
    // A poll that is running already makes this return at once.
    void getStatusTimerTimer();
    // A tray balloon (3000 ms; title cut to 63, text to 255 characters). An
    // empty text shows nothing; without a notification area it goes to the log.
    // Balloons are shown one after another (BalloonQueue).
    void showFaxBalloon(const QString& title, const QString& text);
    // On a user's first start (until Settings were saved or the notice was
    // clicked or dismissed): a balloon that says the program runs, where it is
    // and how to send; a click on it opens Settings. The program calls it once
    // the window is up.
    void offerFirstStartNotice();

    // The status timer is held off while a cabinet action or a pick-up runs:
    // every hold stops it, and it starts again (a fresh interval) when the last
    // hold is released and no poll runs. A poll that ends during a hold leaves
    // it off.
    void holdStatusTimer();
    void releaseStatusTimer();

    // For the "one modal thing at a time" rule of the print-job pick-up: a
    // status poll is running / an action of the cabinet shows a modal dialog.
    bool pollRunning() const;
    bool modalDialogOpen() const { return m_modalDepth > 0; }

    // "Save Delivery Report..." (the Save To File button's menu and the list's
    // context menu): one PDF of the selected faxes, a page each, made and
    // written on a thread of its own (queue_reports.cpp).
    void SaveDeliveryReportClick();
    // Writes the report of records to path in the background; done as for
    // BackgroundFileWriter (an empty text: written).
    void saveDeliveryReport(const QString& path, const QList<FaxRecord>& records,
                            std::function<void(const QString& error)> done);
    // The selected rows' records, newest first (the list's order).
    QList<FaxRecord> selectedRecords() const;
    // With the Settings switch on, one report per fax the poll found delivered,
    // saved into UserFolder "reports/" (a failure is logged, nobody is asked).
    void saveReportsOfDelivered(const QList<StatusPoll::Answer>& finished);

    // The correlation of the selected row; empty when none is selected.
    QString selectedCorrelation() const;

    bool trayAvailable() const { return m_trayAvailable; }

    // The controls, made by the window (the toolbar from its table in
    // queue.cpp); tests reach them here too.
    struct Controls {
        QSystemTrayIcon* TrayIcon;
        QMenu* PopupMenu1; // the tray icon's menu
        QAction* Show1;
        QAction* SendDocument1; // the tray menu's "Send a document..."
        QAction* Close2;        // Exit
        QToolBar* ToolBar1;
        QAction* btnSendDocument;
        QAction* ResendButton;
        QAction* DeleteAllButton;
        QAction* btnDeleteFax;
        QAction* ExportButton;
        QAction* btnRefresh;
        QAction* btnViewFax;
        QAction* btnViewPages; // in btnViewFax's menu
        QAction* btnViewCP;
        QAction* btnSettings;
        QTableView* ListView1;
    };
    const Controls& controls() const { return m_ui; }

    // The models and timers inside the window, for tests, benchmarks and the
    // screenshot tool that drive them directly (the controls are in controls()).
    struct Parts {
        FaxStore* store;         // the fax records (the table cdsfaxdata)
        PrintJobList* printJobs; // the print jobs waiting for their Send Fax dialogs
        FaxListModel* faxList;   // the rows of the fax list
        StatusPoll* statusPoll;
        BalloonQueue* balloons; // every tray balloon of the cabinet
        QTimer* minimizeTimer;
        QTimer* enableButtonsTimer;
        QTimer* getStatusTimer;
        QTimer* sendFaxTimer;
    };
    Parts parts();

protected:
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void reject() override;

private:
    QToolBar* buildToolBar();
    QTableView* buildFaxList();
    void buildTimers();
    // The tray icon and its menu.
    void buildTray();
    void FormCreate();
    // Widens the status column to its widest caption (see queue.cpp).
    void fitStatusColumn();
    void FormShow() override;
    void TrayIconDblClick();
    void Close1Click();
    void Close2Click();
    // The tray icon was clicked, double-clicked or otherwise activated.
    void TrayIconActivated(int reason);
    void minimizeTimerTimer();
    void enableButtonsTimerTimer();
    void startTimersAfterLoad();
    void setUpIntake(); // queue_intake.cpp
    void openSendFaxDialog(const TPrintJob& job);
    // Asks for the credentials through the Settings dialog when the settings
    // hold none, and tells whether they are there now.
    bool haveCredentials();
    // Opens the Send Fax dialog for the request, modal, until it closes.
    void execSendFaxDialog(const SendFaxRequest& request);

    // Toolbar actions.
    void ResendButtonClick();
    void DeleteAllButtonClick();
    void btnDeleteFaxClick();
    void ExportButtonClick();
    void btnViewFaxClick();
    void btnViewPagesClick();
    void btnViewCPClick();
    void btnSettingsClick();
    void statusPollFinished(const StatusPoll::Result& result);
    // The warning MakeSelection.
    void askForSelection();
    // A cabinet action: the status timer is off while it runs and on again when
    // it ends, whatever happens; it counts as a modal dialog of the cabinet.
    class Action {
    public:
        explicit Action(TfrmQueue& cabinet);
        ~Action();
        Action(const Action&) = delete;
        Action& operator=(const Action&) = delete;

    private:
        TfrmQueue& m_cabinet;
    };
    [[nodiscard]] Action beginAction() { return Action(*this); }
    void pollEnded();
    // Starts the status timer unless a hold or a poll keeps it off.
    void startStatusTimer();
    // A balloon of the cabinet, in turn with the others.
    void postBalloon(const QString& title, const QString& text, int msecs,
                     BalloonQueue::Click click = BalloonQueue::Click::Cabinet);
    // Shows one balloon now: the tray, the desktop's notification service or the log.
    void showBalloonNow(const BalloonQueue::Balloon& balloon);
    // The user clicked a balloon or notification / dismissed a notification.
    void balloonClicked(BalloonQueue::Click click);
    void balloonDismissed(BalloonQueue::Click click);
    // The Exit question (CloseApplication); true after Yes (canClose is set).
    bool askToExit();

    Controls m_ui{};

    // The fax record store, owned for the life of the window.
    FaxStore m_store;
    PrintJobList m_printJobs;
    FaxListModel* m_faxList = nullptr;
    StatusPoll* m_statusPoll = nullptr;
    BalloonQueue* m_balloons = nullptr;
    QTimer* m_minimizeTimer = nullptr;
    QTimer* m_enableButtonsTimer = nullptr;
    QTimer* m_getStatusTimer = nullptr;
    QTimer* m_sendFaxTimer = nullptr;

    // Balloons where the tray cannot show them.
    DesktopNotifications* m_desktopNotifications = nullptr;
    // What a click on the balloon shown last at the tray icon opens.
    BalloonQueue::Click m_trayBalloonClick = BalloonQueue::Click::Cabinet;

    bool m_useSSL = true;
    bool m_trayAvailable = false;
    int m_modalDepth = 0;
    // The workers that make documents into jobs; when the window goes they are
    // stopped (the renderer ends within a tenth of a second) and awaited.
    QList<QPointer<QThread>> m_documentWorkers;
    std::shared_ptr<std::atomic_bool> m_stopDocumentJobs =
        std::make_shared<std::atomic_bool>(false);
    void stopDocumentJobs();
    int m_statusTimerHolds = 0;
    // Delivery reports are made and written here, off the window's thread.
    void setUpReports(); // queue_reports.cpp
    std::unique_ptr<BackgroundFileWriter> m_reportWriter;
};

// Creates the user folders, and the seed address book with a newly made
// "address" folder.
void createUserFolders();
