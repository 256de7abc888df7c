/*
 * Builds the preview window's controls and ties the thumbnail list, the model and the pre-flight
 * check together. Page changes from the keys, the list or a caller all go through showPage(),
 * which sets m_current and then redraws the number, the findings and the picture. refreshPage()
 * draws what the model has or a text in its place, and the model's pageReady brings it back when
 * the picture arrives. Findings travel from the check into the model, whose dataChanged updates
 * the label. The check is held back until a first page can be seen.
 */
#include "pageswindow.h"

#include "announce.h"
#include "guard.h"
#include "inilang.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QPixmap>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Zoom steps between fitting the width and 100 % fax pixels.
constexpr double kZoomSteps[] = {0.25, 0.35, 0.5, 0.7, 1.0};

} // namespace

TfrmPages::TfrmPages(QWidget* parent) : FormDialog(parent, Qt::Window) {
    setObjectName(QStringLiteral("frmPages"));
    setWindowTitle(QStringLiteral("Pages"));
    resize(760, 720);
    buildThumbnails();
    buildPageView();
    layOut();
    // Has to follow buildThumbnails(): the list has no selection model to connect to until its
    // model is set.
    connectModel();
    connectGuarded(m_ui.btnFit, &QToolButton::clicked, this, [this] { setZoom(0); });
    connectGuarded(m_ui.btnActual, &QToolButton::clicked, this, [this] { setZoom(1); });
}

void TfrmPages::buildThumbnails() {
    m_ui.lstPages = new QListView(this);
    m_ui.lstPages->setObjectName(QStringLiteral("lstPages"));
    m_ui.lstPages->setAccessibleName(QStringLiteral("Pages"));
    m_ui.lstPages->setModel(&m_model);
    m_ui.lstPages->setViewMode(QListView::ListMode);
    m_ui.lstPages->setFlow(QListView::TopToBottom);
    m_ui.lstPages->setIconSize(
        QSize(PagesModel::kThumbnailWidth, PagesModel::kThumbnailWidth * 3 / 2));
    m_ui.lstPages->setUniformItemSizes(true); // a thousand rows lay out at once
    m_ui.lstPages->setSpacing(4);
    m_ui.lstPages->setFixedWidth(PagesModel::kThumbnailWidth + 110);
    // The page area and the buttons take no focus, so the list usually has it and would get the
    // window's keys first.
    m_ui.lstPages->installEventFilter(this);
}

void TfrmPages::buildPageView() {
    m_ui.imgPage = new QLabel(this);
    m_ui.imgPage->setObjectName(QStringLiteral("imgPage"));
    m_ui.imgPage->setAlignment(Qt::AlignCenter);
    m_ui.imgPage->setText(TranslatedMessage(Msg::PageRendering));
    m_ui.scrPage = new QScrollArea(this);
    m_ui.scrPage->setObjectName(QStringLiteral("scrPage"));
    // The scroll area takes over the label but does not resize it (widgetResizable stays off), so
    // refreshPage() has to set its size each time.
    m_ui.scrPage->setWidget(m_ui.imgPage);
    m_ui.scrPage->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    m_ui.scrPage->setBackgroundRole(QPalette::Dark);
    m_ui.scrPage->setFocusPolicy(Qt::NoFocus);

    m_ui.lblPageNo = new QLabel(this);
    m_ui.lblPageNo->setObjectName(QStringLiteral("lblPageNo"));
    m_ui.btnFit = new QToolButton(this);
    m_ui.btnFit->setObjectName(QStringLiteral("btnFit"));
    m_ui.btnFit->setText(QStringLiteral("Fit Width"));
    m_ui.btnFit->setToolTip(QStringLiteral("Fit the page to the window's width (Ctrl+1)"));
    m_ui.btnActual = new QToolButton(this);
    m_ui.btnActual->setObjectName(QStringLiteral("btnActual"));
    m_ui.btnActual->setText(QStringLiteral("100 %"));
    m_ui.btnActual->setToolTip(QStringLiteral("One fax pixel on one screen pixel (Ctrl+0)"));
    for (QToolButton* b : {m_ui.btnFit, m_ui.btnActual})
        b->setFocusPolicy(Qt::NoFocus);

    m_ui.lblFindings = new QLabel(this);
    m_ui.lblFindings->setObjectName(QStringLiteral("lblFindings"));
    m_ui.lblFindings->setWordWrap(true);
    // Set apart by weight, in the theme's own text colour (a fixed red would
    // vanish on a dark theme).
    QFont bold = m_ui.lblFindings->font();
    bold.setBold(true);
    m_ui.lblFindings->setFont(bold);
    m_ui.lblFindings->hide();
}

