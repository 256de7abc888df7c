#pragma once
// The "Add New Contact" window (also "Edit Contact"): the name, company and
// number of one contact, with the country list and area code for a new one.
// Created for each New or Edit of the address book window and freed after.

#include "addressbook.h"
#include "formdialog.h"

namespace form {
struct Window;
}

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

class TfrmAddContact : public FormDialog {
    Q_OBJECT
public:
    explicit TfrmAddContact(QWidget* parent = nullptr);

    // The controls, found once by the object names of the form's table in
    // addaddr.cpp; tests reach them here too.
    struct Controls {
        QLabel* lblFirstName;
        QLineEdit* FirstNameEdit;
        QLabel* lblLastName;
        QLineEdit* LastNameEdit;
        QLabel* lblCompany;
        QLineEdit* CompanyEdit;
        QLabel* lblCountryCode;
        QComboBox* CountryCB;
        QLabel* lblAreaCode;
        QLineEdit* ACodeEdit;
        QLineEdit* NumberEdit;
        QPushButton* btnOK;
        QPushButton* btnCancel;
    };
    const Controls& controls() const { return m_ui; }
    // The form's table the window is built from (its controls, places and tab order).
    static const form::Window& formTable();

    // Empty fields, the caption "Add New Contact", the country list and the
    // area code shown.
    void prepareNew();
    // The contact's fields (the number field holds the whole fax number), the
    // caption "Edit Contact", the country list and the area code hidden.
    void prepareEdit(const AddressEntry& entry);

    // True when the user confirmed valid input.
    bool okPressed() const { return m_okPressed; }
    // The contact as entered; for a new one the number is composed of the
    // country, the area code and the number (composeContactNumber).
    AddressEntry entered() const;

    void FormShow() override;
    void OKBtnClick();
    void btnCancelClick();

private:
    Controls m_ui{};

    bool m_editing = false;
    bool m_okPressed = false;
};
