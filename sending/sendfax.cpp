// The Send Fax dialog: its form, what it does when shown, the recipient list
// and the buttons around it. Send is in sendfax_send.cpp, the page preview
// and check in sendfax_pages.cpp, the pictures in sendfax_artwork.cpp.

#include "sendfax.h"

#include "abook.h"
#include "announce.h"
#include "cvpage.h"
#include "dialogs.h"
#include "errors.h"
#include "faxstore.h"
#include "formbuilder.h"
#include "guard.h"
#include "inilang.h"
#include "recipienthistory.h"
#include "resend.h"
#include "roots.h"
#include "scopeexit.h"
#include "settin.h"
#include "settings.h"
#include "translateforms.h"
#include "workerwait.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QHelpEvent>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>

namespace {

using form::Kind;

constexpr const char* kPagesHint = "Preview the pages as they will be sent (Ctrl+P)";

// The dialog's controls; field labels span from x 124 to the fields at 170.
constexpr form::Control kControls[] = {
    {Kind::Bevel, "Bevel1", {5, 257, 126, 70}},
    {Kind::Bevel, "Bevel2", {189, 281, 203, 40}},
    {Kind::Picture, "Image1", {16, 6, 104, 191}},
    form::fieldLabel("lblTo", {124, 11, 46, 14}, "To:", "ToEdit", 153),
    {Kind::Edit, "ToEdit", {176, 7, 75, 21}, {}, "Enter recipient name"},
    // Room for the caption in other languages ("Speichern").
    {Kind::CheckBox, "cbSave", {255, 9, 77, 17}, "Save", "Save the recipient to the address book"},
    {Kind::Button, "AddressButton", {336, 4, 113, 25}, "Address", "Show Address Book"},
    form::fieldLabel("lblSubject", {124, 39, 46, 14}, "Subject:", "SubjectEdit", 129),
    {Kind::Edit, "SubjectEdit", {176, 36, 194, 21}, {}, "Fax subject"},
    form::fieldLabel("lblCountry", {124, 67, 46, 14}, "Country:", "CountryCB", 126),
    {Kind::ComboBox, "CountryCB", {176, 63, 194, 21}, {}, "Select country of destination"},
    form::fieldLabel("lblFaxNo", {124, 94, 46, 14}, "Fax #:", "PrefixEdit", 136),
    {Kind::Edit, "PrefixEdit", {176, 90, 34, 21}, {}, "Area code"},
    {Kind::Label, "Label7", {215, 92, 6, 16}, "-"},
    {Kind::Edit, "NumberEdit", {224, 90, 106, 21}, {}, "Destination number"},
    // The buttons' column is wide enough for their captions in other languages.
    {Kind::Button, "AddButton", {336, 89, 113, 25}, "Add Recipient"},
    {Kind::List, "lstRecips", {138, 121, 193, 74}, {}, "Recipients"},
    // The recipient history: two lines below the list.
    {Kind::Label, "lblHistory", {138, 197, 193, 26}},
    {Kind::Button, "btnLoadBroadcastList", {336, 125, 113, 25}, "Load List"},
    {Kind::Button, "btnDeleteNumber", {336, 157, 113, 25}, "Delete Selected"},
    {Kind::Button, "btnClearList", {336, 189, 113, 25}, "Delete All"},
    {Kind::List, "ListBox2", {138, 224, 311, 49}, {}, "Connection status"},
    // How far the upload is, in the gap below the status list; shown only
    // while pages go up.
    {Kind::Progress, "UploadProgress", {138, 275, 311, 5}},
    {Kind::Picture, "LogoImage", {2, 205, 132, 47}},
    {Kind::Button, "CoverPageBtn", {17, 265, 103, 25}, "Cover Page", "Cover Page configuration"},
    {Kind::Button, "SettingsButton", {17, 298, 103, 25}, "Config", "User Info configuration"},
    {Kind::ToolButton, "SpeedButton1", {148, 290, 23, 22}, "Preview Fax", "Preview Fax"},
    // Between the preview glyph and the bevel.
    {Kind::ToolButton, "PagesButton", {171, 290, 18, 22}, "Preview Pages", kPagesHint},
    {Kind::Button, "SendButton", {211, 290, 75, 25}, "&Send", "Send the fax now"},
    {Kind::Button, "CloseButton", {299, 290, 75, 25}, "&Close"},
};

// Top to bottom, left to right.
constexpr const char* kTabOrder[] = {
    "ToEdit",          "cbSave",       "AddressButton", "SubjectEdit",    "CountryCB",
    "PrefixEdit",      "NumberEdit",   "AddButton",     "lstRecips",      "btnLoadBroadcastList",
    "btnDeleteNumber", "btnClearList", "CoverPageBtn",  "SettingsButton", "SpeedButton1",
    "PagesButton",     "SendButton",   "CloseButton"};

constexpr form::Window kForm{"frmSendFax", {455, 331}, form::kFixedDialog, kControls, kTabOrder,
                             "Tahoma",     11};

// A text file read as lines holds U+0000 only when it was not text.
bool looksBinary(const QStringList& lines) {
    for (const QString& line : lines)
        if (line.contains(QChar(u'\0')))
            return true;
    return false;
}

} // namespace

