/*
 * Builds the settings dialog from a static table, fills it from the stored settings when it is
 * shown, and writes them back on Save. Small constexpr helpers place each label and field pair on
 * a numbered row inside one of two group boxes. The constructor only builds, looks up and wires
 * the controls; FormShow reads the values, and the two click handlers end the dialog with accept()
 * or reject(). The delivery report switch is read and written by functions of its own, apart from
 * the UserSettings record.
 */
#include "settin.h"

#include "dialogs.h"
#include "formbuilder.h"
#include "guard.h"
#include "inilang.h"
#include "language.h"
#include "settings.h"
#include "translateforms.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <algorithm>
#include <limits>

namespace {

using form::Kind;

constexpr const char* kPasswordHint = "Password you received from Quorvex upon signup";

// Row `row` of a group box: a right-aligned label left of the field it names.
constexpr QRect labelPlace(int row) {
    // Places are relative to the group box. Rows are 26 apart and 21 high, so 5 stay free between
    // them: row 3 starts at 22 + 3 * 26 = 100 and ends at 121, inside the 130 high sender box.
    return {6, 22 + row * 26, 128, 21};
}
// The field starts 6 to the right of its label, which ends at 6 + 128 = 134.
constexpr QRect fieldPlace(int row) {
    return {140, 22 + row * 26, 168, 21};
}
constexpr form::Control rowLabel(const char* box, int row, const char* name, const char* text,
                                 const char* field, const char* hint = nullptr) {
    return {Kind::FieldLabel, name, labelPlace(row), text, hint, field, box};
}
// The text and the linked field stay empty here, so that the hint and the box land in the same
// positions as in rowLabel.
constexpr form::Control rowField(const char* box, int row, Kind kind, const char* name,
                                 const char* hint = nullptr) {
    return {kind, name, fieldPlace(row), {}, hint, {}, box};
}

// Each name serves both as the group box's own name and as the box its rows refer to, so the two
// cannot drift apart.
constexpr const char* kSender = "gbCoverPageInfo";
constexpr const char* kAccount = "gbAuthorization";

// The language row belongs to no box and repeats the column positions by hand: 14 is 8 + 6 and 148
// is 8 + 140, which lines it up with the rows in the boxes. Moving a box or a column means
// changing these numbers too.
constexpr form::Control kControls[] = {
    {Kind::GroupBox, kSender, {8, 6, 318, 130}, " Cover Page Information "},
    rowLabel(kSender, 0, "lblFullName", "Full Name", "NameEdit"),
    rowField(kSender, 0, Kind::Edit, "NameEdit"),
    rowLabel(kSender, 1, "lblCompany", "Company", "CompanyEdit"),
    rowField(kSender, 1, Kind::Edit, "CompanyEdit"),
    rowLabel(kSender, 2, "lblYourEmailAddress", "Your Email Address ", "EmailEdit"),
    rowField(kSender, 2, Kind::Edit, "EmailEdit"),
    rowLabel(kSender, 3, "lblYourFaxNumber", "Your Fax Number", "MyFaxEdit"),
    rowField(kSender, 3, Kind::Edit, "MyFaxEdit"),
    {Kind::GroupBox, kAccount, {8, 142, 318, 78}, " Authorization "},
    rowLabel(kAccount, 0, "lblUserName", "User Name", "UsernameEdit"),
    rowField(kAccount, 0, Kind::Edit, "UsernameEdit"),
    rowLabel(kAccount, 1, "lblPassword", "Password", "PasswordEdit", kPasswordHint),
    rowField(kAccount, 1, Kind::Password, "PasswordEdit", kPasswordHint),
    form::fieldLabel("lblLanguage", {14, 226, 128, 21}, "Language", "LanguageCB"),
    {Kind::ComboBox, "LanguageCB", {148, 226, 168, 21}},
    {Kind::CheckBox,
     "cbAutoReport",
     {14, 253, 312, 17},
     "Save a delivery report when a fax is delivered",
     "Saved as a PDF in the reports folder of your fax folder"},
    {Kind::Button, "btnSave", {170, 275, 75, 24}, "Save"},
    {Kind::Button, "btnClose", {251, 275, 75, 24}, "Close"},
};

// The fields from top to bottom, then the buttons.
constexpr const char* kTabOrder[] = {"NameEdit",     "CompanyEdit",  "EmailEdit",  "MyFaxEdit",
                                     "UsernameEdit", "PasswordEdit", "LanguageCB", "cbAutoReport",
                                     "btnSave",      "btnClose"};

constexpr form::Window kForm{"frmSettings", {334, 303}, form::kFixedDialog, kControls, kTabOrder};

} // namespace

const form::Window& TfrmSettings::formTable() {
    return kForm;
}

