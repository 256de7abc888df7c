#include "settin.h"

#include "dialogs.h"
#include "guard.h"
#include "inilang.h"
#include "settings.h"
#include "translateforms.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <limits>

namespace {
constexpr int kClientWidth = 334;
constexpr int kClientHeight = 253;

// Geometry inside a group box: a right-aligned label left of its field.
constexpr int kLabelLeft = 6;
constexpr int kLabelWidth = 128;
constexpr int kFieldLeft = 140;
constexpr int kFieldWidth = 168;
constexpr int kRowHeight = 21;
constexpr int kFirstRowTop = 22;
constexpr int kRowStep = 26;

const QString kPasswordHint = QStringLiteral("Password you received from Quorvex upon signup");

// One labelled field in row `row` of a group box; the label is the field's buddy.
QLineEdit* addField(QGroupBox* box, QLabel*& label, const QString& labelName,
                    const QString& caption, const QString& fieldName, int row) {
    const int top = kFirstRowTop + row * kRowStep;
    label = new QLabel(caption, box);
    label->setObjectName(labelName);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    label->setGeometry(kLabelLeft, top, kLabelWidth, kRowHeight);
    auto* field = new QLineEdit(box);
    field->setObjectName(fieldName);
    field->setGeometry(kFieldLeft, top, kFieldWidth, kRowHeight);
    field->setMaxLength(std::numeric_limits<int>::max()); // no length limit
    label->setBuddy(field);
    return field;
}
} // namespace

TfrmSettings::TfrmSettings(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint | Qt::WindowSystemMenuHint) {
    setObjectName(QStringLiteral("frmSettings"));
    setWindowTitle(QStringLiteral("Settings"));
    setFixedSize(kClientWidth, kClientHeight);

    gbCoverPageInfo = new QGroupBox(QStringLiteral(" Cover Page Information "), this);
    gbCoverPageInfo->setObjectName(QStringLiteral("gbCoverPageInfo"));
    gbCoverPageInfo->setGeometry(8, 6, 318, 130);
    NameEdit = addField(gbCoverPageInfo, lblFullName, QStringLiteral("lblFullName"),
                        QStringLiteral("Full Name"), QStringLiteral("NameEdit"), 0);
    CompanyEdit = addField(gbCoverPageInfo, lblCompany, QStringLiteral("lblCompany"),
                           QStringLiteral("Company"), QStringLiteral("CompanyEdit"), 1);
    EmailEdit =
        addField(gbCoverPageInfo, lblYourEmailAddress, QStringLiteral("lblYourEmailAddress"),
                 QStringLiteral("Your Email Address "), QStringLiteral("EmailEdit"), 2);
    MyFaxEdit = addField(gbCoverPageInfo, lblYourFaxNumber, QStringLiteral("lblYourFaxNumber"),
                         QStringLiteral("Your Fax Number"), QStringLiteral("MyFaxEdit"), 3);

    gbAuthorization = new QGroupBox(QStringLiteral(" Authorization "), this);
    gbAuthorization->setObjectName(QStringLiteral("gbAuthorization"));
    gbAuthorization->setGeometry(8, 142, 318, 78);
    UsernameEdit = addField(gbAuthorization, lblUserName, QStringLiteral("lblUserName"),
                            QStringLiteral("User Name"), QStringLiteral("UsernameEdit"), 0);
    PasswordEdit = addField(gbAuthorization, lblPassword, QStringLiteral("lblPassword"),
                            QStringLiteral("Password"), QStringLiteral("PasswordEdit"), 1);
    PasswordEdit->setEchoMode(QLineEdit::Password);
    // Every character shows as "*" (the style's default mask is a dot).
    PasswordEdit->setStyleSheet(QStringLiteral("lineedit-password-character: 42;"));
    lblPassword->setToolTip(kPasswordHint);
    PasswordEdit->setToolTip(kPasswordHint);

    btnSave = new QPushButton(QStringLiteral("Save"), this);
    btnSave->setObjectName(QStringLiteral("btnSave"));
    btnSave->setGeometry(170, 225, 75, 24);
    btnSave->setDefault(true);
    btnClose = new QPushButton(QStringLiteral("Close"), this);
    btnClose->setObjectName(QStringLiteral("btnClose"));
    btnClose->setGeometry(251, 225, 75, 24);
    btnClose->setAutoDefault(false);

    // Keyboard order follows the fields from top to bottom, then the buttons.
    QWidget* order[] = {NameEdit,     CompanyEdit,  EmailEdit, MyFaxEdit,
                        UsernameEdit, PasswordEdit, btnSave,   btnClose};
    for (size_t i = 1; i < std::size(order); ++i)
        setTabOrder(order[i - 1], order[i]);

    connectGuarded(btnSave, &QPushButton::clicked, this, [this] { btnSaveClick(); });
    connectGuarded(btnClose, &QPushButton::clicked, this, [this] { btnCloseClick(); });
}

void TfrmSettings::showEvent(QShowEvent* event) {
    applyTranslationOnShow(this);
    // Centred on the screen rather than on the opener.
    if (const QScreen* s = screen())
        move(s->availableGeometry().center() - rect().center());
    guarded(this, [this] { FormShow(); });
    QDialog::showEvent(event);
}

void TfrmSettings::FormShow() {
    const UserSettings s = readUserSettings();
    EmailEdit->setText(s.email);
    PasswordEdit->setText(s.password);
    CompanyEdit->setText(s.company);
    NameEdit->setText(s.name);
    UsernameEdit->setText(s.username);
    MyFaxEdit->setText(s.myfax);
    NameEdit->setFocus();
}

void TfrmSettings::btnSaveClick() {
    if (UsernameEdit->text().isEmpty() && PasswordEdit->text().isEmpty()) {
        Dialogs::message(this, Dialogs::Icon::Error, QString(),
                         TranslatedMessage(Msg::FillAuthorization));
        UsernameEdit->setFocus();
        return;
    }
    UserSettings s;
    s.name = NameEdit->text();
    s.company = CompanyEdit->text();
    s.email = EmailEdit->text();
    s.myfax = MyFaxEdit->text();
    s.username = UsernameEdit->text();
    s.password = PasswordEdit->text();
    saveUserSettings(s); // throws on failure: the dialog stays open
    accept();
}

void TfrmSettings::btnCloseClick() {
    reject();
}
