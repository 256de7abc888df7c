#pragma once
// The pages of a fax as the receiver will get them, for the page preview: one
// row per page (the cover page first when there is one), a thumbnail per row
// and the full page of the row being looked at, both rendered on a thread of
// the model's own, and the pre-flight findings of each page.
//
// Opening counts the pages only, so the view shows every row at once; the
// thumbnails fill in one after another, and a page asked for with page() goes
// ahead of them. Full pages are kept for the few rows last asked for.

#include "imaging/pagecheck.h"

#include <QAbstractListModel>
#include <QHash>
#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

class PagesModel : public QAbstractListModel {
    Q_OBJECT
public:
    // The findings of a row, as a QStringList (also its tool tip).
    static constexpr int FindingsRole = Qt::UserRole + 1;
    static constexpr int kThumbnailWidth = 96;

    explicit PagesModel(QObject* parent = nullptr);
    ~PagesModel() override;

    // Shows the pages of a fax image, after cover (a null image: no cover
    // page). Throws AppError when the image is not a readable TIFF.
    void open(const QString& faxImage, const QImage& cover = {});

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    // The page of a row as it arrives, one bit, rows at the fax's own height;
    // null until rendered (pageReady follows).
    QImage page(int row);
    // Adds findings; a finding of page n belongs to row n - 1.
    void addFindings(const QList<PageFinding>& findings);
    QStringList findings(int row) const;
    // Whether every thumbnail has been rendered.
    bool allThumbnailsReady() const { return m_thumbnailsReady == rowCount(); }

signals:
    void pageReady(int row);
    // The image could not be read; the rows stay without pictures.
    void failed(const QString& message);

private:
    void stopWorker();
    void work(const QString& file, int count, int coverRows, int generation);
    void deliver(int row, const QImage& image, bool full);

    int m_coverRows = 0;
    int m_imagePages = 0;
    QImage m_cover;
    std::vector<QImage> m_thumbnails;
    QHash<int, QImage> m_pages; // full pages of the rows last asked for
    QList<int> m_recent;        // those rows, the newest last
    QHash<int, QStringList> m_findings;
    int m_thumbnailsReady = 0;
    // Counts open() calls: what a worker of an earlier image posted is dropped.
    int m_generation = 0;

    // Shared with the worker, under m_mutex.
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stop = false;
    int m_wanted = -1; // an image page (from 0) to render in full next
    std::thread m_worker;
};
