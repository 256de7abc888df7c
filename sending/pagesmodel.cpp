/*
 * Serves one row per page to a view and renders the pictures on a single worker thread. open()
 * counts the pages, resets the rows and starts the worker; work() reads one image page at a time
 * and posts each picture through the event loop to deliver(), which stores it and signals the
 * view. The stored pictures, findings and counters are touched on the model's own thread only. The
 * worker counts image pages from 0 while rows include the cover, so the cover row is added or
 * taken off wherever the two meet.
 */
#include "pagesmodel.h"

#include "errortext.h"
#include "imaging/faxconvert.h"
#include "inilang.h"

#include <QPainter>
#include <QPolygon>

namespace {

// Full pages kept at once (each about half a megabyte).
constexpr int kKeptPages = 4;

QImage thumbnailOf(const QImage& page) {
    // Gray first: smooth scaling of a one-bit page would go through a 32-bit copy.
    return grayImage(page).scaledToWidth(PagesModel::kThumbnailWidth, Qt::SmoothTransformation);
}

// A cover page drawn in colour is sent in one bit: black below half brightness.
QImage oneBit(const QImage& image) {
    return image.convertToFormat(QImage::Format_Mono, Qt::ThresholdDither | Qt::MonoOnly);
}

// The thumbnail with a red corner mark: the page has findings.
QImage marked(const QImage& thumbnail) {
    QImage out = thumbnail.convertToFormat(QImage::Format_RGB32);
    QPainter p(&out);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(200, 30, 30));
    // A thumbnail 96 wide gets a mark of 24: the triangle (72, 0), (96, 0), (96, 24).
    const int s = out.width() / 4;
    p.drawPolygon(
        QPolygon({QPoint(out.width() - s, 0), QPoint(out.width(), 0), QPoint(out.width(), s)}));
    return out;
}

} // namespace

PagesModel::PagesModel(QObject* parent) : QAbstractListModel(parent) {}

PagesModel::~PagesModel() {
    stopWorker();
}

void PagesModel::stopWorker() {
    // There is no thread before the first open(), and join() would throw on one that is not
    // joinable.
    if (!m_worker.joinable())
        return;
    {
        // Under the lock, so the flag cannot change between the worker's test of it and its going
        // to sleep, which would lose the wake-up.
        const std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    // Waits for the page being rendered to finish. Results already posted stay in the event queue;
    // the generation check drops them after a new open().
    m_worker.join();
}

void PagesModel::open(const QString& faxImage, const QImage& cover) {
    // Comes first, so that a throw leaves the rows shown so far and their worker untouched.
    const int count = CountTiffPages(faxImage); // throws for what is not a readable TIFF
    stopWorker();
    beginResetModel();
    m_cover = cover.isNull() ? QImage() : oneBit(cover);
    m_coverRows = m_cover.isNull() ? 0 : 1;
    m_imagePages = count;
    m_thumbnails.assign(size_t(m_coverRows) + size_t(count), QImage());
    m_pages.clear();
    m_recent.clear();
    m_findings.clear();
    m_thumbnailsReady = 0;
    if (m_coverRows) {
        m_thumbnails[0] = thumbnailOf(m_cover);
        m_thumbnailsReady = 1;
    }
    endResetModel();
    // Needs no lock: the old worker has been joined and the new one is not started yet.
    m_stop = false;
    // The view starts at the first row: after a cover page, the first image
    // page can wait its turn among the thumbnails.
    m_wanted = m_coverRows ? -1 : 0;
    ++m_generation;
    m_worker = std::thread([this, faxImage, count, coverRows = m_coverRows, gen = m_generation] {
        work(faxImage, count, coverRows, gen);
    });
}

int PagesModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_thumbnails.size());
}