// ---- Creation --------------------------------------------------------------------

TfrmSendFax::TfrmSendFax(FaxStore& store, const SendFaxRequest& request, QWidget* parent)
    : FormDialog(parent, {}, Placement::ScreenCentre), m_store(store),
      m_imagePath(request.imagePath), m_correlation(request.correlation), m_resend(request.resend),
      m_port(request.port), m_checkPagesOnShow(request.checkPagesOnShow) {
    buildControls();
    connectControls();
    guarded(this, [this] { FormCreate(); });
}

TfrmSendFax::~TfrmSendFax() = default;

void TfrmSendFax::buildControls() {
    form::buildForm(*this, kForm);
    using form::formControl;
    ToEdit = formControl<QLineEdit>(*this, "ToEdit");
    cbSave = formControl<QCheckBox>(*this, "cbSave");
    AddressButton = formControl<QPushButton>(*this, "AddressButton");
    SubjectEdit = formControl<QLineEdit>(*this, "SubjectEdit");
    CountryCB = formControl<QComboBox>(*this, "CountryCB");
    PrefixEdit = formControl<QLineEdit>(*this, "PrefixEdit");
    NumberEdit = formControl<QLineEdit>(*this, "NumberEdit");
    AddButton = formControl<QPushButton>(*this, "AddButton");
    lstRecips = formControl<QListWidget>(*this, "lstRecips");
    lblHistory = formControl<QLabel>(*this, "lblHistory");
    btnLoadBroadcastList = formControl<QPushButton>(*this, "btnLoadBroadcastList");
    btnDeleteNumber = formControl<QPushButton>(*this, "btnDeleteNumber");
    btnClearList = formControl<QPushButton>(*this, "btnClearList");
    ListBox2 = formControl<QListWidget>(*this, "ListBox2");
    UploadProgress = formControl<QProgressBar>(*this, "UploadProgress");
    LogoImage = formControl<QLabel>(*this, "LogoImage");
    CoverPageBtn = formControl<QPushButton>(*this, "CoverPageBtn");
    SettingsButton = formControl<QPushButton>(*this, "SettingsButton");
    SpeedButton1 = formControl<QToolButton>(*this, "SpeedButton1");
    PagesButton = formControl<QToolButton>(*this, "PagesButton");
    SendButton = formControl<QPushButton>(*this, "SendButton");
    CloseButton = formControl<QPushButton>(*this, "CloseButton");

    formControl<QLabel>(*this, "Image1")->setPixmap(sideArtwork());
    auto* dash = formControl<QLabel>(*this, "Label7");
    QFont bold = font();
    bold.setBold(true);
    bold.setPixelSize(13);
    dash->setFont(bold);
    // Bevels sit behind the buttons they frame.
    formControl<QFrame>(*this, "Bevel1")->lower();
    formControl<QFrame>(*this, "Bevel2")->lower();

    // Like every field of the dialog, the country list takes the focus by Tab
    // and click, not by the mouse wheel.
    CountryCB->setFocusPolicy(Qt::StrongFocus);
    AddButton->setEnabled(false);
    lstRecips->setUniformItemSizes(true);
    lstRecips->setSelectionMode(QAbstractItemView::SingleSelection);
    lstRecips->setContextMenuPolicy(Qt::CustomContextMenu);
    ListBox2->setFocusPolicy(Qt::NoFocus);
    QPalette face = ListBox2->palette();
    face.setColor(QPalette::Base, face.color(QPalette::Button));
    ListBox2->setPalette(face);
    UploadProgress->setTextVisible(false);
    UploadProgress->setFormat(TranslatedMessage(Msg::UploadPageOfPages));
    UploadProgress->setAccessibleName(QStringLiteral("Upload progress"));
    UploadProgress->hide();
    LogoImage->setScaledContents(true);
    LogoImage->setCursor(Qt::PointingHandCursor);
    LogoImage->setPixmap(defaultLogo());
    LogoImage->installEventFilter(this);
    SpeedButton1->setIcon(QIcon(previewGlyph()));
    PagesButton->setIcon(QIcon(pagesGlyph()));
    PagesButton->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_P));
    SendButton->setDefault(true);

    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    LoadList1 = PopupMenu1->addAction(QStringLiteral("Load List"));
    LoadList1->setObjectName(QStringLiteral("LoadList1"));
    PopupMenu1->addSeparator()->setObjectName(QStringLiteral("N1"));
    DeleteSelected1 = PopupMenu1->addAction(QStringLiteral("Delete Selected"));
    DeleteSelected1->setObjectName(QStringLiteral("DeleteSelected1"));
    DeleteAll1 = PopupMenu1->addAction(QStringLiteral("Delete All"));
    DeleteAll1->setObjectName(QStringLiteral("DeleteAll1"));
    setUpHistory();
}