TfrmSettings::TfrmSettings(QWidget* parent) : FormDialog(parent, {}, Placement::ScreenCentre) {
    // The controls must exist before formControl can find them by name below.
    form::buildForm(*this, kForm);
    setWindowTitle(QStringLiteral("Settings"));
    using form::formControl;
    m_ui = Controls{
        .NameEdit = formControl<QLineEdit>(*this, "NameEdit"),
        .CompanyEdit = formControl<QLineEdit>(*this, "CompanyEdit"),
        .EmailEdit = formControl<QLineEdit>(*this, "EmailEdit"),
        .MyFaxEdit = formControl<QLineEdit>(*this, "MyFaxEdit"),
        .UsernameEdit = formControl<QLineEdit>(*this, "UsernameEdit"),
        .PasswordEdit = formControl<QLineEdit>(*this, "PasswordEdit"),
        .LanguageCB = formControl<QComboBox>(*this, "LanguageCB"),
        .cbAutoReport = formControl<QCheckBox>(*this, "cbAutoReport"),
        .btnSave = formControl<QPushButton>(*this, "btnSave"),
        .btnClose = formControl<QPushButton>(*this, "btnClose"),
    };
    // A QLineEdit stops at 32767 characters by default; a longer stored value would be cut on
    // loading, and Save would then write the cut text back.
    for (QLineEdit* field : {m_ui.NameEdit, m_ui.CompanyEdit, m_ui.EmailEdit, m_ui.MyFaxEdit,
                             m_ui.UsernameEdit, m_ui.PasswordEdit})
        field->setMaxLength(std::numeric_limits<int>::max()); // no length limit
    // The first item keeps the setting empty: the system's language.
    m_ui.LanguageCB->addItem(QStringLiteral("System default"), QString());
    // The native name is what the user sees; the code is kept as the item's data, which FormShow
    // searches for and Save stores.
    for (const Language& language : kLanguages)
        m_ui.LanguageCB->addItem(QString::fromUtf8(language.nativeName),
                                 QString::fromLatin1(language.code));
    m_ui.btnSave->setDefault(true);
    m_ui.btnClose->setAutoDefault(false);

    connectGuarded(m_ui.btnSave, &QPushButton::clicked, this, [this] { btnSaveClick(); });
    connectGuarded(m_ui.btnClose, &QPushButton::clicked, this, [this] { btnCloseClick(); });
}

// Reads the settings afresh at each showing, after the translation. For an unknown language code
// findData returns -1, and max(0, -1) picks item 0.
void TfrmSettings::FormShow() {
    applyTranslationOnShow(this);
    const UserSettings s = readUserSettings();
    m_ui.EmailEdit->setText(s.email);
    m_ui.PasswordEdit->setText(s.password);
    m_ui.CompanyEdit->setText(s.company);
    m_ui.NameEdit->setText(s.name);
    m_ui.UsernameEdit->setText(s.username);
    m_ui.MyFaxEdit->setText(s.myfax);
    // A code the list does not know shows as the system default.
    m_ui.LanguageCB->setCurrentIndex(std::max(0, m_ui.LanguageCB->findData(s.language)));
    m_ui.cbAutoReport->setChecked(readAutoDeliveryReport());
    m_ui.NameEdit->setFocus();
}

void TfrmSettings::btnSaveClick() {
    if (m_ui.UsernameEdit->text().isEmpty() && m_ui.PasswordEdit->text().isEmpty()) {
        Dialogs::message(this, Dialogs::Icon::Error, QString(),
                         TranslatedMessage(Msg::FillAuthorization));
        m_ui.UsernameEdit->setFocus();
        // Nothing has been written at this point, and the dialog stays open for another try.
        return;
    }
    // A fresh record rather than the stored one: a member not set below is passed on with its
    // default value.
    UserSettings s;
    s.name = m_ui.NameEdit->text();
    s.company = m_ui.CompanyEdit->text();
    s.email = m_ui.EmailEdit->text();
    s.myfax = m_ui.MyFaxEdit->text();
    s.username = m_ui.UsernameEdit->text();
    s.password = m_ui.PasswordEdit->text();
    // The first item carries an empty text, so "System default" is saved as an empty setting.
    s.language = m_ui.LanguageCB->currentData().toString();
    saveUserSettings(s); // throws on failure: the dialog stays open
    // Written only when changed, so a file without the key keeps none.
    if (m_ui.cbAutoReport->isChecked() != readAutoDeliveryReport())
        writeAutoDeliveryReport(m_ui.cbAutoReport->isChecked());
    // Reached only when the writes above returned normally. If saveUserSettings throws, the report
    // switch is not written either.
    accept();
}

void TfrmSettings::btnCloseClick() {
    reject();
}
