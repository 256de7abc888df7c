#pragma once
// The Fax File Cabinet: the program's main window. It lives in the notification
// area (hidden 50 ms after start, brought back from the tray icon), lists the
// fax records and hosts the print-job intake and the status poll.

#include "faxstore.h"
#include "printjobs.h"

#include <QDialog>
#include <QString>

class QAction;
class QListWidget;
class QMenu;
class QPushButton;
class QSystemTrayIcon;
class QTimer;
class QToolBar;
class QTreeWidget;
class QWidget;

class TfrmQueue : public QDialog {
    Q_OBJECT
public:
    explicit TfrmQueue(QWidget* parent = nullptr);
    ~TfrmQueue() override;

    // False until the user confirms Exit.
    bool canClose = false;
    // Image name and correlation of the most recent print job.
    QString APFImageName;
    QString Correlation;

    // Takes in one driver info file path handed over by the single-instance
    // listener (queue_intake.cpp).
    void ReceivedBIFile(const QString& fileName);
    // The pick-up timer's handler: opens the Send Fax dialog of the head job
    // (queue_intake.cpp).
    void sendFaxTimerTimer();
    // True while the pick-up must not open a dialog: something modal is open.
    bool pickUpMustWait() const;
    // Restores the program from the minimised state and brings it to the front
    // (after a hand-off); a hidden window stays hidden.
    void RestoreFromHandOff();
    // Enables the actions on faxes when the list has rows.
    void EnableDisableButtons();

    bool useSSL() const { return m_useSSL; }

    // The fax record store (the table cdsfaxdata), owned for the life of the window.
    FaxStore cdsfaxdata;
    // The print jobs waiting for their Send Fax dialogs; ListBox1 shows them.
    PrintJobList printJobs;
    bool trayAvailable() const { return m_trayAvailable; }

    // Named parts, for the handlers of other modules and for tests.
    QSystemTrayIcon* TrayIcon = nullptr;
    QMenu* PopupMenu1 = nullptr;
    QAction* Show1 = nullptr;
    QAction* Close1 = nullptr;
    QAction* Close2 = nullptr;
    QToolBar* ToolBar1 = nullptr;
    QAction* ResendButton = nullptr;
    QAction* DeleteAllButton = nullptr;
    QAction* btnDeleteFax = nullptr;
    QAction* ExportButton = nullptr;
    QAction* btnRefresh = nullptr;
    QAction* btnViewFax = nullptr;
    QAction* btnViewCP = nullptr;
    QAction* btnSettings = nullptr;
    QTreeWidget* ListView1 = nullptr;
    QPushButton* Button1 = nullptr;
    QListWidget* ListBox1 = nullptr;
    QTimer* minimizeTimer = nullptr;
    QTimer* enableButtonsTimer = nullptr;
    QTimer* getStatusTimer = nullptr;
    QTimer* sendFaxTimer = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void reject() override;

private:
    void FormCreate();
    void FormShow();
    void createFolders();
    void TrayIconDblClick();
    void Close1Click();
    void Close2Click();
    void minimizeTimerTimer();
    void enableButtonsTimerTimer();
    void startTimersAfterLoad();
    void setUpIntake(); // queue_intake.cpp
    void openSendFaxDialog(const TPrintJob& job);

    bool m_useSSL = true;
    bool m_trayAvailable = false;
};

// Creates the user folders, and the seed address book with a newly made
// "address" folder.
void createUserFolders();
