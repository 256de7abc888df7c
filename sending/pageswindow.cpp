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
    connectModel();
    connectGuarded(btnFit, &QToolButton::clicked, this, [this] { setZoom(0); });
    connectGuarded(btnActual, &QToolButton::clicked, this, [this] { setZoom(1); });
}

void TfrmPages::buildThumbnails() {
    lstPages = new QListView(this);
    lstPages->setObjectName(QStringLiteral("lstPages"));
    lstPages->setAccessibleName(QStringLiteral("Pages"));
    lstPages->setModel(&m_model);
    lstPages->setViewMode(QListView::ListMode);
    lstPages->setFlow(QListView::TopToBottom);
    lstPages->setIconSize(QSize(PagesModel::kThumbnailWidth, PagesModel::kThumbnailWidth * 3 / 2));
    lstPages->setUniformItemSizes(true); // a thousand rows lay out at once
    lstPages->setSpacing(4);
    lstPages->setFixedWidth(PagesModel::kThumbnailWidth + 110);
    lstPages->installEventFilter(this);
}

void TfrmPages::buildPageView() {
    imgPage = new QLabel(this);
    imgPage->setObjectName(QStringLiteral("imgPage"));
    imgPage->setAlignment(Qt::AlignCenter);
    imgPage->setText(TranslatedMessage(Msg::PageRendering));
    scrPage = new QScrollArea(this);
    scrPage->setObjectName(QStringLiteral("scrPage"));
    scrPage->setWidget(imgPage);
    scrPage->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    scrPage->setBackgroundRole(QPalette::Dark);
    scrPage->setFocusPolicy(Qt::NoFocus);

    lblPageNo = new QLabel(this);
    lblPageNo->setObjectName(QStringLiteral("lblPageNo"));
    btnFit = new QToolButton(this);
    btnFit->setObjectName(QStringLiteral("btnFit"));
    btnFit->setText(QStringLiteral("Fit Width"));
    btnFit->setToolTip(QStringLiteral("Fit the page to the window's width (Ctrl+1)"));
    btnActual = new QToolButton(this);
    btnActual->setObjectName(QStringLiteral("btnActual"));
    btnActual->setText(QStringLiteral("100 %"));
    btnActual->setToolTip(QStringLiteral("One fax pixel on one screen pixel (Ctrl+0)"));
    for (QToolButton* b : {btnFit, btnActual})
        b->setFocusPolicy(Qt::NoFocus);

    lblFindings = new QLabel(this);
    lblFindings->setObjectName(QStringLiteral("lblFindings"));
    lblFindings->setWordWrap(true);
    // Set apart by weight, in the theme's own text colour (a fixed red would
    // vanish on a dark theme).
    QFont bold = lblFindings->font();
    bold.setBold(true);
    lblFindings->setFont(bold);
    lblFindings->hide();
}

// Thumbnails on the left; on the right the page number and zoom buttons, the
// findings and the page.
void TfrmPages::layOut() {
    auto* bar = new QHBoxLayout;
    bar->addWidget(lblPageNo, 1);
    bar->addWidget(btnFit);
    bar->addWidget(btnActual);
    auto* right = new QVBoxLayout;
    right->addLayout(bar);
    right->addWidget(lblFindings);
    right->addWidget(scrPage, 1);
    auto* layout = new QHBoxLayout(this);
    layout->addWidget(lstPages);
    layout->addLayout(right, 1);
}

void TfrmPages::connectModel() {
    connect(lstPages->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& index) {
                if (index.isValid() && index.row() != m_current)
                    showPage(index.row());
            });
    connect(&m_model, &PagesModel::pageReady, this, [this](int row) {
        if (row == m_current)
            refreshPage();
        startCheck();
    });
    connect(&m_model, &PagesModel::dataChanged, this,
            [this](const QModelIndex& from, const QModelIndex& to) {
                if (m_current < from.row() || m_current > to.row())
                    return;
                // The check's findings arrive without a keypress: told aloud.
                const QString before = lblFindings->text();
                refreshFindings();
                if (lblFindings->text() != before)
                    announce(*lblFindings, lblFindings->text());
            });
    connect(&m_model, &PagesModel::failed, this, [this](const QString& message) {
        m_failure = message;
        refreshPage();
    });
}

