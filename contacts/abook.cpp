/*
 * Shows the address book file in a grid, where the user picks a recipient or changes, imports and
 * exports contacts. The grid holds a copy of the file: a change is written to the file first, and
 * FormShow then reads it all again. Edit and Delete hand over the row together with the contact
 * that was shown there, so that a file changed in between is noticed. A pick leaves its result in
 * m_recipTo and m_okPressed before the dialog closes. An import is read on a worker thread that
 * shares one ImportJob with the window, and reaches the book after its preview is accepted.
 */
#include "abook.h"

#include "addaddr.h"
#include "atomicfile.h"
#include "contactexport.h"
#include "contactimport.h"
#include "dialogs.h"
#include "errors.h"
#include "formbuilder.h"
#include "guard.h"
#include "importpreview.h"
#include "inilang.h"
#include "logging.h"
#include "recipients.h"
#include "textfile.h"
#include "translateforms.h"

#include <QAbstractTableModel>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTableView>
#include <QThread>

namespace {

using form::Kind;

// The grid, and the buttons to its right (the window's default is Add Recipient),
// wide enough for "Add Recipient" in the fonts of Windows and Wine.
constexpr form::Control kControls[] = {
    {Kind::Table, "StringGrid1", {8, 8, 432, 248}, {}, "Contacts"},
    {Kind::Button, "NewButton", {452, 8, 103, 27}, "&New"},
    {Kind::Button, "EditButton", {452, 41, 103, 27}, "&Edit"},
    {Kind::Button, "DeleteButton", {452, 74, 103, 27}, "&Delete"},
    {Kind::Button, "RecipButton", {452, 196, 103, 27}, "Add Recipient"},
    {Kind::Button, "btnClose", {452, 229, 103, 27}, "&Close"},
    {Kind::Button, "ImportButton", {452, 107, 103, 27}, "&Import..."},
    {Kind::Button, "ExportButton", {452, 140, 103, 27}, "E&xport"},
};
// Follows the buttons from top to bottom, unlike kControls, where Import and Export stand last.
constexpr const char* kTabOrder[] = {"StringGrid1",  "NewButton",    "EditButton",  "DeleteButton",
                                     "ImportButton", "ExportButton", "RecipButton", "btnClose"};
// The size leaves a margin of 8 at the right and the bottom: 452 + 103 + 8 = 563 and 8 + 248 + 8 =
// 264.
constexpr form::Window kForm{"frmABook", {563, 264}, form::kFixedDialog, kControls, kTabOrder};

// The Export button's menu: its actions' object names and texts.
struct ExportItem {
    // The constructor looks the actions up again by these names, so a name changed here has to
    // change there too.
    const char* name;
    const char* text;
};
constexpr ExportItem kExportItems[] = {
    {"ExportCsvItem", "Address Book as &CSV..."},
    {"ExportVCardItem", "Address Book as &vCard..."},
    {"ExportBroadcastItem", "Selected Contacts as &Broadcast List..."},
};

constexpr int kRowHeight = 16;
// First name, last name, company and fax number. They add up to 409, which fits the grid's width
// of 432.
constexpr int kColumnWidths[] = {98, 97, 121, 93};
// A cell shows at most this much of its text (a damaged file may hold a
// line of many kilobytes; laying it out on every paint would stall the grid).
constexpr qsizetype kMaxCellText = 1000;
} // namespace

const form::Window& TfrmABook::formTable() {
    return kForm;
}

// The grid's rows: one per contact in sorted order, or a single blank row.
class AddressGridModel : public QAbstractTableModel {
public:
    using QAbstractTableModel::QAbstractTableModel;

    // The reset makes the view drop its current row and selection, so a caller that wants to keep
    // the row must read it before and set it again after.
    void setEntries(QList<AddressEntry> entries) {
        beginResetModel();
        m_entries = std::move(entries);
        endResetModel();
    }
    // A row outside the list, such as -1 for no current row or row 0 of an empty book, gives an
    // empty entry. Callers test the entry and need no range check of their own.
    AddressEntry entryAt(int row) const {
        return row >= 0 && row < m_entries.size() ? m_entries.at(row) : AddressEntry{};
    }