QVariant PagesModel::data(const QModelIndex& index, int role) const {
    const int row = index.row();
    if (!index.isValid() || row < 0 || row >= rowCount())
        return {};
    switch (role) {
    case Qt::DisplayRole:
        // The number counts the cover too: with one, the first image page is row 1 and reads as
        // page 2.
        return row < m_coverRows ? TranslatedMessage(Msg::CoverPageRow)
                                 : TranslatedMessage(Msg::PageRow).arg(row + 1);
    case Qt::DecorationRole: {
        const QImage& thumb = m_thumbnails[size_t(row)];
        if (thumb.isNull())
            return {};
        return m_findings.contains(row) ? marked(thumb) : thumb;
    }
    case Qt::ToolTipRole:
    case Qt::AccessibleDescriptionRole:
        return m_findings.value(row).join(u'\n');
    case FindingsRole:
        return m_findings.value(row);
    default:
        return {};
    }
}

// Never waits. A page not kept is noted for the worker and null returned; a newer request replaces
// one the worker has not yet taken.
QImage PagesModel::page(int row) {
    if (row < 0 || row >= rowCount())
        return {};
    if (row < m_coverRows)
        return m_cover;
    const auto kept = m_pages.constFind(row);
    if (kept != m_pages.cend()) {
        m_recent.removeAll(row);
        m_recent.append(row);
        return *kept;
    }
    {
        const std::lock_guard lock(m_mutex);
        m_wanted = row - m_coverRows;
    }
    m_wake.notify_all();
    return {};
}

void PagesModel::addFindings(const QList<PageFinding>& findings) {
    for (const PageFinding& f : findings) {
        const int row = f.page - 1;
        if (row < 0 || row >= rowCount())
            continue;
        QStringList& texts = m_findings[row];
        // The same finding may be passed in more than once; a text the row already has is not
        // added again.
        if (!texts.contains(f.text))
            texts.append(f.text);
        emit dataChanged(index(row), index(row));
    }
}

QStringList PagesModel::findings(int row) const {
    return m_findings.value(row);
}

void PagesModel::deliver(int row, const QImage& image, bool full) {
    if (full) {
        m_pages.insert(row, image);
        m_recent.removeAll(row);
        m_recent.append(row);
        // When rows 0 to 4 arrive in turn, the fifth makes row 0, the oldest, drop out.
        while (m_recent.size() > kKeptPages)
            m_pages.remove(m_recent.takeFirst());
        emit pageReady(row);
        return;
    }
    // Counts a row only on its first picture, so the count cannot pass the number of rows.
    if (m_thumbnails[size_t(row)].isNull())
        ++m_thumbnailsReady;
    m_thumbnails[size_t(row)] = image;
    emit dataChanged(index(row), index(row), {Qt::DecorationRole});
}

void PagesModel::work(const QString& file, int count, int coverRows, int generation) {
    try {
        FaxPageReader reader(file);
        int nextThumbnail = 0;
        for (;;) {
            int wanted = -1;
            {
                std::unique_lock lock(m_mutex);
                // Once every thumbnail is done, the thread sleeps here until a page is wanted or
                // it must stop.
                m_wake.wait(lock, [&] { return m_stop || m_wanted >= 0 || nextThumbnail < count; });
                if (m_stop)
                    return;
                // Takes the request and leaves -1 behind, so it is rendered once. With none
                // waiting, wanted stays -1 and the next thumbnail has its turn.
                std::swap(wanted, m_wanted);
            }
            const bool full = wanted >= 0;
            const int index = full ? wanted : nextThumbnail++;
            const QImage fax = faxAspectImage(reader.read(index));
            const QImage image = full ? fax : thumbnailOf(fax);
            QMetaObject::invokeMethod(
                this,
                [this, row = index + coverRows, image, full, generation] {
                    // Runs on the model's thread, so m_generation can be read without the lock.
                    if (generation == m_generation)
                        deliver(row, image, full);
                },
                Qt::QueuedConnection);
        }
    } catch (const std::exception& e) {
        // An exception leaving the thread's function would end the program, so it becomes a
        // message. The loop is over by then and the thread finishes.
        const QString message = errorText(e);
        QMetaObject::invokeMethod(
            this,
            [this, message, generation] {
                if (generation == m_generation)
                    emit failed(message);
            },
            Qt::QueuedConnection);
    }
}