// Thumbnails on the left; on the right the page number and zoom buttons, the
// findings and the page.
void TfrmPages::layOut() {
    auto* bar = new QHBoxLayout;
    bar->addWidget(m_ui.lblPageNo, 1);
    bar->addWidget(m_ui.btnFit);
    bar->addWidget(m_ui.btnActual);
    auto* right = new QVBoxLayout;
    right->addLayout(bar);
    right->addWidget(m_ui.lblFindings);
    right->addWidget(m_ui.scrPage, 1);
    auto* layout = new QHBoxLayout(this);
    layout->addWidget(m_ui.lstPages);
    layout->addLayout(right, 1);
}

void TfrmPages::connectModel() {
    connect(m_ui.lstPages->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& index) {
                if (index.isValid() && index.row() != m_current)
                    showPage(index.row());
            });
    connect(&m_model, &PagesModel::pageReady, this, [this](int row) {
        if (row == m_current)
            refreshPage();
        // Called for every full page that arrives; only the first call has an effect.
        startCheck();
    });
    connect(&m_model, &PagesModel::dataChanged, this,
            [this](const QModelIndex& from, const QModelIndex& to) {
                if (m_current < from.row() || m_current > to.row())
                    return;
                // The check's findings arrive without a keypress: told aloud.
                const QString before = m_ui.lblFindings->text();
                // A thumbnail's arrival comes through here as well. Its text is unchanged, so
                // nothing is announced for it.
                refreshFindings();
                if (m_ui.lblFindings->text() != before)
                    announce(*m_ui.lblFindings, m_ui.lblFindings->text());
            });
    connect(&m_model, &PagesModel::failed, this, [this](const QString& message) {
        // Kept, not just shown, so that turning to another page gives the reason again instead of
        // the rendering text.
        m_failure = message;
        refreshPage();
    });
}

// Members go in reverse order: m_check is declared after m_model and so is destroyed before the
// model it feeds.
TfrmPages::~TfrmPages() = default;

void TfrmPages::openFax(const QString& faxImage, const QImage& cover) {
    // Destroying the old check cuts its connections before the rows change to those of another
    // fax.
    m_check.reset();
    // Comes before m_failure and m_current are reset, so a throw leaves both as they were.
    m_model.open(faxImage, cover);
    m_failure.clear();
    m_current = -1;
    // The check numbers pages as the receiver does: after the cover page.
    m_check = std::make_unique<PageCheckRun>(faxImage, cover.isNull() ? 1 : 2);
    connect(m_check.get(), &PageCheckRun::pageChecked, this,
            [this](int, const QList<PageFinding>& found) { m_model.addFindings(found); });
    // The full list may repeat what pageChecked brought; addFindings() leaves out the repeats.
    connect(m_check.get(), &PageCheckRun::finished, this,
            [this](const QList<PageFinding>& all, const QString&) { m_model.addFindings(all); });
    showPage(0);
    // The model hands out a cover directly, without a pageReady, so that signal would not start
    // the check for it.
    if (!cover.isNull()) // the first page is on screen already
        startCheck();
}

void TfrmPages::startCheck() {
    // After the first page is on screen: the check would slow it down.
    if (m_check && !m_check->isStarted())
        m_check->start();
}

void TfrmPages::showPage(int row) {
    if (m_model.rowCount() == 0)
        return;
    // Callers may step past either end: with three pages, Page Down on the last asks for row 3 and
    // gets row 2 again.
    row = std::clamp(row, 0, m_model.rowCount() - 1);
    // Set before the list moves: setCurrentIndex() sends currentChanged at once, and its handler
    // ignores a row that is already m_current. Set later, it would call showPage() a second time
    // from within.
    m_current = row;
    const QModelIndex index = m_model.index(row);
    if (m_ui.lstPages->currentIndex() != index)
        m_ui.lstPages->setCurrentIndex(index);
    m_ui.lstPages->scrollTo(index);
    m_ui.lblPageNo->setText(
        TranslatedMessage(Msg::PageOfPages).arg(row + 1).arg(m_model.rowCount()));
    refreshFindings();
    refreshPage();
}

void TfrmPages::setZoom(double zoom) {
    m_zoom = zoom;
    refreshPage();
}

