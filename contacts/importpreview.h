#pragma once
// The "Import Contacts" window: what an import from a CSV or vCard file will
// add to the address book and which rows it skips and why. OK adds the
// contacts (the opener writes the address book once); Cancel adds nothing.
// Created for one use by the address book window, shown modally, freed after.

#include "contactimport.h"
#include "formdialog.h"

namespace form {
struct Window;
}

class QLabel;
class QPushButton;
class QTableView;
class ImportRowsModel;

class TfrmImportPreview : public FormDialog {
    Q_OBJECT
public:
    TfrmImportPreview(const ContactImport& import, QWidget* parent = nullptr);
    ~TfrmImportPreview() override;

    // The controls, found once by the object names of the form's table in
    // importpreview.cpp; tests reach them here too.
    struct Controls {
        QLabel* lblSummary;
        QTableView* gridAdded;
        QTableView* gridSkipped;
        QPushButton* btnOK;
        QPushButton* btnCancel;
    };
    const Controls& controls() const { return m_ui; }
    // The form's table the window is built from (its controls, places and tab order).
    static const form::Window& formTable();

    // The count line, after the translation.
    void FormShow() override;

private:
    Controls m_ui{};
    ImportRowsModel* m_addedRows;
    ImportRowsModel* m_skippedRows;
};
