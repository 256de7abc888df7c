/*
 * Builds and runs the form for one contact, with a single control table serving both a new contact
 * and an edit. prepareNew or prepareEdit must run before the window is shown, because each sets
 * m_editing, on which FormShow and entered() branch. FormShow then loads the countries and resets
 * the result, and OK tests the fields one after another, setting m_okPressed only when all of them
 * pass. entered() reads the controls directly, so it gives the cleaned number only after OK.
 * Nothing here touches the address book file.
 */
#include "addaddr.h"

#include "countrylist.h"
#include "dialogs.h"
#include "errors.h"
#include "formbuilder.h"
#include "guard.h"
#include "inilang.h"
#include "logging.h"
#include "translateforms.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <limits>

namespace {

using form::Kind;

// A row: a right-aligned label, then the field it names.
constexpr form::Control kControls[] = {
    form::fieldLabel("lblFirstName", {8, 10, 90, 21}, "First Name", "FirstNameEdit"),
    {Kind::Edit, "FirstNameEdit", {104, 10, 254, 21}},
    form::fieldLabel("lblLastName", {8, 37, 90, 21}, "Last Name", "LastNameEdit"),
    {Kind::Edit, "LastNameEdit", {104, 37, 254, 21}},
    form::fieldLabel("lblCompany", {8, 64, 90, 21}, "Company", "CompanyEdit"),
    {Kind::Edit, "CompanyEdit", {104, 64, 254, 21}},
    form::fieldLabel("lblCountryCode", {8, 92, 90, 21}, "Country Code", "CountryCB"),
    {Kind::ComboBox, "CountryCB", {104, 91, 254, 23}},
    form::fieldLabel("lblAreaCode", {8, 120, 90, 21}, "Area Code", "ACodeEdit"),
    {Kind::Edit, "ACodeEdit", {104, 120, 60, 21}},
    form::fieldLabel("lblNumber", {168, 120, 54, 21}, "Number", "NumberEdit"),
    {Kind::Edit, "NumberEdit", {228, 120, 130, 21}},
    {Kind::Button, "btnOK", {202, 152, 75, 25}, "&OK"},
    {Kind::Button, "btnCancel", {283, 152, 75, 25}, "&Cancel"},
};

// Top to bottom, left to right.
constexpr const char* kTabOrder[] = {"FirstNameEdit", "LastNameEdit", "CompanyEdit", "CountryCB",
                                     "ACodeEdit",     "NumberEdit",   "btnOK",       "btnCancel"};

// The size leaves a margin of 8 beyond the outermost controls: the fields and Cancel end at 358 of
// 366 across (104 + 254 and 283 + 75), the buttons at 177 of 185 down (152 + 25). Moving a control
// means adjusting these too.
constexpr form::Window kForm{"frmAddContact", {366, 185}, form::kFixedDialog, kControls, kTabOrder};

} // namespace

const form::Window& TfrmAddContact::formTable() {
    return kForm;
}

