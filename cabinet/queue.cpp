#include "queue.h"

#include "addressbook.h"
#include "announce.h"
#include "desktopnotifications.h"
#include "dialogs.h"
#include "errors.h"
#include "formbuilder.h"
#include "guard.h"
#include "inilang.h"
#include "logging.h"
#include "roots.h"
#include "scopeexit.h"
#include "settings.h"
#include "startup.h"
#include "translateforms.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QHeaderView>
#include <QKeySequence>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QTableView>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <memory>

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

// The status icons of the list, by image index: pending, sent, failed, unknown.
QList<QIcon> statusIcons() {
    QList<QIcon> icons;
    for (const char* name : {"st0-pending", "st1-sent", "st2-failed", "st3-unknown"})
        icons.append(QIcon(QStringLiteral(":/cabinet/icons/%1.png").arg(QLatin1StringView(name))));
    return icons;
}

// The toolbar, left to right; a button without a name is a separator. The
// icons are the toolbar's image list (used as hot images too).
struct ToolBarButton {
    const char* name;
    const char* hint;
    const char* icon;
};
constexpr ToolBarButton kToolBar[] = {
    {},
    {"btnSendDocument", "Send a document\u2026", nullptr}, // the style's file icon
    {},
    {"ResendButton", "Resend Selected Fax", "tb0-resend"},
    {},
    {"DeleteAllButton", "Delete All Faxes in Fax File Cabinet", "tb1-deleteall"},
    {"btnDeleteFax", "Delete Fax", "tb2-deletefax"},
    {},
    {"ExportButton", "Save To File", "tb3-save"},
    {"btnRefresh", "Refresh", "tb4-refresh"},
    {},
    {"btnViewFax", "View Fax Image", "tb5-viewfax"},
    {"btnViewCP", "Cover Page Note", "tb7-covernote"},
    {},
    {"btnSettings", "Settings", "tb6-settings"},
};

constexpr int kBalloonMs = 3000;
constexpr int kCabinetNoticeMs = 10000;
constexpr qsizetype kBalloonTitleMax = 63;
constexpr qsizetype kBalloonTextMax = 255;

// Where the notification area reports double clicks (Windows), a double click
// shows the cabinet. Elsewhere many notification areas (StatusNotifierItem)
// report a single activation only, so a click shows it; where a double click
// is reported too, it shows the cabinet again, which changes nothing.
#ifdef Q_OS_WIN
constexpr bool kClickShowsCabinet = false;
#else
constexpr bool kClickShowsCabinet = true;
#endif

