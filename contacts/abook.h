#pragma once
// The "Address Book" window: the contacts of the address book file, sorted, in
// a grid with one row per contact; New, Edit and Delete change the file through
// the "Add New Contact" window, and Add Recipient (or a double click) hands the
// current contact back to the opener as a recipient entry.
//
// Import… takes contacts in from a CSV or vCard file (read on a worker thread,
// shown in the Import Contacts window, added in one write after OK); Export…
// writes the address book as CSV or vCard, or the selected contacts as a
// broadcast list file for Load List.
//
// Created for one use, shown modally and freed by its opener. exec() returns
// Accepted when a contact was chosen; recipTo() then holds it.

#include "addressbook.h"
#include "formdialog.h"

#include <atomic>
#include <memory>

namespace form {
struct Window;
}

class QAction;
class QPushButton;
class QTableView;
class QThread;
class AddressGridModel;
struct ImportJob;

class TfrmABook : public FormDialog {
    Q_OBJECT
public:
    explicit TfrmABook(QWidget* parent = nullptr);
    ~TfrmABook() override;

    // The controls, found once by the object names of the form's table in
    // abook.cpp; tests reach them here too.
    struct Controls {
        QTableView* StringGrid1;
        QPushButton* NewButton;
        QPushButton* EditButton;
        QPushButton* DeleteButton;
        QPushButton* RecipButton;
        QPushButton* btnClose;
        QPushButton* ImportButton;
        QPushButton* ExportButton;
        QAction* ExportCsvItem; // the Export button's menu
        QAction* ExportVCardItem;
        QAction* ExportBroadcastItem;
    };
    const Controls& controls() const { return m_ui; }
    // The form's table the window is built from (its controls, places and tab order).
    static const form::Window& formTable();

    // The chosen contact: fax number, "@", first name, one space, last name.
    const QString& recipTo() const { return m_recipTo; }
    // True only when the window was closed by choosing a contact.
    bool okPressed() const { return m_okPressed; }

    // The grid's rows below the header (at least one: a blank row when empty).
    int rowCount() const;
    // The four cells of a grid row below the header (0 is the first).
    AddressEntry rowAt(int row) const;
    // The current row below the header, or -1.
    int currentRow() const;
    void setCurrentRow(int row);

    // Window show steps, re-run after every New, Edit and Delete: translation,
    // then the grid filled from the file in sorted order.
    void FormShow() override;
    void StringGrid1Click();
    void RecipButtonClick();
    void btnCloseClick();
    void NewButtonClick();
    void EditButtonClick();
    void DeleteButtonClick();
    // Asks for a CSV or vCard file and reads it on a worker; the Import
    // Contacts window follows when it is read (importRunning() until then).
    void ImportButtonClick();
    bool importRunning() const;
    // Ask for the file to write and write it.
    void ExportCsvClick();
    void ExportVCardClick();
    void ExportBroadcastClick();

private:
    Controls m_ui{};

    // Makes the change to the file's contact at row when it is still the one
    // shown (otherwise the file stays as it is), then shows the file again.
    void changeCurrentRow(int row, const AddressEntry& shown, AddressBook::RowChange change,
                          const QString& editedLine = QString());

    // The import read on the worker has ended: shows the preview (or the
    // error) and adds the contacts after OK.
    void importRead(const std::shared_ptr<ImportJob>& job);
    // The contacts of the selected grid rows.
    QList<AddressEntry> selectedEntries() const;

    AddressGridModel* m_model;
    QThread* m_importThread = nullptr;
    std::shared_ptr<ImportJob> m_importJob;
    QString m_recipTo;
    bool m_okPressed = false;
};