TfrmAddContact::TfrmAddContact(QWidget* parent) : FormDialog(parent) {
    // Has to come before the lookups below, which find the controls by the names this call gives
    // them.
    form::buildForm(*this, kForm);
    setWindowTitle(QStringLiteral("Add New Contact"));
    using form::formControl;
    // Each string must match a name in kControls. lblNumber is left out because no code here needs
    // to reach it.
    m_ui = Controls{
        .lblFirstName = formControl<QLabel>(*this, "lblFirstName"),
        .FirstNameEdit = formControl<QLineEdit>(*this, "FirstNameEdit"),
        .lblLastName = formControl<QLabel>(*this, "lblLastName"),
        .LastNameEdit = formControl<QLineEdit>(*this, "LastNameEdit"),
        .lblCompany = formControl<QLabel>(*this, "lblCompany"),
        .CompanyEdit = formControl<QLineEdit>(*this, "CompanyEdit"),
        .lblCountryCode = formControl<QLabel>(*this, "lblCountryCode"),
        .CountryCB = formControl<QComboBox>(*this, "CountryCB"),
        .lblAreaCode = formControl<QLabel>(*this, "lblAreaCode"),
        .ACodeEdit = formControl<QLineEdit>(*this, "ACodeEdit"),
        .NumberEdit = formControl<QLineEdit>(*this, "NumberEdit"),
        .btnOK = formControl<QPushButton>(*this, "btnOK"),
        .btnCancel = formControl<QPushButton>(*this, "btnCancel"),
    };
    // A QLineEdit stops at 32767 characters by default, so a longer stored field would be cut by
    // setText in prepareEdit and saved short after OK.
    for (QLineEdit* e :
         {m_ui.FirstNameEdit, m_ui.LastNameEdit, m_ui.CompanyEdit, m_ui.ACodeEdit, m_ui.NumberEdit})
        e->setMaxLength(std::numeric_limits<int>::max()); // no length limit
    m_ui.CountryCB->setMaxVisibleItems(16);
    m_ui.btnOK->setDefault(true);
    // Push buttons in a dialog are auto-default and take over the default role when focused;
    // without this, OK would lose it while Cancel has the focus.
    m_ui.btnCancel->setAutoDefault(false);

    connectGuarded(m_ui.btnOK, &QPushButton::clicked, this, [this] { OKBtnClick(); });
    connectGuarded(m_ui.btnCancel, &QPushButton::clicked, this, [this] { btnCancelClick(); });
}

// In an edit the number field already holds the whole fax number. Composing there would put a
// country code in front of it, since FormShow selects the first country even while the list is
// hidden.
AddressEntry TfrmAddContact::entered() const {
    const QString number =
        m_editing ? m_ui.NumberEdit->text()
                  : composeContactNumber(m_ui.CountryCB->currentText(), m_ui.ACodeEdit->text(),
                                         m_ui.NumberEdit->text());
    return {m_ui.FirstNameEdit->text(), m_ui.LastNameEdit->text(), m_ui.CompanyEdit->text(),
            number};
}

// The country list is not reset here, because FormShow refills it and selects its first entry.
void TfrmAddContact::prepareNew() {
    m_editing = false;
    for (QLineEdit* e :
         {m_ui.FirstNameEdit, m_ui.LastNameEdit, m_ui.CompanyEdit, m_ui.ACodeEdit, m_ui.NumberEdit})
        e->clear();
    setWindowTitle(QStringLiteral("Add New Contact"));
    for (QWidget* w :
         {static_cast<QWidget*>(m_ui.CountryCB), static_cast<QWidget*>(m_ui.lblCountryCode),
          static_cast<QWidget*>(m_ui.ACodeEdit), static_cast<QWidget*>(m_ui.lblAreaCode)})
        w->setVisible(true);
}

void TfrmAddContact::prepareEdit(const AddressEntry& entry) {
    m_editing = true;
    m_ui.FirstNameEdit->setText(entry.fname);
    m_ui.LastNameEdit->setText(entry.lname);
    m_ui.CompanyEdit->setText(entry.company);
    m_ui.NumberEdit->setText(entry.faxnr);
    setWindowTitle(TranslatedMessage(Msg::EditContactTitle));
    // Hiding is enough: entered() ignores the country and the area code while m_editing is set.
    for (QWidget* w :
         {static_cast<QWidget*>(m_ui.CountryCB), static_cast<QWidget*>(m_ui.lblCountryCode),
          static_cast<QWidget*>(m_ui.ACodeEdit), static_cast<QWidget*>(m_ui.lblAreaCode)})
        w->setVisible(false);
}

