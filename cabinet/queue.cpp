#include "queue.h"

#include "addressbook.h"
#include "dialogs.h"
#include "errors.h"
#include "inilang.h"
#include "logging.h"
#include "roots.h"
#include "settings.h"
#include "startup.h"
#include "translateforms.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QHeaderView>
#include <QListWidget>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QToolBar>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// The tray icon: a small drawn fax sheet, so the program ships no picture for it.
QIcon trayIconPicture() {
    QPixmap pm(32, 32);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(Qt::white);
    p.setPen(QPen(QColor(40, 70, 130), 2));
    p.drawRect(6, 3, 20, 26);
    p.setPen(QPen(QColor(40, 70, 130), 1.5));
    for (int y = 10; y <= 22; y += 4)
        p.drawLine(10, y, 22, y);
    return QIcon(pm);
}

} // namespace

void createUserFolders() {
    if (CreateCabinetFolders(UserFolder())) {
        // The seed line comes only with a newly made folder.
        try {
            AddressBook().SaveAddressToFile(QStringLiteral("Test"), QStringLiteral("Number"),
                                            QString(), QStringLiteral("15550100199"));
        } catch (const std::exception& e) {
            qCWarning(lcStartup) << "cannot write the seed address book:" << e.what();
        }
    }
}

TfrmQueue::TfrmQueue(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("frmQueue"));
    setWindowTitle(QStringLiteral("Fax File Cabinet"));
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    QFont f(QStringLiteral("Tahoma"));
    f.setPixelSize(11);
    setFont(f);
    setFixedSize(577, 308);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    ToolBar1 = new QToolBar(this);
    ToolBar1->setObjectName(QStringLiteral("ToolBar1"));
    ToolBar1->setFixedHeight(29);
    ToolBar1->setIconSize(QSize(16, 16));
    auto addAction = [this](const char* name, const QString& hint, QStyle::StandardPixmap icon) {
        QAction* a = ToolBar1->addAction(style()->standardIcon(icon), hint);
        a->setObjectName(QString::fromLatin1(name));
        a->setToolTip(hint);
        return a;
    };
    ToolBar1->addSeparator();
    ResendButton =
        addAction("ResendButton", QStringLiteral("Resend Selected Fax"), QStyle::SP_BrowserReload);
    ToolBar1->addSeparator();
    DeleteAllButton =
        addAction("DeleteAllButton", QStringLiteral("Delete All Faxes in Fax File Cabinet"),
                  QStyle::SP_TrashIcon);
    btnDeleteFax =
        addAction("btnDeleteFax", QStringLiteral("Delete Fax"), QStyle::SP_DialogDiscardButton);
    ToolBar1->addSeparator();
    ExportButton =
        addAction("ExportButton", QStringLiteral("Save To File"), QStyle::SP_DialogSaveButton);
    btnRefresh = addAction("btnRefresh", QStringLiteral("Refresh"), QStyle::SP_BrowserReload);
    ToolBar1->addSeparator();
    btnViewFax = addAction("btnViewFax", QStringLiteral("View Fax Image"), QStyle::SP_FileIcon);
    btnViewCP = addAction("btnViewCP", QStringLiteral("Cover Page Note"),
                          QStyle::SP_FileDialogDetailedView);
    ToolBar1->addSeparator();
    btnSettings = addAction("btnSettings", QStringLiteral("Settings"), QStyle::SP_ComputerIcon);
    layout->addWidget(ToolBar1);

    ListView1 = new QTreeWidget(this);
    ListView1->setObjectName(QStringLiteral("ListView1"));
    ListView1->setRootIsDecorated(false);
    ListView1->setSelectionMode(QAbstractItemView::SingleSelection);
    ListView1->setSelectionBehavior(QAbstractItemView::SelectRows);
    ListView1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ListView1->setFixedHeight(237);
    layout->addWidget(ListView1);

    Button1 = new QPushButton(QStringLiteral("&Close"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setFixedSize(75, 25);
    layout->addSpacing(8);
    layout->addWidget(Button1, 0, Qt::AlignHCenter);
    layout->addStretch();

    ListBox1 = new QListWidget(this);
    ListBox1->setObjectName(QStringLiteral("ListBox1"));
    ListBox1->setVisible(false);
    ListBox1->setEnabled(false);

    minimizeTimer = new QTimer(this);
    minimizeTimer->setObjectName(QStringLiteral("minimizeTimer"));
    minimizeTimer->setInterval(50);
    enableButtonsTimer = new QTimer(this);
    enableButtonsTimer->setObjectName(QStringLiteral("enableButtonsTimer"));
    enableButtonsTimer->setInterval(500);
    getStatusTimer = new QTimer(this);
    getStatusTimer->setObjectName(QStringLiteral("getStatusTimer"));
    sendFaxTimer = new QTimer(this);
    sendFaxTimer->setObjectName(QStringLiteral("sendFaxTimer"));
    sendFaxTimer->setInterval(1000);

    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    Show1 = PopupMenu1->addAction(QStringLiteral("Show"));
    Show1->setObjectName(QStringLiteral("Show1"));
    Close1 = PopupMenu1->addAction(QStringLiteral("Hide"));
    Close1->setObjectName(QStringLiteral("Close1"));
    PopupMenu1->addSeparator()->setObjectName(QStringLiteral("N2"));
    Close2 = PopupMenu1->addAction(QStringLiteral("Exit"));
    Close2->setObjectName(QStringLiteral("Close2"));

    // The installed icon (share/icons/hicolor) when there is one, else the drawn sheet.
    TrayIcon =
        new QSystemTrayIcon(QIcon::fromTheme(QStringLiteral("faxdesk"), trayIconPicture()), this);
    TrayIcon->setObjectName(QStringLiteral("TrayIcon"));
    TrayIcon->setToolTip(QStringLiteral("Fax File Cabinet"));
    TrayIcon->setContextMenu(PopupMenu1);
    setWindowIcon(TrayIcon->icon());

    connect(Show1, &QAction::triggered, this, &TfrmQueue::TrayIconDblClick);
    connect(Close1, &QAction::triggered, this, &TfrmQueue::Close1Click);
    connect(Close2, &QAction::triggered, this, &TfrmQueue::Close2Click);
    connect(TrayIcon, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason r) {
                if (r == QSystemTrayIcon::DoubleClick)
                    TrayIconDblClick();
            });
    connect(TrayIcon, &QSystemTrayIcon::messageClicked, this, &TfrmQueue::TrayIconDblClick);
    connect(Button1, &QPushButton::clicked, this, &QWidget::close);
    connect(minimizeTimer, &QTimer::timeout, this, &TfrmQueue::minimizeTimerTimer);
    connect(enableButtonsTimer, &QTimer::timeout, this, &TfrmQueue::enableButtonsTimerTimer);
    setUpIntake();

    FormCreate();
}

