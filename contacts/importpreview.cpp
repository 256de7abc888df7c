/*
 * Shows what a contact import would do, in two read-only grids, and reports the user's choice
 * through accept() or reject(); nothing here changes the address book. Both grids use the same
 * model class, switched by a flag between four and six columns, so the contacts to add are first
 * wrapped as skipped rows with dummy values. The constructor hands the import's lists to the
 * models, builds the controls from the static form table, and only then looks them up by name and
 * wires them. FormShow later puts the counts into the summary line.
 */
#include "importpreview.h"

#include "formbuilder.h"
#include "guard.h"
#include "inilang.h"
#include "translateforms.h"

#include <QAbstractTableModel>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableView>

namespace {

using form::Kind;

// The contacts to add above, the rows skipped below, OK and Cancel.
constexpr form::Control kControls[] = {
    {Kind::Label, "lblSummary", {8, 8, 544, 17}},
    {Kind::Label, "lblAdded", {8, 31, 300, 17}, "Contacts to &add:", {}, "gridAdded"},
    {Kind::Table, "gridAdded", {8, 50, 544, 158}},
    {Kind::Label, "lblSkipped", {8, 216, 300, 17}, "Rows &skipped, and why:", {}, "gridSkipped"},
    {Kind::Table, "gridSkipped", {8, 235, 544, 110}},
    {Kind::Button, "btnOK", {380, 353, 83, 27}, "&OK"},
    {Kind::Button, "btnCancel", {469, 353, 83, 27}, "&Cancel"},
};
constexpr const char* kTabOrder[] = {"gridAdded", "gridSkipped", "btnOK", "btnCancel"};
constexpr form::Window kForm{
    "frmImportPreview", {560, 388}, form::kFixedDialog, kControls, kTabOrder};

constexpr int kRowHeight = 16;
// These add up to 520 in a grid 544 wide; the last column is stretched by setUpGrid, so its own
// number is only a starting value.
constexpr int kAddedWidths[] = {110, 110, 170, 130};
// Five widths for six columns: they take 338 of 544, and the reason column, which has none, is
// stretched over what is left.
constexpr int kSkippedWidths[] = {34, 74, 74, 80, 76};

} // namespace

const form::Window& TfrmImportPreview::formTable() {
    return kForm;
}

// The rows of one of the two grids: contacts to add (four columns), or rows
// skipped (the row of the file, the four fields as written, the reason).
class ImportRowsModel : public QAbstractTableModel {
public:
    ImportRowsModel(QList<SkippedContact> rows, bool skipped, QObject* parent)
        : QAbstractTableModel(parent), m_rows(std::move(rows)), m_skipped(skipped) {}

    // A table has no child rows, so a valid parent must get 0 here and in columnCount.
    int rowCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : int(m_rows.size());
    }
    int columnCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : (m_skipped ? 6 : 4);
    }
    // The tooltip repeats the cell's text, so a value wider than its column can still be read. The
    // index is used unchecked and must lie within rowCount and columnCount.
    QVariant data(const QModelIndex& index, int role) const override {
        if (role != Qt::DisplayRole && role != Qt::ToolTipRole)
            return {};
        const SkippedContact& row = m_rows.at(index.row());
        int column = index.column();
        if (m_skipped) {
            if (column == 0)
                return QString::number(row.record);
            if (column == 5)
                return skipReasonText(row.reason);
            // Past the row number, columns 1 to 4 of the skipped grid become 0 to 3, the same
            // cells as in the added grid; the fax number moves from 4 to 3.
            --column;
        }
        const AddressEntry& e = row.entry;
        const QString* cells[] = {&e.fname, &e.lname, &e.company, &e.faxnr};
        // Only the shown copy is cut; the entry in m_rows keeps its full text.
        return cells[column]->left(kMaxImportField);
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
            return {};
        // The tables hold keys, not texts, so a header is translated each time it is asked for.
        // Their order must match the columns in data().
        static const MessageKey* const kAdded[] = {&Msg::ColumnFirstName, &Msg::ColumnLastName,
                                                   &Msg::ColumnCompany, &Msg::ColumnFaxNumber};
        static const MessageKey* const kSkipped[] = {&Msg::ColumnRow,       &Msg::ColumnFirstName,
                                                     &Msg::ColumnLastName,  &Msg::ColumnCompany,
                                                     &Msg::ColumnFaxNumber, &Msg::ColumnReason};
        return TranslatedMessage(*(m_skipped ? kSkipped[section] : kAdded[section]));
    }

