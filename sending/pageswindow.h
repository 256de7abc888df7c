#pragma once
// The page preview window: every page of a fax as it will be sent (one bit,
// rows at the fax's own height), thumbnails down the side with a mark on each
// page the pre-flight check has something to say about, the page looked at
// with its findings, "Page n of N", and zoom up to 100 % fax pixels.
//
// Keys: Page Down / Page Up (also Down / Up in the thumbnails) for the next
// and previous page, Home / End for the first and last, Ctrl++ and Ctrl+- to
// zoom, Ctrl+0 for 100 %, Ctrl+1 to fit the width, Escape to close.
//
// Thin: the pages come from PagesModel (rendered on its thread), the findings
// from a PageCheckRun of the window's own; nothing here waits for either.

#include "formdialog.h"
#include "imaging/pagecheck.h"
#include "pagesmodel.h"

#include <QImage>
#include <QString>

#include <memory>

class QLabel;
class QListView;
class QScrollArea;
class QToolButton;

class TfrmPages : public FormDialog {
    Q_OBJECT
public:
    explicit TfrmPages(QWidget* parent = nullptr);
    ~TfrmPages() override;

    // The controls, made by the window (it has no form table); tests reach
    // them here too.
    struct Controls {
        QListView* lstPages;
        QScrollArea* scrPage;
        QLabel* imgPage;
        QLabel* lblPageNo;
        QLabel* lblFindings;
        QToolButton* btnFit;
        QToolButton* btnActual;
    };
    const Controls& controls() const { return m_ui; }

    // Shows the pages of a fax image, cover first when not null, and starts
    // their check. Throws AppError when the image is not a readable TIFF.
    void openFax(const QString& faxImage, const QImage& cover = {});

    int currentPage() const { return m_current; } // row, from 0
    int pageCount() const { return m_model.rowCount(); }
    double zoom() const { return m_zoom; } // 0: fit the width
    void showPage(int row);
    void setZoom(double zoom);

    PagesModel& model() { return m_model; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void buildThumbnails();
    void buildPageView();
    void layOut();
    void connectModel();
    // The window's keys (above); false for any other.
    bool handleKey(QKeyEvent* event);
    void refreshPage();
    void refreshFindings();
    void startCheck();

    Controls m_ui{};

    PagesModel m_model;
    std::unique_ptr<PageCheckRun> m_check;
    int m_current = -1;
    double m_zoom = 0;
    QString m_failure; // why the pages cannot be shown, once the model said so
};