void TfrmSendFax::connectControls() {
    connectGuarded(SendButton, &QPushButton::clicked, this, [this] { SendButtonClick(); });
    connectGuarded(AddButton, &QPushButton::clicked, this, [this] { AddButtonClick(); });
    connectGuarded(NumberEdit, &QLineEdit::textChanged, this, [this] { NumberEditChange(); });
    connectGuarded(AddressButton, &QPushButton::clicked, this, [this] { AddressButtonClick(); });
    connectGuarded(SettingsButton, &QPushButton::clicked, this, [this] { SettingsButtonClick(); });
    connectGuarded(CoverPageBtn, &QPushButton::clicked, this, [this] { CoverPageBtnClick(); });
    connectGuarded(SpeedButton1, &QToolButton::clicked, this, [this] { SpeedButton1Click(); });
    connectGuarded(PagesButton, &QToolButton::clicked, this, [this] { PagesButtonClick(); });
    connectGuarded(btnLoadBroadcastList, &QPushButton::clicked, this,
                   [this] { btnLoadBroadcastListClick(); });
    connectGuarded(LoadList1, &QAction::triggered, this, [this] { btnLoadBroadcastListClick(); });
    connectGuarded(btnDeleteNumber, &QPushButton::clicked, this,
                   [this] { btnDeleteFromListClick(); });
    connectGuarded(DeleteSelected1, &QAction::triggered, this,
                   [this] { btnDeleteFromListClick(); });
    connectGuarded(btnClearList, &QPushButton::clicked, this, [this] { btnClearListClick(); });
    connectGuarded(DeleteAll1, &QAction::triggered, this, [this] { btnClearListClick(); });
    connectGuarded(CloseButton, &QPushButton::clicked, this, [this] { CloseButtonClick(); });
    connect(lstRecips, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        if (!m_sending)
            PopupMenu1->popup(lstRecips->viewport()->mapToGlobal(at));
    });
}

void TfrmSendFax::FormCreate() {
    readSettings();
    // The service's name from the program settings, not a text to translate.
    setWindowTitle(m_settings.app_title);
    setProperty(kTitleFromSettings, true);
}