private:
    QList<SkippedContact> m_rows;
    bool m_skipped;
};

namespace {
// The model has to be set before the widths, because the header has no columns to size until then.
void setUpGrid(QTableView* grid, QAbstractItemModel* model, std::span<const int> widths) {
    grid->setModel(model);
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->setSelectionMode(QAbstractItemView::SingleSelection);
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Tab leaves the grid instead of moving from cell to cell, which keeps the form's tab order
    // usable.
    grid->setTabKeyNavigation(false);
    grid->setWordWrap(false);
    grid->setCornerButtonEnabled(false);
    grid->verticalHeader()->hide();
    // The minimum is lowered first, since a header does not take a default size below its minimum.
    grid->verticalHeader()->setMinimumSectionSize(kRowHeight);
    grid->verticalHeader()->setDefaultSectionSize(kRowHeight);
    grid->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    grid->horizontalHeader()->setStretchLastSection(true);
    grid->horizontalHeader()->setHighlightSections(false);
    for (int c = 0; c < int(widths.size()); ++c)
        grid->setColumnWidth(c, widths[c]);
}

// Record 0 and the empty reason are fillers: the four-column layout never shows them.
QList<SkippedContact> asRows(const QList<AddressEntry>& entries) {
    QList<SkippedContact> rows;
    rows.reserve(entries.size());
    for (const AddressEntry& e : entries)
        rows.append({0, e, {}});
    return rows;
}
} // namespace

// Both models have the dialog as parent and are deleted with it.
TfrmImportPreview::TfrmImportPreview(const ContactImport& import, QWidget* parent)
    : FormDialog(parent), m_addedRows(new ImportRowsModel(asRows(import.added), false, this)),
      m_skippedRows(new ImportRowsModel(import.skipped, true, this)) {
    form::buildForm(*this, kForm);
    setWindowTitle(QStringLiteral("Import Contacts"));
    using form::formControl;
    m_ui = Controls{
        .lblSummary = formControl<QLabel>(*this, "lblSummary"),
        .gridAdded = formControl<QTableView>(*this, "gridAdded"),
        .gridSkipped = formControl<QTableView>(*this, "gridSkipped"),
        .btnOK = formControl<QPushButton>(*this, "btnOK"),
        .btnCancel = formControl<QPushButton>(*this, "btnCancel"),
    };
    setUpGrid(m_ui.gridAdded, m_addedRows, kAddedWidths);
    setUpGrid(m_ui.gridSkipped, m_skippedRows, kSkippedWidths);
    // Without this, Cancel would become the default button on getting the focus, and Enter would
    // no longer mean OK.
    m_ui.btnCancel->setAutoDefault(false);
    m_ui.btnOK->setDefault(true);
    // Nothing to add: only Cancel closes the window.
    m_ui.btnOK->setEnabled(!import.added.isEmpty());
    connectGuarded(m_ui.btnOK, &QPushButton::clicked, this, [this] { accept(); });
    connectGuarded(m_ui.btnCancel, &QPushButton::clicked, this, [this] { reject(); });
}

TfrmImportPreview::~TfrmImportPreview() = default;

void TfrmImportPreview::FormShow() {
    applyTranslationOnShow(this);
    // The counts come from the models; the first arg() fills the lowest-numbered marker with the
    // added rows, the second the next one with the skipped rows.
    m_ui.lblSummary->setText(TranslatedMessage(Msg::ImportSummary)
                                 .arg(m_addedRows->rowCount())
                                 .arg(m_skippedRows->rowCount()));
}
