#pragma once
// The "Settings" dialog: the sender's details printed on the cover page and the
// credentials of the fax service account, the six keys of the user settings
// file. Created for one use by its opener, shown modally and freed after; the
// opener re-reads the settings file itself once the dialog has closed.

#include <QDialog>

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

class TfrmSettings : public QDialog {
    Q_OBJECT
public:
    explicit TfrmSettings(QWidget* parent = nullptr);

    QGroupBox* gbCoverPageInfo;
    QLabel* lblFullName;
    QLineEdit* NameEdit;
    QLabel* lblCompany;
    QLineEdit* CompanyEdit;
    QLabel* lblYourEmailAddress;
    QLineEdit* EmailEdit;
    QLabel* lblYourFaxNumber;
    QLineEdit* MyFaxEdit;
    QGroupBox* gbAuthorization;
    QLabel* lblUserName;
    QLineEdit* UsernameEdit;
    QLabel* lblPassword;
    QLineEdit* PasswordEdit;
    QPushButton* btnSave;
    QPushButton* btnClose;

    // Fills the fields from the user settings file.
    void FormShow();
    // Checks the credentials, writes the six keys and closes; a failed write
    // leaves the dialog open (the error reaches the handler's guard).
    void btnSaveClick();
    // Closes without writing.
    void btnCloseClick();

protected:
    void showEvent(QShowEvent* event) override;
};
