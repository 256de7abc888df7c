#include "abook.h"

#include "addaddr.h"
#include "dialogs.h"
#include "formbuilder.h"
#include "guard.h"
#include "inilang.h"
#include "logging.h"
#include "translateforms.h"

#include <QAbstractTableModel>
#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>

namespace {

using form::Kind;

// The grid, and the buttons to its right (the window's default is Add Recipient).
constexpr form::Control kControls[] = {
    {Kind::Table, "StringGrid1", {8, 8, 432, 215}},
    {Kind::Button, "NewButton", {452, 8, 91, 27}, "&New"},
    {Kind::Button, "EditButton", {452, 41, 91, 27}, "&Edit"},
    {Kind::Button, "DeleteButton", {452, 74, 91, 27}, "&Delete"},
    {Kind::Button, "RecipButton", {452, 163, 91, 27}, "Add Recipient"},
    {Kind::Button, "btnClose", {452, 196, 91, 27}, "&Close"},
};
constexpr const char* kTabOrder[] = {"StringGrid1",  "NewButton",   "EditButton",
                                     "DeleteButton", "RecipButton", "btnClose"};
constexpr form::Window kForm{"frmABook", {551, 231}, form::kFixedDialog, kControls, kTabOrder};

constexpr int kRowHeight = 16;
constexpr int kColumnWidths[] = {98, 97, 121, 93};
// A cell shows at most this much of its text (a damaged file may hold a
// line of many kilobytes; laying it out on every paint would stall the grid).
constexpr qsizetype kMaxCellText = 1000;
} // namespace

// The grid's rows: one per contact in sorted order, or a single blank row.
class AddressGridModel : public QAbstractTableModel {
public:
    using QAbstractTableModel::QAbstractTableModel;

    void setEntries(QList<AddressEntry> entries) {
        beginResetModel();
        m_entries = std::move(entries);
        endResetModel();
    }
    AddressEntry entryAt(int row) const {
        return row >= 0 && row < m_entries.size() ? m_entries.at(row) : AddressEntry{};
    }

    int rowCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : std::max(1, int(m_entries.size()));
    }
    int columnCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : 4;
    }
    QVariant data(const QModelIndex& index, int role) const override {
        if (role != Qt::DisplayRole && role != Qt::ToolTipRole)
            return {};
        const AddressEntry e = entryAt(index.row());
        const QString* cells[] = {&e.fname, &e.lname, &e.company, &e.faxnr};
        const QString& text = *cells[index.column()];
        return text.size() > kMaxCellText ? text.left(kMaxCellText) : text;
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
            return {};
        static const MessageKey* const kHeaders[] = {&Msg::ColumnFirstName, &Msg::ColumnLastName,
                                                     &Msg::ColumnCompany, &Msg::ColumnFaxNumber};
        return TranslatedMessage(*kHeaders[section]);
    }

private:
    QList<AddressEntry> m_entries;
};

TfrmABook::TfrmABook(QWidget* parent) : FormDialog(parent), m_model(new AddressGridModel(this)) {
    form::buildForm(*this, kForm);
    setWindowTitle(QStringLiteral("Address Book"));
    using form::formControl;
    StringGrid1 = formControl<QTableView>(*this, "StringGrid1");
    StringGrid1->setModel(m_model);
    StringGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
    StringGrid1->setSelectionMode(QAbstractItemView::SingleSelection);
    StringGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    StringGrid1->setTabKeyNavigation(false); // Tab leaves the grid for the buttons
    StringGrid1->setWordWrap(false);
    StringGrid1->setCornerButtonEnabled(false);
    StringGrid1->verticalHeader()->hide();
    StringGrid1->verticalHeader()->setMinimumSectionSize(kRowHeight);
    StringGrid1->verticalHeader()->setDefaultSectionSize(kRowHeight);
    StringGrid1->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    StringGrid1->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    StringGrid1->horizontalHeader()->setHighlightSections(false);
    for (int c = 0; c < 4; ++c)
        StringGrid1->setColumnWidth(c, kColumnWidths[c]);

    EditButton = formControl<QPushButton>(*this, "EditButton");
    DeleteButton = formControl<QPushButton>(*this, "DeleteButton");
    auto* newButton = formControl<QPushButton>(*this, "NewButton");
    auto* recipButton = formControl<QPushButton>(*this, "RecipButton");
    auto* closeButton = formControl<QPushButton>(*this, "btnClose");
    for (QPushButton* b : {newButton, EditButton, DeleteButton, recipButton, closeButton})
        b->setAutoDefault(false);
    recipButton->setDefault(true);

    // Edit and Delete start enabled; from here on they follow the current row.
    setCurrentRow(0);
    connectGuarded(StringGrid1->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
                   [this] { StringGrid1Click(); });
    connectGuarded(StringGrid1, &QAbstractItemView::clicked, this, [this] { StringGrid1Click(); });
    connectGuarded(StringGrid1, &QAbstractItemView::doubleClicked, this,
                   [this] { RecipButtonClick(); });
    connectGuarded(recipButton, &QPushButton::clicked, this, [this] { RecipButtonClick(); });
    connectGuarded(closeButton, &QPushButton::clicked, this, [this] { btnCloseClick(); });
    connectGuarded(newButton, &QPushButton::clicked, this, [this] { NewButtonClick(); });
    connectGuarded(EditButton, &QPushButton::clicked, this, [this] { EditButtonClick(); });
    connectGuarded(DeleteButton, &QPushButton::clicked, this, [this] { DeleteButtonClick(); });
}

