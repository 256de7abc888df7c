// The cabinet's delivery reports: "Save Delivery Report..." on the selected
// faxes. The page layout is the widget-free deliveryreport.h; this file asks
// for the file name and hands the work to the report writer's thread.

#include "queue.h"

#include "clock.h"
#include "coverrender.h"
#include "deliveryreport.h"
#include "dialogs.h"
#include "folders.h"
#include "guard.h"
#include "inilang.h"
#include "logging.h"
#include "roots.h"
#include "settings.h"

#include <QAction>
#include <QItemSelectionModel>
#include <QMenu>
#include <QSet>
#include <QTableView>
#include <QToolBar>
#include <QToolButton>

// Runs after the toolbar and the list are built, because it dereferences ToolBar1, ExportButton
// and ListView1. One report action serves both menus, so either way in reaches the same guarded
// handler.
void TfrmQueue::setUpReports() {
    m_reportWriter = std::make_unique<BackgroundFileWriter>(this);
    auto* report = new QAction(QStringLiteral("Save Delivery Report\u2026"), this);
    report->setObjectName(QStringLiteral("SaveDeliveryReport1"));
    connectGuarded(report, &QAction::triggered, this, [this] { SaveDeliveryReportClick(); });

    // On the Save To File button's menu, beside the export.
    auto* saveMenu = new QMenu(this);
    auto* save = new QAction(QStringLiteral("Save To File"), this);
    save->setObjectName(QStringLiteral("SaveToFile1"));
    // Forwarding to ExportButton keeps a single export path; while that action is disabled,
    // triggering it from here does nothing.
    connect(save, &QAction::triggered, m_ui.ExportButton, &QAction::trigger);
    saveMenu->addAction(save);
    saveMenu->addAction(report);
    m_ui.ExportButton->setMenu(saveMenu);
    // MenuButtonPopup leaves a click on the button itself as the export; only its arrow opens the
    // menu.
    if (auto* button =
            qobject_cast<QToolButton*>(m_ui.ToolBar1->widgetForAction(m_ui.ExportButton)))
        button->setPopupMode(QToolButton::MenuButtonPopup);

    // And on the rows' context menu. Several rows may be selected for a report
    // of several faxes; the other actions take the first selected row.
    auto* rowMenu = new QMenu(this);
    rowMenu->setObjectName(QStringLiteral("ListMenu1"));
    rowMenu->addAction(report);
    m_ui.ListView1->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_ui.ListView1->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_ui.ListView1, &QWidget::customContextMenuRequested, this, [this, rowMenu](QPoint at) {
        // A right-click below the last row gives an invalid index and opens no menu. The position
        // is in viewport coordinates, hence the mapping through the viewport.
        if (m_ui.ListView1->indexAt(at).isValid())
            rowMenu->popup(m_ui.ListView1->viewport()->mapToGlobal(at));
    });
}

QList<FaxRecord> TfrmQueue::selectedRecords() const {
    QList<int> rows;
    for (const QModelIndex& index : m_ui.ListView1->selectionModel()->selectedRows())
        rows.append(index.row());
    // The selection model promises no row order: rows picked as 4, then 1, become 1, 4 here, so
    // the pages follow the list.
    std::sort(rows.begin(), rows.end());
    QList<FaxRecord> records;
    for (const int row : rows)
        records.append(m_faxList->row(row).record);
    return records;
}

void TfrmQueue::SaveDeliveryReportClick() {
    if (!m_store.isOpen())
        return;
    const auto action = beginAction();
    // The records are copied before the file dialog opens, so the report covers what was selected
    // at the click.
    const QList<FaxRecord> records = selectedRecords();
    if (records.isEmpty()) {
        askForSelection();
        return;
    }
    const QString chosen = Dialogs::getSaveFileName(
        this, TranslatedMessage(Msg::FileDialogDeliveryReport), QString(),
        fileFilter({{Msg::FilterPdfFiles, "*.pdf"}, {Msg::FilterAllFiles, "*.*"}}),
        QStringLiteral("pdf"));
    if (chosen.isEmpty())
        return;
    saveDeliveryReport(chosen, records, showWriteFailure(this));
}

void TfrmQueue::saveDeliveryReport(const QString& path, const QList<FaxRecord>& records,
                                   std::function<void(const QString& error)> done) {
    // Settings and captions are read here, on the caller's thread; the writer's thread gets only
    // copies and touches neither the store nor the window.
    const CoverSender sender = senderOf(readFaxSettings());
    const StatusCaptions captions = StatusCaptions::load();
    QList<std::pair<FaxRecord, QString>> faxes;
    for (const FaxRecord& r : records)
        faxes.append({r, captions.caption(r.status)});
    // The fax files are read and the pages drawn on the writer's thread.
    m_reportWriter->write(
        path,
        [faxes, sender, made = Clock::now()] {
            QList<DeliveryReportPage> pages;
            for (const auto& [record, caption] : faxes)
                pages.append(loadDeliveryReportPage(record, caption, sender));
            // The time was captured when the report was requested, so waiting for the writer does
            // not shift it.
            return renderDeliveryReport(pages, made);
        },
        std::move(done));
}

void TfrmQueue::saveReportsOfDelivered(const QList<StatusPoll::Answer>& finished) {
    QSet<qint64> delivered;
    for (const StatusPoll::Answer& answer : finished) {
        if (answer.status == FaxStatus::Delivered)
            delivered.insert(answer.rowId);
    }
    // The setting is read only when at least one fax was delivered.
    if (delivered.isEmpty() || !readAutoDeliveryReport())
        return;
    const QString folder = UserFolder() + QStringLiteral("reports/");
    makeFolderPath(folder);
    // The records come from the store, not from the answers, so the caption shows the stored
    // status: the poll's results must be stored before this call. A row deleted meanwhile matches
    // nothing and gets no report.
    for (const FaxRecord& r : m_store.inSubmissionOrder()) {
        if (!delivered.contains(r.rowId))
            continue;
        // One write per fax: with rows 7 and 9 delivered and 8 still pending, two files are
        // requested.
        saveDeliveryReport(folder + automaticReportName(r), {r}, [](const QString& error) {
            if (!error.isEmpty())
                qCWarning(lcPoll) << "delivery report not saved:" << error;
        });
    }
}
