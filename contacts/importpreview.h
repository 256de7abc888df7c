#pragma once
// The "Import Contacts" window: what an import from a CSV or vCard file will
// add to the address book and which rows it skips and why. OK adds the
// contacts (the opener writes the address book once); Cancel adds nothing.
// Created for one use by the address book window, shown modally, freed after.

#include "contactimport.h"
#include "formdialog.h"

class QLabel;
class QPushButton;
class QTableView;
class ImportRowsModel;

class TfrmImportPreview : public FormDialog {
    Q_OBJECT
public:
    TfrmImportPreview(const ContactImport& import, QWidget* parent = nullptr);
    ~TfrmImportPreview() override;

    // The count line, after the translation.
    void FormShow() override;

private:
    QLabel* m_summary;
    QPushButton* m_ok;
    ImportRowsModel* m_addedRows;
    ImportRowsModel* m_skippedRows;
};