void TfrmSendFax::readSettings() {
    m_settings = readFaxSettings();
}

// ---- Showing ---------------------------------------------------------------------

void TfrmSendFax::FormShow() {
    // Each step runs on its own: a step that fails is reported and the later
    // steps still run, so the country list is filled and a resend gets its new
    // identifier whatever went wrong before.
    guarded(this, [this] { applyTranslationOnShow(this); });
    LogoImage->hide();
    guarded(this, [this] { restoreResend(); });
    guarded(this, [this] { showLogoStep(); });
    guarded(this, [this] { loadCountryStep(); });
    guarded(this, [this] { startPageCheck(); });
    guarded(this, [this] { startHistory(); });
}

void TfrmSendFax::restoreResend() {
    // A new job, or a resend whose record is gone: no cover page.
    m_cover = CoverChoice();
    std::optional<FaxRecord> record;
    if (m_resend)
        record = m_store.findByCorrelation(m_correlation);
    if (!record)
        return;

    const ResendPlan plan =
        prepareResend({m_correlation, record->recip, record->subject, record->cptype});
    if (!plan.recipient.isEmpty())
        addRecipient(plan.recipient);
    ToEdit->setText(plan.toText);
    m_imagePath = plan.imagePath;
    SubjectEdit->setText(plan.subject);
    m_cover = plan.cover;
    m_correlation = plan.correlation;
    // Reported last: the resend is prepared with an empty note.
    if (!plan.noteError.isEmpty())
        throw AppError(plan.noteError, "EFOpenError");
}

void TfrmSendFax::showLogoStep() {
    if (m_settings.showLogo != 1)
        return;
    const QString path = ProgramFolder() + QStringLiteral("logo.bmp");
    if (QFileInfo::exists(path)) {
        QImageReader reader(path);
        const QImage logo = reader.read();
        if (logo.isNull())
            throw AppError(TranslatedMessage(Msg::CannotOpenFile)
                               .arg(QDir::toNativeSeparators(path), reader.errorString()));
        LogoImage->setPixmap(QPixmap::fromImage(logo));
        LogoImage->show();
    } else {
        writeProgramSettings({programSetting(settingkey::ShowLogo, QStringLiteral("0"))});
    }
}

void TfrmSendFax::loadCountryStep() {
    // Disabled until the list is read: a list too large to read stays off too.
    CountryCB->clear();
    CountryCB->setEnabled(false);
    const std::optional<QStringList> countries = loadCountryList();
    if (!countries)
        return;
    CountryCB->addItems(*countries);
    CountryCB->setCurrentIndex(countries->isEmpty() ? -1 : 0);
    CountryCB->setEnabled(true);
}

QString TfrmSendFax::selectedCountry() const {
    return CountryCB->currentIndex() < 0 ? QString() : CountryCB->currentText();
}

// ---- Recipients ------------------------------------------------------------------

void TfrmSendFax::addStatusLine(const QString& text) {
    ListBox2->addItem(text);
    ListBox2->setCurrentRow(ListBox2->count() - 1);
    ListBox2->scrollToBottom();
    // Status lines and findings come without a keypress: told aloud.
    announce(*ListBox2, text);
}

void TfrmSendFax::addRecipient(const QString& entry) {
    if (m_recips.addRecipient(entry))
        lstRecips->addItem(entry);
}

void TfrmSendFax::refreshRecipientList() {
    lstRecips->setUpdatesEnabled(false);
    lstRecips->clear();
    lstRecips->addItems(m_recips.entries());
    lstRecips->setUpdatesEnabled(true);
}

void TfrmSendFax::NumberEditChange() {
    AddButton->setEnabled(!NumberEdit->text().isEmpty());
}

void TfrmSendFax::AddButtonClick() {
    const qsizetype before = m_recips.count();
    const AddOutcome outcome = addRecipientFromFields(
        m_recips, selectedCountry(), PrefixEdit->text(), NumberEdit->text(), ToEdit->text());
    if (m_recips.count() > before)
        lstRecips->addItem(m_recips.entries().back());
    // The warning comes up over the number it is about; the boxes empty after it.
    if (outcome == AddOutcome::OnlyNumbers)
        Dialogs::message(this, Dialogs::Icon::Warning, QString(),
                         TranslatedMessage(Msg::OnlyNumbers));
    PrefixEdit->clear();
    NumberEdit->clear();
}