TfrmQueue::~TfrmQueue() = default;

void TfrmQueue::FormCreate() {
    // 1. The transport of the status poll, read once.
    m_useSSL = readUseSSL();
    // 2. Timers.
    minimizeTimer->start();
    getStatusTimer->stop();
    getStatusTimer->setInterval(60000);
    sendFaxTimer->stop();
    enableButtonsTimer->stop();
    // 3. Folders.
    createUserFolders();
    // 4.
    canClose = false;
    // 5. Columns.
    ListView1->setHeaderLabels({QStringLiteral("Status"), QStringLiteral("To"),
                                QStringLiteral("Subject"), QStringLiteral("Date"),
                                QStringLiteral("Correlation")});
    const int widths[] = {120, 200, 120, 135, 3};
    for (int i = 0; i < 5; ++i)
        ListView1->setColumnWidth(i, widths[i]);
    // The window lives in the notification area. Where the desktop has none the
    // window is never hidden, or the user could not bring it back.
    m_trayAvailable = QSystemTrayIcon::isSystemTrayAvailable();
    if (m_trayAvailable)
        TrayIcon->show();
    // 6. The record store, now that the folders exist; a successful load switches
    // the four timers on. An error is shown as any error leaving a handler would
    // be: the table stays closed and the timers off.
    cdsfaxdata.onStartTimers = [this] { startTimersAfterLoad(); };
    try {
        cdsfaxdata.loadFaxData();
    } catch (const AppError& e) {
        Dialogs::showError(this, e.message());
    }
    qCDebug(lcStartup) << "cabinet window created; TLS" << m_useSSL << "tray" << m_trayAvailable;
}

void TfrmQueue::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    FormShow();
}

void TfrmQueue::FormShow() {
    applyTranslationOnShow(this);
    EnableDisableButtons();
}

void TfrmQueue::EnableDisableButtons() {
    if (!isVisible())
        return;
    const bool hasRows = ListView1->topLevelItemCount() > 0;
    for (QAction* a :
         {ResendButton, DeleteAllButton, btnDeleteFax, btnViewFax, ExportButton, btnRefresh})
        a->setEnabled(hasRows);
}

void TfrmQueue::enableButtonsTimerTimer() {
    EnableDisableButtons();
}

void TfrmQueue::startTimersAfterLoad() {
    minimizeTimer->start();
    getStatusTimer->start();
    sendFaxTimer->start();
    enableButtonsTimer->start();
}

void TfrmQueue::minimizeTimerTimer() {
    minimizeTimer->stop();
    if (m_trayAvailable)
        hide();
}

void TfrmQueue::Close1Click() {
    if (m_trayAvailable)
        hide();
    else
        showMinimized();
}

void TfrmQueue::Close2Click() {
    if (Dialogs::message(this, Dialogs::Icon::Warning, QString(),
                         TranslatedMessage(Msg::CloseApplication),
                         {Dialogs::Button::Yes, Dialogs::Button::No}) == Dialogs::Button::Yes)
        canClose = true;
    close();
}

void TfrmQueue::closeEvent(QCloseEvent* event) {
    if (canClose) {
        event->accept();
        QApplication::quit();
        return;
    }
    event->ignore();
    Close1Click();
}

void TfrmQueue::reject() {
    // Escape behaves like the caption's close button.
    close();
}

void TfrmQueue::mouseDoubleClickEvent(QMouseEvent* event) {
    QDialog::mouseDoubleClickEvent(event);
    TrayIconDblClick();
}

void TfrmQueue::TrayIconDblClick() {
    if (!Show1->isEnabled())
        return;
    show();
    RestoreFromHandOff();
}

void TfrmQueue::RestoreFromHandOff() {
    // Restores from the minimised state and brings the program to the front; a
    // window hidden in the notification area stays hidden.
    if (!isVisible())
        return;
    setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    raise();
    activateWindow();
}