    int rowCount(const QModelIndex& parent = {}) const override {
        // An empty book still counts one row, so there is a row to be current and the range 0 to
        // rowCount() - 1 is never empty. A valid parent has no rows, as a table has no children.
        return parent.isValid() ? 0 : std::max(1, int(m_entries.size()));
    }
    int columnCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : 4;
    }
    QVariant data(const QModelIndex& index, int role) const override {
        if (role != Qt::DisplayRole && role != Qt::ToolTipRole)
            return {};
        const AddressEntry e = entryAt(index.row());
        // Indexed by column: keep this order in step with kHeaders and kColumnWidths. The pointers
        // refer to the local copy e, which lives until the text is returned.
        const QString* cells[] = {&e.fname, &e.lname, &e.company, &e.faxnr};
        const QString& text = *cells[index.column()];
        return text.size() > kMaxCellText ? text.left(kMaxCellText) : text;
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
            return {};
        // The array keeps the keys and not the texts, so each call looks the translation up afresh
        // and a header does not stay in the language of its first use.
        static const MessageKey* const kHeaders[] = {&Msg::ColumnFirstName, &Msg::ColumnLastName,
                                                     &Msg::ColumnCompany, &Msg::ColumnFaxNumber};
        return TranslatedMessage(*kHeaders[section]);
    }

private:
    QList<AddressEntry> m_entries;
};

TfrmABook::TfrmABook(QWidget* parent) : FormDialog(parent), m_model(new AddressGridModel(this)) {
    // Creates the widgets that the formControl calls below find by name, so it has to come first.
    form::buildForm(*this, kForm);
    setWindowTitle(QStringLiteral("Address Book"));
    using form::formControl;
    m_ui = Controls{
        .StringGrid1 = formControl<QTableView>(*this, "StringGrid1"),
        .NewButton = formControl<QPushButton>(*this, "NewButton"),
        .EditButton = formControl<QPushButton>(*this, "EditButton"),
        .DeleteButton = formControl<QPushButton>(*this, "DeleteButton"),
        .RecipButton = formControl<QPushButton>(*this, "RecipButton"),
        .btnClose = formControl<QPushButton>(*this, "btnClose"),
        .ImportButton = formControl<QPushButton>(*this, "ImportButton"),
        .ExportButton = formControl<QPushButton>(*this, "ExportButton"),
    };
    // Has to precede the column widths, which need existing columns, and the connection to
    // selectionModel(), because setting a model gives the view a new selection model.
    m_ui.StringGrid1->setModel(m_model);
    m_ui.StringGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Several rows for a broadcast list; Edit and Delete take the current one.
    m_ui.StringGrid1->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_ui.StringGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_ui.StringGrid1->setTabKeyNavigation(false); // Tab leaves the grid for the buttons
    m_ui.StringGrid1->setWordWrap(false);
    m_ui.StringGrid1->setCornerButtonEnabled(false);
    m_ui.StringGrid1->verticalHeader()->hide();
    m_ui.StringGrid1->verticalHeader()->setMinimumSectionSize(kRowHeight);
    m_ui.StringGrid1->verticalHeader()->setDefaultSectionSize(kRowHeight);
    m_ui.StringGrid1->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_ui.StringGrid1->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    m_ui.StringGrid1->horizontalHeader()->setHighlightSections(false);
    for (int c = 0; c < 4; ++c)
        m_ui.StringGrid1->setColumnWidth(c, kColumnWidths[c]);

    // Push buttons in a dialog are auto-default, so one that has the focus would take the Enter
    // key from Add Recipient. Switching that off keeps the default where the next line puts it.
    for (QPushButton* b : {m_ui.NewButton, m_ui.EditButton, m_ui.DeleteButton, m_ui.RecipButton,
                           m_ui.btnClose, m_ui.ImportButton, m_ui.ExportButton})
        b->setAutoDefault(false);
    m_ui.RecipButton->setDefault(true);
    auto* exportMenu = new QMenu(m_ui.ExportButton);
    for (const ExportItem& item : kExportItems) {
        QAction* action = exportMenu->addAction(QString::fromUtf8(item.text));
        action->setObjectName(QString::fromLatin1(item.name));
    }
    // With a menu set, a press on Export opens it, so the work hangs on the three actions and the
    // button's own clicked signal is not connected.
    m_ui.ExportButton->setMenu(exportMenu);
    // Filled here and not with the other controls because the actions exist only once the menu is
    // built. They are found below the dialog through the menu and its parent, the Export button.
    m_ui.ExportCsvItem = formControl<QAction>(*this, "ExportCsvItem");
    m_ui.ExportVCardItem = formControl<QAction>(*this, "ExportVCardItem");
    m_ui.ExportBroadcastItem = formControl<QAction>(*this, "ExportBroadcastItem");

    // Edit and Delete start enabled; from here on they follow the current row.
    setCurrentRow(0);
    connectGuarded(m_ui.StringGrid1->selectionModel(), &QItemSelectionModel::currentRowChanged,
                   this, [this] { StringGrid1Click(); });
    // A click on the row that is already current sends no currentRowChanged, so clicks are handled
    // as well.
    connectGuarded(m_ui.StringGrid1, &QAbstractItemView::clicked, this,
                   [this] { StringGrid1Click(); });
    connectGuarded(m_ui.StringGrid1, &QAbstractItemView::doubleClicked, this,
                   [this] { RecipButtonClick(); });
    connectGuarded(m_ui.RecipButton, &QPushButton::clicked, this, [this] { RecipButtonClick(); });
    connectGuarded(m_ui.btnClose, &QPushButton::clicked, this, [this] { btnCloseClick(); });
    connectGuarded(m_ui.NewButton, &QPushButton::clicked, this, [this] { NewButtonClick(); });
    connectGuarded(m_ui.EditButton, &QPushButton::clicked, this, [this] { EditButtonClick(); });
    connectGuarded(m_ui.DeleteButton, &QPushButton::clicked, this, [this] { DeleteButtonClick(); });
    connectGuarded(m_ui.ImportButton, &QPushButton::clicked, this, [this] { ImportButtonClick(); });
    connectGuarded(m_ui.ExportCsvItem, &QAction::triggered, this, [this] { ExportCsvClick(); });
    connectGuarded(m_ui.ExportVCardItem, &QAction::triggered, this, [this] { ExportVCardClick(); });
    connectGuarded(m_ui.ExportBroadcastItem, &QAction::triggered, this,
                   [this] { ExportBroadcastClick(); });
}

