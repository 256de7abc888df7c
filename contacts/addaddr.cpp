#include "addaddr.h"

#include "countrylist.h"
#include "dialogs.h"
#include "errors.h"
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
constexpr int kClientWidth = 366;
constexpr int kClientHeight = 185;
constexpr int kRowHeight = 21;

const QString kErrorTitle = QStringLiteral("ERROR");

// A right-aligned label at (left, top) for field, which it names (its buddy).
QLabel* addLabel(QWidget* window, const QString& name, const QString& caption, QWidget* field,
                 int left, int top, int width) {
    auto* label = new QLabel(caption, window);
    label->setObjectName(name);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    label->setGeometry(left, top, width, kRowHeight);
    label->setBuddy(field);
    return label;
}

QLineEdit* addEdit(QWidget* window, const QString& name, int left, int top, int width) {
    auto* edit = new QLineEdit(window);
    edit->setObjectName(name);
    edit->setGeometry(left, top, width, kRowHeight);
    edit->setMaxLength(std::numeric_limits<int>::max()); // no length limit
    return edit;
}
} // namespace

TfrmAddContact::TfrmAddContact(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint | Qt::WindowSystemMenuHint) {
    setObjectName(QStringLiteral("frmAddContact"));
    setWindowTitle(QStringLiteral("Add New Contact"));
    setFixedSize(kClientWidth, kClientHeight);

    // Fields first (top to bottom, left to right), so the keyboard follows them.
    FirstNameEdit = addEdit(this, QStringLiteral("FirstNameEdit"), 104, 10, 254);
    LastNameEdit = addEdit(this, QStringLiteral("LastNameEdit"), 104, 37, 254);
    CompanyEdit = addEdit(this, QStringLiteral("CompanyEdit"), 104, 64, 254);
    CountryCB = new QComboBox(this);
    CountryCB->setObjectName(QStringLiteral("CountryCB"));
    CountryCB->setGeometry(104, 91, 254, 23);
    CountryCB->setEditable(false);
    CountryCB->setMaxVisibleItems(16);
    ACodeEdit = addEdit(this, QStringLiteral("ACodeEdit"), 104, 120, 60);
    NumberEdit = addEdit(this, QStringLiteral("NumberEdit"), 228, 120, 130);

    lblFirstName = addLabel(this, QStringLiteral("lblFirstName"), QStringLiteral("First Name"),
                            FirstNameEdit, 8, 10, 90);
    lblLastName = addLabel(this, QStringLiteral("lblLastName"), QStringLiteral("Last Name"),
                           LastNameEdit, 8, 37, 90);
    lblCompany = addLabel(this, QStringLiteral("lblCompany"), QStringLiteral("Company"),
                          CompanyEdit, 8, 64, 90);
    lblCountryCode = addLabel(this, QStringLiteral("lblCountryCode"),
                              QStringLiteral("Country Code"), CountryCB, 8, 92, 90);
    lblAreaCode = addLabel(this, QStringLiteral("lblAreaCode"), QStringLiteral("Area Code"),
                           ACodeEdit, 8, 120, 90);
    lblNumber = addLabel(this, QStringLiteral("lblNumber"), QStringLiteral("Number"), NumberEdit,
                         168, 120, 54);

    btnOK = new QPushButton(QStringLiteral("&OK"), this);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnOK->setGeometry(202, 152, 75, 25);
    btnOK->setDefault(true);
    btnCancel = new QPushButton(QStringLiteral("&Cancel"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    btnCancel->setGeometry(283, 152, 75, 25);
    btnCancel->setAutoDefault(false);

    QWidget* order[] = {FirstNameEdit, LastNameEdit, CompanyEdit, CountryCB,
                        ACodeEdit,     NumberEdit,   btnOK,       btnCancel};
    for (size_t i = 1; i < std::size(order); ++i)
        setTabOrder(order[i - 1], order[i]);

    connectGuarded(btnOK, &QPushButton::clicked, this, [this] { OKBtnClick(); });
    connectGuarded(btnCancel, &QPushButton::clicked, this, [this] { btnCancelClick(); });
}

void TfrmAddContact::prepareNew() {
    m_editing = false;
    for (QLineEdit* e : {FirstNameEdit, LastNameEdit, CompanyEdit, ACodeEdit, NumberEdit})
        e->clear();
    setWindowTitle(QStringLiteral("Add New Contact"));
    for (QWidget* w : {static_cast<QWidget*>(CountryCB), static_cast<QWidget*>(lblCountryCode),
                       static_cast<QWidget*>(ACodeEdit), static_cast<QWidget*>(lblAreaCode)})
        w->setVisible(true);
}

void TfrmAddContact::prepareEdit(const AddressEntry& entry) {
    m_editing = true;
    FirstNameEdit->setText(entry.fname);
    LastNameEdit->setText(entry.lname);
    CompanyEdit->setText(entry.company);
    NumberEdit->setText(entry.faxnr);
    setWindowTitle(QStringLiteral("Edit Contact"));
    for (QWidget* w : {static_cast<QWidget*>(CountryCB), static_cast<QWidget*>(lblCountryCode),
                       static_cast<QWidget*>(ACodeEdit), static_cast<QWidget*>(lblAreaCode)})
        w->setVisible(false);
}

void TfrmAddContact::showEvent(QShowEvent* event) {
    guarded(this, [this] { FormShow(); });
    QDialog::showEvent(event);
}

void TfrmAddContact::FormShow() {
    applyTranslationOnShow(this);
    m_okPressed = false;
    FirstNameEdit->setFocus();
    std::optional<QStringList> countries;
    QString error = QStringLiteral("cprefix.txt not found.");
    try {
        countries = loadCountryList();
    } catch (const AppError& e) { // a list too large to read
        error = e.message();
    }
    CountryCB->clear();
    if (countries) {
        CountryCB->addItems(*countries);
        CountryCB->setCurrentIndex(countries->isEmpty() ? -1 : 0);
        return;
    }
    qCWarning(lcContacts) << "country list not readable:" << countryListPath();
    // An edit hides the list and goes on without it. A new contact cannot be
    // composed: say so and close as cancelled, once the window is up (closing
    // a modal window before its loop runs would leave the loop waiting).
    if (m_editing)
        return;
    QMetaObject::invokeMethod(
        this,
        [this, error] {
            Dialogs::message(this, Dialogs::Icon::Error, QStringLiteral("Error"), error);
            m_okPressed = false;
            reject();
        },
        Qt::QueuedConnection);
}

void TfrmAddContact::OKBtnClick() {
    m_okPressed = false;
    if (NumberEdit->text().isEmpty()) {
        Dialogs::message(this, Dialogs::Icon::None, kErrorTitle,
                         TranslatedMessage(Msg::EnterNumber));
        NumberEdit->setFocus();
        return;
    }
    bool digitsOnly = false;
    NumberEdit->setText(normalizeContactNumber(NumberEdit->text(), &digitsOnly));
    if (!digitsOnly) {
        Dialogs::message(this, Dialogs::Icon::None, kErrorTitle,
                         TranslatedMessage(Msg::OnlyNumbersNoStop));
        ACodeEdit->clear();
        NumberEdit->clear();
        NumberEdit->setFocus();
        return;
    }
    // The separator of the file's fields inside a field would shift the
    // fields of the stored line when it is read back.
    for (const auto& [label, edit] :
         {std::pair{lblFirstName, FirstNameEdit}, std::pair{lblLastName, LastNameEdit},
          std::pair{lblCompany, CompanyEdit}}) {
        if (edit->text().contains(kAddressSeparator)) {
            Dialogs::message(
                this, Dialogs::Icon::None, kErrorTitle,
                QStringLiteral("%1: the characters \"%2\" cannot be used in a contact.")
                    .arg(label->text().trimmed(), kAddressSeparator));
            edit->setFocus();
            return;
        }
    }
    m_okPressed = true;
    accept();
}

void TfrmAddContact::btnCancelClick() {
    m_okPressed = false;
    reject();
}
