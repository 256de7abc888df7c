#pragma once
// The "Settings" dialog: the sender's details printed on the cover page and the
// credentials of the fax service account, the six keys of the user settings
// file, and the interface language. Created for one use by its opener, shown modally and freed
// after; the opener re-reads the settings file itself once the dialog has closed.

#include "formdialog.h"

namespace form {
struct Window;
}

class QComboBox;
class QCheckBox;
class QLineEdit;
class QPushButton;

class TfrmSettings : public FormDialog {
    Q_OBJECT
public:
    explicit TfrmSettings(QWidget* parent = nullptr);

    // The controls, found once by the object names of the form's table in
    // settin.cpp; tests reach them here too.
    struct Controls {
        QLineEdit* NameEdit;
        QLineEdit* CompanyEdit;
        QLineEdit* EmailEdit;
        QLineEdit* MyFaxEdit;
        QLineEdit* UsernameEdit;
        QLineEdit* PasswordEdit;
        // The interface language: "System default" (an empty setting), then kLanguages.
        QComboBox* LanguageCB;
        QCheckBox* cbAutoReport; // a delivery report saved by itself ([SETT] AUTOREPORT)
        QPushButton* btnSave;
        QPushButton* btnClose;
    };
    const Controls& controls() const { return m_ui; }
    // The form's table the window is built from (its controls, places and tab order).
    static const form::Window& formTable();

    // Fills the fields from the user settings file.
    void FormShow() override;
    // Checks the credentials, writes the six keys and the delivery report
    // switch and closes; a failed write
    // leaves the dialog open (the error reaches the handler's guard).
    void btnSaveClick();
    // Closes without writing.
    void btnCloseClick();

private:
    Controls m_ui{};
};