// A file read for an import: what the worker needs, and what it found.
struct ImportJob {
    // The path, lines and encoding are set before the thread starts, and the result and error are
    // read after it has finished, so none of them needs a lock. Only cancel is touched by both
    // threads while the reading runs, which is why it is atomic.
    QString path;
    QStringList bookLines;
    TextEncoding encoding = TextEncoding::Ansi;
    std::atomic<bool> cancel{false};
    ContactImport result;
    QString error; // empty when the file was read
};

TfrmABook::~TfrmABook() {
    // A window closed while a file is read: the reading stops and is waited for.
    if (m_importThread) {
        // The thread is a child of the window, and Qt aborts the program when a running QThread is
        // destroyed, so it must end before the base class deletes the children. importRead will
        // not run any more, so the cursor it would have restored is restored here.
        m_importJob->cancel = true;
        m_importThread->wait();
        QApplication::restoreOverrideCursor();
    }
}

int TfrmABook::rowCount() const {
    return m_model->rowCount();
}

AddressEntry TfrmABook::rowAt(int row) const {
    return m_model->entryAt(row);
}

// Gives -1 when no row is current, which rowAt turns into an empty entry.
int TfrmABook::currentRow() const {
    return m_ui.StringGrid1->currentIndex().row();
}

void TfrmABook::setCurrentRow(int row) {
    // Keeps the current column. After a model reset there is no current index and its column is
    // -1, which becomes 0.
    const int column = std::max(0, m_ui.StringGrid1->currentIndex().column());
    // Replaces a selection of several rows by this one row.
    m_ui.StringGrid1->selectionModel()->setCurrentIndex(m_model->index(row, column),
                                                        QItemSelectionModel::ClearAndSelect |
                                                            QItemSelectionModel::Rows);
}

void TfrmABook::FormShow() {
    applyTranslationOnShow(this);
    // Forgets a pick made when the window was shown before, so the caller does not take it for a
    // new one.
    m_okPressed = false;
    AddressBook book;
    if (!book.readSorted())
        return; // no file: the grid stays as it is
    // Read before setEntries, whose reset would leave -1 here. When the last of five contacts is
    // deleted, row 4 is clamped to 3; in an emptied book the blank row gives the range 0 to 0.
    const int row = currentRow();
    m_model->setEntries(book.entries());
    // The current row stays where it was, within the new rows.
    setCurrentRow(std::clamp(row, 0, m_model->rowCount() - 1));
    qCDebug(lcContacts) << "address book shown:" << book.lines().size() << "contacts";
}

// Runs on a reload too: the reset leaves no current row, so setting one in FormShow counts as a
// change. That is how Edit and Delete go grey once the last contact is deleted.
void TfrmABook::StringGrid1Click() {
    const bool entry = !rowAt(currentRow()).isEmpty();
    m_ui.EditButton->setEnabled(entry);
    m_ui.DeleteButton->setEnabled(entry);
}