void TfrmPages::refreshPage() {
    // Asking is also ordering: a null page has been requested from the worker by this call. Before
    // the first fax m_current is -1, which gives null and requests nothing.
    const QImage page = m_model.page(m_current);
    if (page.isNull()) {
        m_ui.imgPage->setPixmap(QPixmap());
        m_ui.imgPage->setText(m_failure.isEmpty() ? TranslatedMessage(Msg::PageRendering)
                                                  : m_failure);
        // Without this the label would keep the size of the page shown before, with scroll bars
        // around a short text.
        m_ui.imgPage->adjustSize();
        return;
    }
    // Fitting leaves room for the vertical scroll bar, so no horizontal one comes.
    const int fitWidth =
        std::max(50, m_ui.scrPage->width() - 2 * m_ui.scrPage->frameWidth() -
                         m_ui.scrPage->verticalScrollBar()->sizeHint().width() - 4);
    // A page 1728 pixels wide fitted into 478 gets a scale of about 0.277.
    const double scale = m_zoom > 0 ? m_zoom : double(fitWidth) / page.width();
    // At least one pixel each way, as a very flat page could round down to a height of 0.
    const QSize size(std::max(1, int(page.width() * scale)),
                     std::max(1, int(page.height() * scale)));
    // Smooth scaling shows a shrunk one-bit page as gray, as the eye sees it on paper.
    m_ui.imgPage->setPixmap(QPixmap::fromImage(
        scale == 1.0
            ? page
            : grayImage(page).scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)));
    // While fitting, handleKey() works out the current scale from this width.
    m_ui.imgPage->resize(size);
}

void TfrmPages::refreshFindings() {
    const QStringList found = m_model.findings(m_current);
    m_ui.lblFindings->setText(found.join(u'\n'));
    // Hidden when empty, which leaves its room to the page.
    m_ui.lblFindings->setVisible(!found.isEmpty());
}

void TfrmPages::keyPressEvent(QKeyEvent* event) {
    if (!handleKey(event))
        QDialog::keyPressEvent(event);
}

bool TfrmPages::eventFilter(QObject* watched, QEvent* event) {
    // The thumbnails would take Page Down as a screenful of rows: here it is
    // one page, as everywhere in the window.
    if (watched == m_ui.lstPages && event->type() == QEvent::KeyPress &&
        handleKey(static_cast<QKeyEvent*>(event)))
        return true;
    // Keys that handleKey() turns down, such as Up and Down, stay with the list; its
    // currentChanged then shows the page.
    return QDialog::eventFilter(watched, event);
}

bool TfrmPages::handleKey(QKeyEvent* event) {
    const bool ctrl = event->modifiers() & Qt::ControlModifier;
    const auto zoomStep = [this](int direction) {
        double now = m_zoom;
        if (now <= 0) { // fitting: start from the scale it shows at
            const QImage page = m_model.page(m_current);
            // Without a rendered page there is no scale to measure, so zooming starts from the
            // smallest step.
            now = page.isNull() ? kZoomSteps[0] : double(m_ui.imgPage->width()) / page.width();
        }
        double next = now;
        if (direction > 0) {
            // The first step above the present scale: 0.28 goes to 0.35, and 0.35 to 0.5. The
            // small margin keeps a scale that is a rounding error below a step from landing on
            // that same step. At 1.0 it stays there.
            const auto* it =
                std::upper_bound(std::begin(kZoomSteps), std::end(kZoomSteps), now + 1e-6);
            next = it == std::end(kZoomSteps) ? kZoomSteps[std::size(kZoomSteps) - 1] : *it;
        } else {
            // Finds the first step not below the present scale and takes the one before it: 0.5
            // goes to 0.35, and 0.28 to 0.25. At 0.25 there is none before, so it stays.
            const auto* it =
                std::lower_bound(std::begin(kZoomSteps), std::end(kZoomSteps), now - 1e-6);
            next = it == std::begin(kZoomSteps) ? kZoomSteps[0] : *(it - 1);
        }
        setZoom(next);
    };
    switch (event->key()) {
    case Qt::Key_PageDown:
        showPage(m_current + 1);
        return true;
    case Qt::Key_PageUp:
        showPage(m_current - 1);
        return true;
    case Qt::Key_Home:
        showPage(0);
        return true;
    case Qt::Key_End:
        showPage(m_model.rowCount() - 1);
        return true;
    case Qt::Key_Plus:
    // On many keyboards plus is Shift and the equals key, so Ctrl and that key zoom in without
    // Shift.
    case Qt::Key_Equal:
        if (ctrl) {
            zoomStep(+1);
            return true;
        }
        // Without Ctrl the key is not the window's: the false below passes it on to the list or
        // the dialog.
        break;
    case Qt::Key_Minus:
        if (ctrl) {
            zoomStep(-1);
            return true;
        }
        break;
    case Qt::Key_0:
        if (ctrl) {
            setZoom(1);
            return true;
        }
        break;
    case Qt::Key_1:
        if (ctrl) {
            setZoom(0);
            return true;
        }
        break;
    default:
        break;
    }
    return false;
}

void TfrmPages::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    // A fixed zoom does not depend on the window's size, so only a fitted page is scaled again.
    if (m_zoom <= 0)
        refreshPage();
}