TfrmABook::~TfrmABook() = default;

int TfrmABook::rowCount() const {
    return m_model->rowCount();
}

AddressEntry TfrmABook::rowAt(int row) const {
    return m_model->entryAt(row);
}

int TfrmABook::currentRow() const {
    return StringGrid1->currentIndex().row();
}

void TfrmABook::setCurrentRow(int row) {
    const int column = std::max(0, StringGrid1->currentIndex().column());
    StringGrid1->selectionModel()->setCurrentIndex(m_model->index(row, column),
                                                   QItemSelectionModel::ClearAndSelect |
                                                       QItemSelectionModel::Rows);
}

void TfrmABook::FormShow() {
    applyTranslationOnShow(this);
    m_okPressed = false;
    AddressBook book;
    if (!book.readSorted())
        return; // no file: the grid stays as it is
    const int row = currentRow();
    m_model->setEntries(book.entries());
    // The current row stays where it was, within the new rows.
    setCurrentRow(std::clamp(row, 0, m_model->rowCount() - 1));
    qCDebug(lcContacts) << "address book shown:" << book.lines().size() << "contacts";
}

void TfrmABook::StringGrid1Click() {
    const bool entry = !rowAt(currentRow()).isEmpty();
    EditButton->setEnabled(entry);
    DeleteButton->setEnabled(entry);
}

void TfrmABook::RecipButtonClick() {
    const AddressEntry e = rowAt(currentRow());
    // A row without a number (the blank row of an empty book) is no recipient.
    if (e.faxnr.isEmpty())
        return;
    m_recipTo = e.recipientEntry();
    m_okPressed = true;
    accept();
}

void TfrmABook::btnCloseClick() {
    m_okPressed = false;
    reject();
}

void TfrmABook::NewButtonClick() {
    TfrmAddContact contact(this);
    contact.prepareNew();
    contact.exec();
    if (contact.okPressed()) {
        const AddressEntry e = contact.entered();
        AddressBook().SaveAddressToFile(e.fname, e.lname, e.company, e.faxnr);
    }
    FormShow();
}

void TfrmABook::changeCurrentRow(int row, const AddressEntry& shown, AddressBook::RowChange change,
                                 const QString& editedLine) {
    if (!AddressBook().changeShownRow(row, shown, change, editedLine))
        qCInfo(lcContacts) << "the address book changed since it was shown; reading it again";
    FormShow();
}

void TfrmABook::EditButtonClick() {
    const int row = currentRow();
    const AddressEntry shown = rowAt(row);
    if (shown.isEmpty())
        return;
    TfrmAddContact contact(this);
    contact.prepareEdit(shown);
    contact.exec();
    // Written also after Cancel, which leaves the file sorted.
    if (contact.okPressed()) {
        const AddressEntry e = contact.entered();
        changeCurrentRow(row, shown, AddressBook::RowChange::Replace,
                         WriteOneRow(e.fname, e.lname, e.company, e.faxnr));
    } else
        changeCurrentRow(row, shown, AddressBook::RowChange::Keep);
}

void TfrmABook::DeleteButtonClick() {
    const int row = currentRow();
    const AddressEntry shown = rowAt(row);
    if (shown.isEmpty())
        return;
    const Dialogs::Button answer =
        Dialogs::message(this, Dialogs::Icon::Warning, TranslatedMessage(Msg::WarningTitle),
                         TranslatedMessage(Msg::DeleteContact).arg(shown.fname, shown.lname),
                         {Dialogs::Button::Ok, Dialogs::Button::Cancel});
    if (answer == Dialogs::Button::Ok)
        changeCurrentRow(row, shown, AddressBook::RowChange::Remove);
    else
        FormShow();
}