void TfrmAddContact::FormShow() {
    applyTranslationOnShow(this);
    // An edit's own title, when the translation has one, over the window's
    // caption (which otherwise serves both).
    const QString editTitle = TranslatedMessage(Msg::EditContactTitle);
    // Getting the default text back means there is no translated edit title, so the caption stays
    // as the steps before left it.
    if (m_editing && editTitle != QString::fromUtf8(Msg::EditContactTitle.defaultText))
        setWindowTitle(editTitle);
    // Clears the result of an earlier showing, so closing the window without OK reads as
    // cancelled.
    m_okPressed = false;
    m_ui.FirstNameEdit->setFocus();
    // Stays without a value when the list could not be loaded, which is kept apart from a list
    // that loaded but has no entries.
    std::optional<QStringList> countries;
    QString error = QStringLiteral("cprefix.txt not found.");
    try {
        countries = loadCountryList();
    } catch (const AppError& e) { // a list too large to read
        error = e.message();
    }
    // Emptied first, so that showing the window again does not add the countries twice.
    m_ui.CountryCB->clear();
    if (countries) {
        m_ui.CountryCB->addItems(*countries);
        m_ui.CountryCB->setCurrentIndex(countries->isEmpty() ? -1 : 0);
        return;
    }
    qCWarning(lcContacts) << "country list not readable:" << countryListPath();
    // An edit hides the list and goes on without it. A new contact cannot be
    // composed: say so and close as cancelled, once the window is up (closing
    // a modal window before its loop runs would leave the loop waiting).
    if (m_editing)
        return;
    // The text is captured by value because FormShow has returned by the time this runs. With this
    // window as the context object, Qt drops the call if the window is destroyed first.
    QMetaObject::invokeMethod(
        this,
        [this, error] {
            Dialogs::message(this, Dialogs::Icon::Error, TranslatedMessage(Msg::ErrorTitle), error);
            m_okPressed = false;
            reject();
        },
        Qt::QueuedConnection);
}

// Tests run in order and stop at the first failure, leaving the window open with the focus on the
// field to correct. The flag is cleared first, so a failed attempt never counts as confirmed.
void TfrmAddContact::OKBtnClick() {
    m_okPressed = false;
    if (m_ui.NumberEdit->text().isEmpty()) {
        Dialogs::message(this, Dialogs::Icon::None, TranslatedMessage(Msg::ContactErrorTitle),
                         TranslatedMessage(Msg::EnterNumber));
        m_ui.NumberEdit->setFocus();
        return;
    }
    bool digitsOnly = false;
    // The cleaned number goes back into the field because entered() reads it from there: "12 34"
    // becomes "1234" before its digits are judged.
    m_ui.NumberEdit->setText(normalizeContactNumber(m_ui.NumberEdit->text(), &digitsOnly));
    if (!digitsOnly) {
        Dialogs::message(this, Dialogs::Icon::None, TranslatedMessage(Msg::ContactErrorTitle),
                         TranslatedMessage(Msg::OnlyNumbersNoStop));
        m_ui.ACodeEdit->clear();
        m_ui.NumberEdit->clear();
        m_ui.NumberEdit->setFocus();
        return;
    }
    // The separator of the file's fields inside a field would shift the
    // fields of the stored line when it is read back.
    for (const auto& [label, edit] : {std::pair{m_ui.lblFirstName, m_ui.FirstNameEdit},
                                      std::pair{m_ui.lblLastName, m_ui.LastNameEdit},
                                      std::pair{m_ui.lblCompany, m_ui.CompanyEdit}}) {
        // The number is not in this list: it comes last on the stored line, where ParseOneRow
        // takes the rest without looking for a separator.
        if (edit->text().contains(kAddressSeparator)) {
            Dialogs::message(this, Dialogs::Icon::None, TranslatedMessage(Msg::ContactErrorTitle),
                             TranslatedMessage(Msg::ContactCharacters)
                                 .arg(label->text().trimmed(), kAddressSeparator));
            edit->setFocus();
            return;
        }
    }
    m_okPressed = true;
    accept();
}

// Closing the window by another route, such as Escape, also leaves the flag false, since FormShow
// and each failed OK clear it.
void TfrmAddContact::btnCancelClick() {
    m_okPressed = false;
    reject();
}