void TfrmABook::RecipButtonClick() {
    // Takes the current row alone, even when several are selected.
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
    // Runs after Cancel as well, so the grid also picks up what changed in the file while the
    // dialog was open.
    FormShow();
}

void TfrmABook::changeCurrentRow(int row, const AddressEntry& shown, AddressBook::RowChange change,
                                 const QString& editedLine) {
    // A false result means that the row no longer holds the contact the user saw. The reload below
    // then shows the present state, and the user can choose again.
    if (!AddressBook().changeShownRow(row, shown, change, editedLine))
        qCInfo(lcContacts) << "the address book changed since it was shown; reading it again";
    FormShow();
}

void TfrmABook::EditButtonClick() {
    // Row and contact are noted before the dialog opens, so the later comparison is with what the
    // user chose and not with what the file holds by then.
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
    // The two names go into one arg call, which fills both places in a single pass: a first name
    // that contains "%2" is not replaced by the last name.
    const Dialogs::Button answer =
        Dialogs::message(this, Dialogs::Icon::Warning, TranslatedMessage(Msg::WarningTitle),
                         TranslatedMessage(Msg::DeleteContact).arg(shown.fname, shown.lname),
                         {Dialogs::Button::Ok, Dialogs::Button::Cancel});
    // Any answer other than Ok changes nothing and just reads the book again.
    if (answer == Dialogs::Button::Ok)
        changeCurrentRow(row, shown, AddressBook::RowChange::Remove);
    else
        FormShow();
}

void TfrmABook::ImportButtonClick() {
    // One import at a time: a set m_importThread means that a file is being read or that its
    // result still waits for importRead.
    if (m_importThread)
        return;
    const QString path =
        Dialogs::getOpenFileName(this, TranslatedMessage(Msg::FileDialogImportContacts), QString(),
                                 fileFilter({{Msg::FilterContacts, "*.csv *.vcf *.vcard *.txt"},
                                             {Msg::FilterCsvFiles, "*.csv *.txt"},
                                             {Msg::FilterVCardFiles, "*.vcf *.vcard"},
                                             {Msg::FilterAllFiles, "*"}}));
    if (path.isEmpty())
        return;
    AddressBook book;
    book.read(); // a book that cannot be read is reported before anything else
    auto job = std::make_shared<ImportJob>();
    job->path = path;
    // The worker gets its own copy of the lines and never touches the AddressBook object, which
    // ends with this method.
    job->bookLines = book.lines();
    job->encoding = book.encoding();
    // A large file takes a while to read: the window stays responsive and
    // the Import button waits for it.
    m_importJob = job;
    // The lambda holds the job and not the window, so the worker has no way to reach a widget, and
    // the job lives as long as either side needs it.
    m_importThread = QThread::create([job] {
        try {
            job->result =
                importContactsFile(job->path, job->bookLines, job->encoding, &job->cancel);
        } catch (const AppError& e) {
            // An exception does not travel from one thread to another, so its message is kept in
            // the job and importRead shows it.
            job->error = e.message();
        }
    });
    m_importThread->setParent(this);
    // Connected before start(), since a small file could otherwise be finished before anyone
    // listens.
    connectGuarded(m_importThread, &QThread::finished, this, [this, job] { importRead(job); });
    m_ui.ImportButton->setEnabled(false);
    // Override cursors are stacked, so this call needs exactly one restore: importRead makes it,
    // or the destructor when the window goes first.
    QApplication::setOverrideCursor(Qt::BusyCursor);
    m_importThread->start();
}

bool TfrmABook::importRunning() const {
    return m_importThread != nullptr;
}

void TfrmABook::importRead(const std::shared_ptr<ImportJob>& job) {
    QApplication::restoreOverrideCursor();
    // The finished signal is sent shortly before the thread has really ended; waiting closes that
    // gap before the thread object is given up for deletion.
    m_importThread->wait();
    m_importThread->deleteLater();
    m_importThread = nullptr;
    m_importJob.reset();
    m_ui.ImportButton->setEnabled(true);
    // Comes after the clean-up above, so a window closed during the reading has its Import button
    // and cursor back when it is shown again.
    if (!isVisible())
        return; // closed while the file was read
    if (!job->error.isEmpty()) {
        Dialogs::message(this, Dialogs::Icon::Error, TranslatedMessage(Msg::ContactErrorTitle),
                         job->error);
        return;
    }
    // A file whose contacts were all skipped still goes to the preview; this message is for one in
    // which nothing was found at all.
    if (job->result.added.isEmpty() && job->result.skipped.isEmpty()) {
        Dialogs::message(this, Dialogs::Icon::Information, QString(),
                         TranslatedMessage(Msg::ImportNothing));
        return;
    }
    TfrmImportPreview preview(job->result, this);
    if (preview.exec() != QDialog::Accepted)
        return;
    const qsizetype added = addImportedContacts(job->result.added);
    qCInfo(lcContacts) << "contacts imported:" << added;
    FormShow();
}