// Restores a window from the minimised state and makes it the active one.
void bringToFront(QWidget* window) {
    window->setWindowState((window->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    window->raise();
    window->activateWindow();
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

TfrmQueue::TfrmQueue(QWidget* parent) : FormDialog(parent) {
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
    layout->addWidget(buildToolBar());
    layout->addWidget(buildFaxList());
    auto* closeButton = new QPushButton(QStringLiteral("&Close"), this);
    closeButton->setObjectName(QStringLiteral("Button1"));
    closeButton->setFixedSize(75, 25);
    layout->addSpacing(8);
    layout->addWidget(closeButton, 0, Qt::AlignHCenter);
    layout->addStretch();
    connect(closeButton, &QPushButton::clicked, this, &QWidget::close);

    buildTimers();
    buildTray();
    m_statusPoll = new StatusPoll(m_store, this);
    m_desktopNotifications = new DesktopNotifications(this);
    connectGuarded(m_desktopNotifications, &DesktopNotifications::activated, this,
                   [this](int click) { balloonClicked(static_cast<BalloonQueue::Click>(click)); });
    connectGuarded(
        m_desktopNotifications, &DesktopNotifications::dismissed, this,
        [this](int click) { balloonDismissed(static_cast<BalloonQueue::Click>(click)); });
    m_balloons =
        new BalloonQueue([this](const BalloonQueue::Balloon& b) { showBalloonNow(b); }, this);

    connectGuarded(m_ui.btnSendDocument, &QAction::triggered, this,
                   [this] { SendDocumentClick(); });
    setAcceptDrops(true);
    connectGuarded(m_ui.ResendButton, &QAction::triggered, this, [this] { ResendButtonClick(); });
    connectGuarded(m_ui.DeleteAllButton, &QAction::triggered, this,
                   [this] { DeleteAllButtonClick(); });
    connectGuarded(m_ui.btnDeleteFax, &QAction::triggered, this, [this] { btnDeleteFaxClick(); });
    connectGuarded(m_ui.ExportButton, &QAction::triggered, this, [this] { ExportButtonClick(); });
    connectGuarded(m_ui.btnRefresh, &QAction::triggered, this, [this] { getStatusTimerTimer(); });
    connectGuarded(m_ui.btnViewFax, &QAction::triggered, this, [this] { btnViewFaxClick(); });
    connectGuarded(m_ui.btnViewPages, &QAction::triggered, this, [this] { btnViewPagesClick(); });
    connectGuarded(m_ui.btnViewCP, &QAction::triggered, this, [this] { btnViewCPClick(); });
    connectGuarded(m_ui.btnSettings, &QAction::triggered, this, [this] { btnSettingsClick(); });
    connectGuarded(m_getStatusTimer, &QTimer::timeout, this, [this] { getStatusTimerTimer(); });
    connectGuarded(m_statusPoll, &StatusPoll::finished, this,
                   [this](const StatusPoll::Result& result) { statusPollFinished(result); });
    setUpIntake();
    setUpReports();

    FormCreate();
}

TfrmQueue::Parts TfrmQueue::parts() {
    return {&m_store,        &m_printJobs,         m_faxList,        m_statusPoll,  m_balloons,
            m_minimizeTimer, m_enableButtonsTimer, m_getStatusTimer, m_sendFaxTimer};
}

QToolBar* TfrmQueue::buildToolBar() {
    auto* bar = new QToolBar(this);
    bar->setObjectName(QStringLiteral("ToolBar1"));
    bar->setFixedHeight(29);
    bar->setIconSize(QSize(16, 16));
    for (const ToolBarButton& b : kToolBar) {
        if (!b.name) {
            bar->addSeparator();
            continue;
        }
        const QString hint = QString::fromUtf8(b.hint);
        const QIcon icon =
            b.icon ? QIcon(QStringLiteral(":/cabinet/icons/%1.png").arg(QLatin1StringView(b.icon)))
                   : style()->standardIcon(QStyle::SP_FileIcon);
        QAction* a = bar->addAction(icon, hint);
        // Its tool tip is its text (Qt's default), so a translated text is the tip too.
        a->setObjectName(QString::fromLatin1(b.name));
    }
    m_ui.ToolBar1 = bar;
    const auto action = [this](const char* name) {
        return form::formControl<QAction>(*this, name);
    };
    m_ui.btnSendDocument = action("btnSendDocument");
    m_ui.ResendButton = action("ResendButton");
    m_ui.DeleteAllButton = action("DeleteAllButton");
    m_ui.btnDeleteFax = action("btnDeleteFax");
    m_ui.ExportButton = action("ExportButton");
    m_ui.btnRefresh = action("btnRefresh");
    m_ui.btnViewFax = action("btnViewFax");
    m_ui.btnViewCP = action("btnViewCP");
    m_ui.btnSettings = action("btnSettings");
    m_ui.btnRefresh->setShortcut(QKeySequence(Qt::Key_F5));
    m_ui.btnSendDocument->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
    // The button opens the system viewer; its menu offers the page preview too.
    auto* viewMenu = new QMenu(this);
    viewMenu
        ->addAction(QStringLiteral("Open in the System Viewer"), m_ui.btnViewFax, &QAction::trigger)
        ->setObjectName(QStringLiteral("btnViewSystem"));
    m_ui.btnViewPages = viewMenu->addAction(QStringLiteral("Preview Pages"));
    m_ui.btnViewPages->setObjectName(QStringLiteral("btnViewPages"));
    m_ui.btnViewFax->setMenu(viewMenu);
    if (auto* viewButton = qobject_cast<QToolButton*>(bar->widgetForAction(m_ui.btnViewFax)))
        viewButton->setPopupMode(QToolButton::MenuButtonPopup); // the menu's arrow shows
    // Tab reaches every button of the toolbar, then the list and Close, so each
    // action works from the keyboard (a toolbar's buttons take no focus in Qt).
    for (QAction* a : bar->actions())
        if (QWidget* button = bar->widgetForAction(a); button && !a->isSeparator())
            button->setFocusPolicy(Qt::TabFocus);
    return bar;
}

QTableView* TfrmQueue::buildFaxList() {
    // The fax list: a report of one selectable row at a time, with grid lines.
    m_faxList = new FaxListModel(this);
    m_faxList->setStatusIcons(statusIcons());
    m_ui.ListView1 = new QTableView(this);
    m_ui.ListView1->setObjectName(QStringLiteral("ListView1"));
    // Its name for a screen reader; each row's cells read as text, the
    // status too (its caption beside the icon).
    m_ui.ListView1->setToolTip(QStringLiteral("Faxes"));
    form::nameAfterHint(*m_ui.ListView1);
    m_ui.ListView1->setModel(m_faxList);
    m_ui.ListView1->setShowGrid(true);
    m_ui.ListView1->setWordWrap(false);
    m_ui.ListView1->setTabKeyNavigation(false);
    m_ui.ListView1->setSelectionMode(QAbstractItemView::SingleSelection);
    m_ui.ListView1->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_ui.ListView1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_ui.ListView1->setIconSize(QSize(16, 16));
    m_ui.ListView1->verticalHeader()->hide();
    // Fixed row heights: the view never measures rows, so a large cabinet shows at once.
    m_ui.ListView1->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_ui.ListView1->verticalHeader()->setDefaultSectionSize(18);
    m_ui.ListView1->horizontalHeader()->setHighlightSections(false);
    m_ui.ListView1->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_ui.ListView1->setFixedHeight(237);
    return m_ui.ListView1;
}

void TfrmQueue::buildTimers() {
    auto timer = [this](const char* name, int msecs) {
        auto* t = new QTimer(this);
        t->setObjectName(QString::fromLatin1(name));
        if (msecs > 0)
            t->setInterval(msecs);
        return t;
    };
    m_minimizeTimer = timer("minimizeTimer", 50);
    m_enableButtonsTimer = timer("enableButtonsTimer", 500);
    m_getStatusTimer = timer("getStatusTimer", 0);
    m_sendFaxTimer = timer("sendFaxTimer", 1000);
    connect(m_minimizeTimer, &QTimer::timeout, this, &TfrmQueue::minimizeTimerTimer);
    connect(m_enableButtonsTimer, &QTimer::timeout, this, &TfrmQueue::enableButtonsTimerTimer);
}

void TfrmQueue::buildTray() {
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("PopupMenu1"));
    m_ui.PopupMenu1 = menu;
    m_ui.Show1 = menu->addAction(QStringLiteral("Show"));
    m_ui.Show1->setObjectName(QStringLiteral("Show1"));
    QAction* hide = menu->addAction(QStringLiteral("Hide"));
    hide->setObjectName(QStringLiteral("Close1"));
    m_ui.SendDocument1 = menu->addAction(QStringLiteral("Send a document\u2026"));
    m_ui.SendDocument1->setObjectName(QStringLiteral("SendDocument1"));
    menu->addSeparator()->setObjectName(QStringLiteral("N2"));
    m_ui.Close2 = menu->addAction(QStringLiteral("Exit"));
    m_ui.Close2->setObjectName(QStringLiteral("Close2"));

    // The installed icon (share/icons/hicolor) when there is one, else the drawn sheet.
    m_ui.TrayIcon =
        new QSystemTrayIcon(QIcon::fromTheme(QStringLiteral("faxdesk"), trayIconPicture()), this);
    m_ui.TrayIcon->setObjectName(QStringLiteral("TrayIcon"));
    m_ui.TrayIcon->setToolTip(QStringLiteral("Fax File Cabinet"));
    m_ui.TrayIcon->setContextMenu(menu);
    setWindowIcon(m_ui.TrayIcon->icon());

    connect(m_ui.Show1, &QAction::triggered, this, &TfrmQueue::TrayIconDblClick);
    connect(hide, &QAction::triggered, this, &TfrmQueue::Close1Click);
    connectGuarded(m_ui.SendDocument1, &QAction::triggered, this, [this] { SendDocumentClick(); });
    connectGuarded(m_ui.Close2, &QAction::triggered, this, [this] { Close2Click(); });
    connect(m_ui.TrayIcon, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason r) { TrayIconActivated(r); });
    connectGuarded(m_ui.TrayIcon, &QSystemTrayIcon::messageClicked, this,
                   [this] { balloonClicked(m_trayBalloonClick); });
}

TfrmQueue::~TfrmQueue() {
    stopDocumentJobs();
    // The poll's workers finish before the store they answer to goes.
    delete m_statusPoll;
    m_statusPoll = nullptr;
}

void TfrmQueue::FormCreate() {
    // The transport of the status poll, read once.
    m_useSSL = readProgramFileSettings().useSSL;
    // Timers: only the one that hides the window runs until the store is loaded.
    m_minimizeTimer->start();
    m_getStatusTimer->stop();
    m_getStatusTimer->setInterval(60000);
    m_sendFaxTimer->stop();
    m_enableButtonsTimer->stop();
    createUserFolders();
    canClose = false;
    // Columns (their titles come from the list model).
    const int widths[] = {120, 200, 120, 135, 3};
    for (int i = 0; i < FaxListModel::ColumnCount; ++i)
        m_ui.ListView1->setColumnWidth(i, widths[i]);
    // The window lives in the notification area. Where the desktop has none the
    // window is never hidden, or the user could not bring it back.
    m_trayAvailable = QSystemTrayIcon::isSystemTrayAvailable();
    if (m_trayAvailable)
        m_ui.TrayIcon->show();
    // The record store, now that the folders exist; a successful load switches
    // the four timers on. An error is shown as any error leaving a handler would
    // be: the table stays closed and the timers off.
    connect(&m_store, &FaxStore::loaded, this, &TfrmQueue::startTimersAfterLoad);
    connect(&m_store, &FaxStore::recordAdded, this, &TfrmQueue::fillFaxList);
    connect(&m_store, &FaxStore::notice, this, &TfrmQueue::showFaxBalloon);
    try {
        m_store.loadFaxData();
    } catch (const AppError& e) {
        Dialogs::showError(this, e.message());
    }
    // The poll's transport: TLS to 8094 or plain TCP to 8090, 3000 ms to connect.
    StatusPoll::Options poll = m_statusPoll->options();
    poll.query.tls = m_useSSL;
    poll.query.connectMs = 3000;
    m_statusPoll->setOptions(poll);
    // The start stays silent; a damaged record file is told once, in the tray.
    if (const QString notice = m_store.damagedFileNotice(); !notice.isEmpty())
        postBalloon(TranslatedMessage(Msg::CabinetTitle), notice, kCabinetNoticeMs);
    qCDebug(lcStartup) << "cabinet window created; TLS" << m_useSSL << "tray" << m_trayAvailable;
}

void TfrmQueue::FormShow() {
    applyTranslationOnShow(this);
    // The tray names the window as its (translated) title does.
    m_ui.TrayIcon->setToolTip(windowTitle());
    fillFaxList();
    EnableDisableButtons();
}

void TfrmQueue::fillFaxList() {
    if (!m_store.isOpen())
        return; // the list keeps its rows
    m_faxList->setRecords(m_store.inSubmissionOrder(), StatusCaptions::load());
    fitStatusColumn();
    // The buttons follow at once rather than at the next tick of their timer.
    EnableDisableButtons();
}

void TfrmQueue::fitStatusColumn() {
    // A caption wider than its column (a translated one) widens the column, with
    // the width taken from the recipient column while that keeps room for a
    // number and a name; the list never grows wider than it was.
    constexpr int kRecipientMin = 160;
    const int status = FaxListModel::StatusColumn;
    const int to = FaxListModel::ToColumn;
    const QAbstractItemView& view = *m_ui.ListView1; // where the size hint is public
    const int missing = view.sizeHintForColumn(status) - m_ui.ListView1->columnWidth(status);
    const int taken = std::min(missing, m_ui.ListView1->columnWidth(to) - kRecipientMin);
    if (taken <= 0)
        return;
    m_ui.ListView1->setColumnWidth(status, m_ui.ListView1->columnWidth(status) + taken);
    m_ui.ListView1->setColumnWidth(to, m_ui.ListView1->columnWidth(to) - taken);
}

void TfrmQueue::EnableDisableButtons() {
    if (!isVisible())
        return;
    const bool hasRows = m_faxList->rowCount() > 0;
    for (QAction* a : {m_ui.ResendButton, m_ui.DeleteAllButton, m_ui.btnDeleteFax, m_ui.btnViewFax,
                       m_ui.ExportButton, m_ui.btnRefresh})
        a->setEnabled(hasRows);
}

QString TfrmQueue::selectedCorrelation() const {
    const QModelIndexList rows = m_ui.ListView1->selectionModel()->selectedRows();
    if (rows.isEmpty())
        return {};
    return m_faxList->row(rows.first().row()).record.correlation;
}

void TfrmQueue::askForSelection() {
    Dialogs::message(this, Dialogs::Icon::Warning, QString(),
                     TranslatedMessage(Msg::MakeSelection));
}

TfrmQueue::Action::Action(TfrmQueue& cabinet) : m_cabinet(cabinet) {
    m_cabinet.holdStatusTimer();
    ++m_cabinet.m_modalDepth;
}

TfrmQueue::Action::~Action() {
    --m_cabinet.m_modalDepth;
    m_cabinet.releaseStatusTimer();
}

void TfrmQueue::holdStatusTimer() {
    ++m_statusTimerHolds;
    m_getStatusTimer->stop();
}

void TfrmQueue::releaseStatusTimer() {
    if (m_statusTimerHolds > 0)
        --m_statusTimerHolds;
    startStatusTimer();
}

void TfrmQueue::startStatusTimer() {
    // A poll that runs switches the timer on when it ends.
    if (m_statusTimerHolds == 0 && !pollRunning())
        m_getStatusTimer->start();
}

// ---- Status poll and balloons -------------------------------------------------

bool TfrmQueue::pollRunning() const {
    return m_statusPoll && m_statusPoll->isRunning();
}

void TfrmQueue::getStatusTimerTimer() {
    if (!m_store.isOpen())
        return;
    // A Refresh (or a timer) while a poll runs: the running poll asks every
    // pending record already.
    if (m_statusPoll->isRunning())
        return;
    m_getStatusTimer->stop();
    m_ui.ResendButton->setEnabled(false);
    m_ui.btnRefresh->setEnabled(false);
    bool started = false;
    const auto endNow = onScopeExit([&] {
        if (!started)
            pollEnded();
    });
    // Nothing pending: no connection, no list rebuild.
    started = m_statusPoll->start();
}

void TfrmQueue::statusPollFinished(const StatusPoll::Result& result) {
    const auto end = onScopeExit([this] { pollEnded(); });
    fillFaxList();
    const StatusCaptions captions = StatusCaptions::load();
    QList<StatusPoll::Answer> answers;
    QList<FinishedFax> finished;
    for (const StatusPoll::Answer& answer : result.stored) {
        if (answer.status == FaxStatus::Pending)
            continue;
        answers.append(answer);
        finished.append({captions.caption(answer.status), answer.recip});
    }
    saveReportsOfDelivered(answers);
    // Shown one after another; a click on one opens the cabinet.
    for (const BalloonText& balloon : finishedFaxBalloons(finished))
        showFaxBalloon(balloon.title, balloon.text);
}

void TfrmQueue::pollEnded() {
    startStatusTimer();
    m_ui.ResendButton->setEnabled(true);
    m_ui.btnRefresh->setEnabled(true);
    EnableDisableButtons();
    // A job converted during the poll does not wait for the next tick.
    pickUpSoon();
}

void TfrmQueue::showFaxBalloon(const QString& title, const QString& text) {
    if (text.isEmpty())
        return;
    postBalloon(title.left(kBalloonTitleMax), text.left(kBalloonTextMax), kBalloonMs);
    // A screen reader hears it too, whether or not the balloon reaches it.
    announce(*m_ui.ListView1, title + text);
}

void TfrmQueue::postBalloon(const QString& title, const QString& text, int msecs,
                            BalloonQueue::Click click) {
    m_balloons->post({title, text, msecs, click});
}

void TfrmQueue::showBalloonNow(const BalloonQueue::Balloon& balloon) {
    m_trayBalloonClick = balloon.click;
    Dialogs::showBalloon(m_trayAvailable ? m_ui.TrayIcon : nullptr, m_desktopNotifications,
                         balloon.title, balloon.text, balloon.msecs,
                         static_cast<int>(balloon.click));
}

void TfrmQueue::balloonClicked(BalloonQueue::Click click) {
    switch (click) {
    case BalloonQueue::Click::Cabinet:
        TrayIconDblClick();
        return;
    case BalloonQueue::Click::Settings:
        balloonDismissed(click);
        TrayIconDblClick();
        // Not over a Send Fax dialog or another modal window of the cabinet.
        if (m_ui.Show1->isEnabled() && !pickUpMustWait())
            btnSettingsClick();
        return;
    }
}

void TfrmQueue::balloonDismissed(BalloonQueue::Click click) {
    if (click != BalloonQueue::Click::Settings)
        return;
    try {
        markFirstStartNoticeSeen();
    } catch (const AppError& e) {
        // Not recorded: the notice comes again at the next start.
        qCWarning(lcStartup) << "the first-start notice could not be recorded:" << e.message();
    }
}

void TfrmQueue::offerFirstStartNotice() {
    if (!firstStartNoticeDue())
        return;
    const QString where = m_trayAvailable ? TranslatedMessage(Msg::FirstStartInTray)
                                          : TranslatedMessage(Msg::FirstStartInTaskBar);
    postBalloon(TranslatedMessage(Msg::FirstStartTitle),
                where + u' ' + TranslatedMessage(Msg::FirstStart), kCabinetNoticeMs,
                BalloonQueue::Click::Settings);
}

void TfrmQueue::enableButtonsTimerTimer() {
    EnableDisableButtons();
}

void TfrmQueue::startTimersAfterLoad() {
    m_minimizeTimer->start();
    startStatusTimer();
    m_sendFaxTimer->start();
    m_enableButtonsTimer->start();
}

void TfrmQueue::minimizeTimerTimer() {
    m_minimizeTimer->stop();
    if (m_trayAvailable) {
        hide();
        qCDebug(lcStartup) << "cabinet window hidden in the notification area";
    }
}

void TfrmQueue::Close1Click() {
    if (m_trayAvailable)
        hide();
    else
        showMinimized();
}

bool TfrmQueue::askToExit() {
    ++m_modalDepth;
    auto done = onScopeExit([this] { --m_modalDepth; });
    if (Dialogs::message(this, Dialogs::Icon::Warning, QString(),
                         TranslatedMessage(Msg::CloseApplication),
                         {Dialogs::Button::Yes, Dialogs::Button::No}) == Dialogs::Button::Yes)
        canClose = true;
    return canClose;
}

void TfrmQueue::Close2Click() {
    // After Yes the close ends the program; after No the window hides.
    if (askToExit())
        close();
    else
        Close1Click();
}

void TfrmQueue::closeEvent(QCloseEvent* event) {
    // Without a notification area the window is the program's only handle, so
    // closing it asks the Exit question rather than leaving no way to exit.
    if (!canClose && !m_trayAvailable)
        askToExit();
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

void TfrmQueue::TrayIconActivated(int reason) {
    if (reason == QSystemTrayIcon::DoubleClick ||
        (kClickShowsCabinet && reason == QSystemTrayIcon::Trigger))
        TrayIconDblClick();
}

void TfrmQueue::TrayIconDblClick() {
    if (!m_ui.Show1->isEnabled())
        return;
    show();
    RestoreFromHandOff();
}

void TfrmQueue::RestoreFromHandOff() {
    // Restores the program from the minimised state and brings it to the
    // front: the cabinet when it is shown (a cabinet hidden in the notification
    // area stays hidden), then an open modal window of the program above it,
    // such as a job's Send Fax dialog, which the user must finish first and
    // which stays open while the cabinet is hidden.
    if (isVisible())
        bringToFront(this);
    QWidget* modal = QApplication::activeModalWidget();
    if (modal && modal != this && modal->isVisible())
        bringToFront(modal);
}