qsizetype TfrmSendFax::loadBroadcastList(const QString& fileName) {
    // Reading and parsing run on a worker thread while the window keeps
    // answering; the list is locked meanwhile and takes the result at the end.
    RecipientList result = m_recips;
    const bool noDups = m_settings.no_check_duplicates;
    bool binary = false;
    setInputsLocked(true);
    const auto unlock = onScopeExit([this] { setInputsLocked(false); });
    runInWorker([&] {
        const QStringList lines = readBroadcastList(fileName);
        binary = looksBinary(lines);
        if (!binary)
            ::addBroadcastLines(result, lines, noDups);
    });
    if (binary)
        throw AppError(TranslatedMessage(Msg::ListNotText).arg(QDir::toNativeSeparators(fileName)));
    m_recips = std::move(result);
    refreshRecipientList();
    return m_recips.count();
}

void TfrmSendFax::btnLoadBroadcastListClick() {
    if (m_sending)
        return;
    const QString fileName = Dialogs::getOpenFileName(
        this, TranslatedMessage(Msg::FileDialogLoadList), QString(),
        fileFilter({{Msg::FilterTextFile, "*.txt"}, {Msg::FilterAllFiles, "*"}}));
    if (fileName.isEmpty())
        return;
    const qsizetype count = loadBroadcastList(fileName);
    Dialogs::message(this, Dialogs::Icon::Information, QString(), broadcastLoadedMessage(count));
}

void TfrmSendFax::btnDeleteFromListClick() {
    const int row = lstRecips->currentRow();
    if (row < 0 || !lstRecips->currentItem() || !lstRecips->currentItem()->isSelected())
        return;
    m_recips.removeAt(row);
    delete lstRecips->takeItem(row);
}

void TfrmSendFax::btnClearListClick() {
    m_recips.clear();
    lstRecips->clear();
}

// ---- Other buttons ---------------------------------------------------------------

void TfrmSendFax::AddressButtonClick() {
    TfrmABook book(this);
    book.exec();
    if (!book.okPressed() || book.recipTo().isEmpty())
        return;
    const RecipientEntry entry(book.recipTo());
    addRecipient(entry.text());
    ToEdit->setText(entry.namePart());
    m_numberstr = entry.rawNumberPart();
}

void TfrmSendFax::SettingsButtonClick() {
    {
        TfrmSettings settings(this);
        settings.exec();
    }
    readSettings();
}

void TfrmSendFax::CoverPageBtnClick() {
    if (!m_coverWindow) {
        m_coverWindow = new TFrmCVPage(this);
        m_coverWindow->showKind(m_cover.kind);
    }
    m_cover = m_coverWindow->edit(m_cover);
}

void TfrmSendFax::SpeedButton1Click() {
    Dialogs::openWithShell(m_imagePath);
}

void TfrmSendFax::LogoImageClick() {
    if (!m_settings.homeURL.isEmpty())
        Dialogs::openWebAddress(m_settings.homeURL);
}

void TfrmSendFax::CloseButtonClick() {
    if (!m_sending)
        done(QDialog::Rejected);
}

void TfrmSendFax::reject() {
    // Escape and the title bar close like Close, but never during a send.
    if (!m_sending)
        QDialog::reject();
}

void TfrmSendFax::closeEvent(QCloseEvent* event) {
    if (m_sending) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

bool TfrmSendFax::eventFilter(QObject* watched, QEvent* event) {
    if (watched == lstRecips->viewport() && event->type() == QEvent::ToolTip)
        return showHistoryToolTip(*static_cast<QHelpEvent*>(event));
    if (watched == LogoImage && event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        guarded(this, [this] { LogoImageClick(); });
        return true;
    }
    return QDialog::eventFilter(watched, event);
}