QList<AddressEntry> TfrmABook::selectedEntries() const {
    QList<int> rows;
    for (const QModelIndex& index : m_ui.StringGrid1->selectionModel()->selectedRows())
        rows.append(index.row());
    // The selection model promises no order for its rows. Sorting makes the list follow the grid:
    // rows 5 and 2 come out as 2 and 5, whichever was clicked first.
    std::sort(rows.begin(), rows.end());
    QList<AddressEntry> entries;
    for (const int row : rows)
        if (!rowAt(row).isEmpty())
            entries.append(rowAt(row));
    return entries;
}

namespace {
// The contacts of the address book file in the order the window shows them.
QList<AddressEntry> bookEntries() {
    // Reads the file and not the grid, so the CSV and vCard exports cover the whole book whatever
    // is selected.
    AddressBook book;
    book.readSorted();
    QList<AddressEntry> entries = book.entries();
    // Drops entries without content, which would otherwise be exported as contacts with nothing in
    // them.
    entries.removeIf([](const AddressEntry& e) { return e.isEmpty(); });
    return entries;
}

// Asks for the file and writes the address book's contacts to it in the form
// encode gives.
void exportBook(QWidget* parent, const QString& filter, const QString& suffix,
                QByteArray (*encode)(const QList<AddressEntry>&)) {
    const QString path = Dialogs::getSaveFileName(
        parent, TranslatedMessage(Msg::FileDialogExportBook), QString(), filter, suffix);
    // The book is read once a path is chosen, so a cancelled dialog costs no reading and the
    // export holds the contacts as they are at that moment.
    if (!path.isEmpty())
        writeFileAtomically(path, encode(bookEntries()));
}
} // namespace

void TfrmABook::ExportCsvClick() {
    exportBook(this, fileFilter({{Msg::FilterCsvFiles, "*.csv"}}), QStringLiteral("csv"),
               contactsCsv);
}

void TfrmABook::ExportVCardClick() {
    exportBook(this, fileFilter({{Msg::FilterVCardFiles, "*.vcf"}}), QStringLiteral("vcf"),
               contactsVCard);
}

void TfrmABook::ExportBroadcastClick() {
    const QList<AddressEntry> selected = selectedEntries();
    if (selected.isEmpty()) {
        Dialogs::message(this, Dialogs::Icon::Information, QString(),
                         TranslatedMessage(Msg::ExportNoSelection));
        return;
    }
    // Each contact as Load List reads it back: the number, "@", the name as a
    // pick from the address book gives it.
    QStringList lines;
    // A contact for which broadcastListLine gives no line is left out here and shows up in the
    // count below.
    for (const AddressEntry& e : selected)
        if (const std::optional<QString> line =
                broadcastListLine(e.faxnr, QString(e.fname + u' ' + e.lname)))
            lines.append(*line);
    // With five contacts selected and three lines made, leftOut is 2 and the message gets 3 and 2.
    // Blank rows do not count, since selectedEntries has dropped them already.
    const qsizetype leftOut = selected.size() - lines.size();
    const QString leftOutText =
        TranslatedMessage(Msg::ExportLeftOut).arg(lines.size()).arg(leftOut);
    // Checked before asking for a path, so the user does not choose a file for a list that would
    // be empty.
    if (lines.isEmpty()) {
        Dialogs::message(this, Dialogs::Icon::Warning, QString(), leftOutText);
        return;
    }
    const QString path = Dialogs::getSaveFileName(
        this, TranslatedMessage(Msg::FileDialogExportList), QString(),
        fileFilter({{Msg::FilterTextFile, "*.txt"}}), QStringLiteral("txt"));
    if (path.isEmpty())
        return;
    writeTextFile(path, lines, TextEncoding::Utf8);
    // Told after the writing, so a cancelled file dialog brings no message about contacts left
    // out.
    if (leftOut > 0)
        Dialogs::message(this, Dialogs::Icon::Information, QString(), leftOutText);
}