TfrmPages::~TfrmPages() = default;

void TfrmPages::openFax(const QString& faxImage, const QImage& cover) {
    m_check.reset();
    m_model.open(faxImage, cover);
    m_failure.clear();
    m_current = -1;
    // The check numbers pages as the receiver does: after the cover page.
    m_check = std::make_unique<PageCheckRun>(faxImage, cover.isNull() ? 1 : 2);
    connect(m_check.get(), &PageCheckRun::pageChecked, this,
            [this](int, const QList<PageFinding>& found) { m_model.addFindings(found); });
    connect(m_check.get(), &PageCheckRun::finished, this,
            [this](const QList<PageFinding>& all, const QString&) { m_model.addFindings(all); });
    showPage(0);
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
    row = std::clamp(row, 0, m_model.rowCount() - 1);
    m_current = row;
    const QModelIndex index = m_model.index(row);
    if (lstPages->currentIndex() != index)
        lstPages->setCurrentIndex(index);
    lstPages->scrollTo(index);
    lblPageNo->setText(TranslatedMessage(Msg::PageOfPages).arg(row + 1).arg(m_model.rowCount()));
    refreshFindings();
    refreshPage();
}

void TfrmPages::setZoom(double zoom) {
    m_zoom = zoom;
    refreshPage();
}

void TfrmPages::refreshPage() {
    const QImage page = m_model.page(m_current);
    if (page.isNull()) {
        imgPage->setPixmap(QPixmap());
        imgPage->setText(m_failure.isEmpty() ? TranslatedMessage(Msg::PageRendering) : m_failure);
        imgPage->adjustSize();
        return;
    }
    // Fitting leaves room for the vertical scroll bar, so no horizontal one comes.
    const int fitWidth = std::max(50, scrPage->width() - 2 * scrPage->frameWidth() -
                                          scrPage->verticalScrollBar()->sizeHint().width() - 4);
    const double scale = m_zoom > 0 ? m_zoom : double(fitWidth) / page.width();
    const QSize size(std::max(1, int(page.width() * scale)),
                     std::max(1, int(page.height() * scale)));
    // Smooth scaling shows a shrunk one-bit page as gray, as the eye sees it on paper.
    imgPage->setPixmap(QPixmap::fromImage(
        scale == 1.0
            ? page
            : grayImage(page).scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)));
    imgPage->resize(size);
}

void TfrmPages::refreshFindings() {
    const QStringList found = m_model.findings(m_current);
    lblFindings->setText(found.join(u'\n'));
    lblFindings->setVisible(!found.isEmpty());
}

void TfrmPages::keyPressEvent(QKeyEvent* event) {
    if (!handleKey(event))
        QDialog::keyPressEvent(event);
}

bool TfrmPages::eventFilter(QObject* watched, QEvent* event) {
    // The thumbnails would take Page Down as a screenful of rows: here it is
    // one page, as everywhere in the window.
    if (watched == lstPages && event->type() == QEvent::KeyPress &&
        handleKey(static_cast<QKeyEvent*>(event)))
        return true;
    return QDialog::eventFilter(watched, event);
}

bool TfrmPages::handleKey(QKeyEvent* event) {
    const bool ctrl = event->modifiers() & Qt::ControlModifier;
    const auto zoomStep = [this](int direction) {
        double now = m_zoom;
        if (now <= 0) { // fitting: start from the scale it shows at
            const QImage page = m_model.page(m_current);
            now = page.isNull() ? kZoomSteps[0] : double(imgPage->width()) / page.width();
        }
        double next = now;
        if (direction > 0) {
            const auto* it =
                std::upper_bound(std::begin(kZoomSteps), std::end(kZoomSteps), now + 1e-6);
            next = it == std::end(kZoomSteps) ? kZoomSteps[std::size(kZoomSteps) - 1] : *it;
        } else {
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
    case Qt::Key_Equal:
        if (ctrl) {
            zoomStep(+1);
            return true;
        }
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
    if (m_zoom <= 0)
        refreshPage();
}
