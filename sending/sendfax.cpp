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

// The shortcut named in this text is set separately in buildControls, so a change of key has to be
// made in both places.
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

// The object names in both tables tie the layout to the code: buildControls looks the controls up
// by the same strings, so a renamed control has to be renamed there and in kTabOrder as well.
constexpr form::Window kForm{"frmSendFax", {455, 331}, form::kFixedDialog, kControls, kTabOrder,
                             "Tahoma",     11};

// A text file read as lines holds U+0000 only when it was not text.
bool looksBinary(const QStringList& lines) {
    // The search ends at the first line that holds U+0000, so a large binary file is usually
    // recognised early.
    for (const QString& line : lines)
        if (line.contains(QChar(u'\0')))
            return true;
    // An empty file ends here too and counts as text; loading it adds nothing and is no error.
    return false;
}

} // namespace

// The reference stays valid for the whole run, because the form and its tables are compile-time
// constants with static storage.
const form::Window& TfrmSendFax::formTable() {
    return kForm;
}

// ---- Creation --------------------------------------------------------------------

TfrmSendFax::TfrmSendFax(FaxStore& store, const SendFaxRequest& request, QWidget* parent)
    : FormDialog(parent, {}, Placement::ScreenCentre), m_store(store),
      m_imagePath(request.imagePath), m_correlation(request.correlation), m_resend(request.resend),
      m_port(request.port), m_checkPagesOnShow(request.checkPagesOnShow) {
    // The order matters: the pointers in m_ui are null until buildControls has filled them, and
    // connectControls dereferences them. FormCreate comes last and runs guarded, so settings that
    // cannot be read are reported and the dialog is still constructed.
    buildControls();
    connectControls();
    guarded(this, [this] { FormCreate(); });
}

// Defined here and not in the header, because the header only forward-declares RecipientHistory
// and the unique_ptr that holds it needs the complete type to destroy it.
TfrmSendFax::~TfrmSendFax() = default;

void TfrmSendFax::buildControls() {
    // Has to come first: the look-ups by name below find only objects that exist already.
    form::buildForm(*this, kForm);
    // The recipient list's context menu.
    auto* menu = new QMenu(this);
    // The menu is a child of the dialog and its actions are children of the menu, so Qt frees them
    // with the window. Their object names let formControl find them below in the same way as the
    // controls.
    menu->setObjectName(QStringLiteral("PopupMenu1"));
    menu->addAction(QStringLiteral("Load List"))->setObjectName(QStringLiteral("LoadList1"));
    menu->addSeparator()->setObjectName(QStringLiteral("N1"));
    menu->addAction(QStringLiteral("Delete Selected"))
        ->setObjectName(QStringLiteral("DeleteSelected1"));
    menu->addAction(QStringLiteral("Delete All"))->setObjectName(QStringLiteral("DeleteAll1"));

    using form::formControl;
    // Designated initialisers have to follow the order of the fields in Controls, and a field left
    // out would silently be a null pointer. A new control therefore needs its line here at the
    // matching place.
    m_ui = Controls{
        .ToEdit = formControl<QLineEdit>(*this, "ToEdit"),
        .cbSave = formControl<QCheckBox>(*this, "cbSave"),
        .AddressButton = formControl<QPushButton>(*this, "AddressButton"),
        .SubjectEdit = formControl<QLineEdit>(*this, "SubjectEdit"),
        .CountryCB = formControl<QComboBox>(*this, "CountryCB"),
        .PrefixEdit = formControl<QLineEdit>(*this, "PrefixEdit"),
        .NumberEdit = formControl<QLineEdit>(*this, "NumberEdit"),
        .AddButton = formControl<QPushButton>(*this, "AddButton"),
        .lstRecips = formControl<QListWidget>(*this, "lstRecips"),
        .lblHistory = formControl<QLabel>(*this, "lblHistory"),
        .btnLoadBroadcastList = formControl<QPushButton>(*this, "btnLoadBroadcastList"),
        .btnDeleteNumber = formControl<QPushButton>(*this, "btnDeleteNumber"),
        .btnClearList = formControl<QPushButton>(*this, "btnClearList"),
        .ListBox2 = formControl<QListWidget>(*this, "ListBox2"),
        .UploadProgress = formControl<QProgressBar>(*this, "UploadProgress"),
        .LogoImage = formControl<QLabel>(*this, "LogoImage"),
        .CoverPageBtn = formControl<QPushButton>(*this, "CoverPageBtn"),
        .SettingsButton = formControl<QPushButton>(*this, "SettingsButton"),
        .SpeedButton1 = formControl<QToolButton>(*this, "SpeedButton1"),
        .PagesButton = formControl<QToolButton>(*this, "PagesButton"),
        .SendButton = formControl<QPushButton>(*this, "SendButton"),
        .CloseButton = formControl<QPushButton>(*this, "CloseButton"),
        .PopupMenu1 = menu,
        .LoadList1 = formControl<QAction>(*this, "LoadList1"),
        .DeleteSelected1 = formControl<QAction>(*this, "DeleteSelected1"),
        .DeleteAll1 = formControl<QAction>(*this, "DeleteAll1"),
    };

    // Image1, Label7 and the bevels are set up once and not needed again, so they are looked up on
    // the spot and have no field in Controls.
    formControl<QLabel>(*this, "Image1")->setPixmap(sideArtwork());
    auto* dash = formControl<QLabel>(*this, "Label7");
    // Starts from the dialog's own font, so the dash keeps the family and differs in weight and
    // size.
    QFont bold = font();
    bold.setBold(true);
    bold.setPixelSize(13);
    dash->setFont(bold);
    // Bevels sit behind the buttons they frame.
    formControl<QFrame>(*this, "Bevel1")->lower();
    formControl<QFrame>(*this, "Bevel2")->lower();

    // Like every field of the dialog, the country list takes the focus by Tab
    // and click, not by the mouse wheel.
    m_ui.CountryCB->setFocusPolicy(Qt::StrongFocus);
    // The number field starts empty; NumberEditChange switches the button on when text arrives.
    m_ui.AddButton->setEnabled(false);
    // Lets the view measure one row instead of every row, which counts when a long broadcast list
    // is loaded.
    m_ui.lstRecips->setUniformItemSizes(true);
    m_ui.lstRecips->setSelectionMode(QAbstractItemView::SingleSelection);
    // With this policy the list emits customContextMenuRequested, the signal connectControls uses
    // to open the menu.
    m_ui.lstRecips->setContextMenuPolicy(Qt::CustomContextMenu);
    // The status list is output: it takes no focus and is absent from kTabOrder.
    m_ui.ListBox2->setFocusPolicy(Qt::NoFocus);
    QPalette face = m_ui.ListBox2->palette();
    // The background takes the button colour, so the list looks like part of the window and not
    // like a field to fill in.
    face.setColor(QPalette::Base, face.color(QPalette::Button));
    m_ui.ListBox2->setPalette(face);
    m_ui.UploadProgress->setTextVisible(false);
    // The bar draws no text, but the format still determines what QProgressBar::text() returns.
    m_ui.UploadProgress->setFormat(TranslatedMessage(Msg::UploadPageOfPages));
    m_ui.UploadProgress->setAccessibleName(QStringLiteral("Upload progress"));
    m_ui.UploadProgress->hide();
    // The picture is stretched to the label's 132 by 47 pixels without keeping its proportions; a
    // 264 by 94 logo is halved exactly, a square one is widened.
    m_ui.LogoImage->setScaledContents(true);
    m_ui.LogoImage->setCursor(Qt::PointingHandCursor);
    m_ui.LogoImage->setPixmap(defaultLogo());
    // A QLabel has no clicked signal, so eventFilter turns a mouse release on the logo into a
    // click.
    m_ui.LogoImage->installEventFilter(this);
    m_ui.SpeedButton1->setIcon(QIcon(previewGlyph()));
    m_ui.PagesButton->setIcon(QIcon(pagesGlyph()));
    m_ui.PagesButton->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_P));
    m_ui.SendButton->setDefault(true);

    setUpHistory();
}

void TfrmSendFax::connectControls() {
    connectGuarded(m_ui.SendButton, &QPushButton::clicked, this, [this] { SendButtonClick(); });
    connectGuarded(m_ui.AddButton, &QPushButton::clicked, this, [this] { AddButtonClick(); });
    connectGuarded(m_ui.NumberEdit, &QLineEdit::textChanged, this, [this] { NumberEditChange(); });
    connectGuarded(m_ui.AddressButton, &QPushButton::clicked, this,
                   [this] { AddressButtonClick(); });
    connectGuarded(m_ui.SettingsButton, &QPushButton::clicked, this,
                   [this] { SettingsButtonClick(); });
    connectGuarded(m_ui.CoverPageBtn, &QPushButton::clicked, this, [this] { CoverPageBtnClick(); });
    connectGuarded(m_ui.SpeedButton1, &QToolButton::clicked, this, [this] { SpeedButton1Click(); });
    connectGuarded(m_ui.PagesButton, &QToolButton::clicked, this, [this] { PagesButtonClick(); });
    connectGuarded(m_ui.btnLoadBroadcastList, &QPushButton::clicked, this,
                   [this] { btnLoadBroadcastListClick(); });
    // The menu's three actions share the handlers of the three list buttons, so both ways follow
    // the same rules.
    connectGuarded(m_ui.LoadList1, &QAction::triggered, this,
                   [this] { btnLoadBroadcastListClick(); });
    connectGuarded(m_ui.btnDeleteNumber, &QPushButton::clicked, this,
                   [this] { btnDeleteFromListClick(); });
    connectGuarded(m_ui.DeleteSelected1, &QAction::triggered, this,
                   [this] { btnDeleteFromListClick(); });
    connectGuarded(m_ui.btnClearList, &QPushButton::clicked, this, [this] { btnClearListClick(); });
    connectGuarded(m_ui.DeleteAll1, &QAction::triggered, this, [this] { btnClearListClick(); });
    connectGuarded(m_ui.CloseButton, &QPushButton::clicked, this, [this] { CloseButtonClick(); });
    connect(m_ui.lstRecips, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        // The menu's actions change m_recips, so it stays shut while an exchange or a list load
        // runs. The position arrives in the coordinates of the list's viewport, hence the mapping
        // through the viewport and not through the list.
        if (!m_sending)
            m_ui.PopupMenu1->popup(m_ui.lstRecips->viewport()->mapToGlobal(at));
    });
}

void TfrmSendFax::FormCreate() {
    // Has to precede the title, which is taken from m_settings.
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
    // Hidden before the steps run, so the logo stays away if showLogoStep fails or finds nothing
    // to show.
    m_ui.LogoImage->hide();
    // Runs before the page check because a resend replaces m_imagePath, and the check has to look
    // at the image that will be sent.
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
    // At this point m_correlation is still the stored fax's identifier. The plan's identifier
    // replaces it further down, so the look-up cannot move below that assignment.
    if (m_resend)
        record = m_store.findByCorrelation(m_correlation);
    // Leaving here keeps the image path and the identifier that came with the request, and the
    // fields stay as they are.
    if (!record)
        return;

    // The whole plan is made before the dialog takes anything from it. If this call throws, the
    // recipients, fields, image path and identifier are unchanged, and only the cover page has
    // been reset.
    const ResendPlan plan =
        prepareResend({m_correlation, record->recip, record->subject, record->cptype});
    if (!plan.recipient.isEmpty())
        addRecipient(plan.recipient);
    m_ui.ToEdit->setText(plan.toText);
    m_imagePath = plan.imagePath;
    m_ui.SubjectEdit->setText(plan.subject);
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
        // The file is read through QImageReader because its error string supplies the cause for
        // the message below.
        QImageReader reader(path);
        const QImage logo = reader.read();
        // A logo that exists but cannot be decoded is reported and the setting stays on, so the
        // error returns the next time the dialog is shown with it. A missing file takes the other
        // branch and is not reported.
        if (logo.isNull())
            throw AppError(TranslatedMessage(Msg::CannotOpenFile)
                               .arg(QDir::toNativeSeparators(path), reader.errorString()));
        m_ui.LogoImage->setPixmap(QPixmap::fromImage(logo));
        m_ui.LogoImage->show();
    } else {
        // Switches the logo off in the settings file, so a later read of the settings no longer
        // asks for it. m_settings itself keeps its old value until readSettings runs again.
        writeProgramSettings({programSetting(settingkey::ShowLogo, QStringLiteral("0"))});
    }
}

void TfrmSendFax::loadCountryStep() {
    // Disabled until the list is read: a list too large to read stays off too.
    m_ui.CountryCB->clear();
    m_ui.CountryCB->setEnabled(false);
    const std::optional<QStringList> countries = loadCountryList();
    // No value and an empty list differ: without a value the box stays disabled, while an empty
    // list leaves it enabled with nothing selected.
    if (!countries)
        return;
    m_ui.CountryCB->addItems(*countries);
    m_ui.CountryCB->setCurrentIndex(countries->isEmpty() ? -1 : 0);
    m_ui.CountryCB->setEnabled(true);
}

QString TfrmSendFax::selectedCountry() const {
    // Index -1 means no selection, as after a list that was empty or not loaded, and gives an
    // empty string.
    return m_ui.CountryCB->currentIndex() < 0 ? QString() : m_ui.CountryCB->currentText();
}

// ---- Recipients ------------------------------------------------------------------

void TfrmSendFax::addStatusLine(const QString& text) {
    m_ui.ListBox2->addItem(text);
    // The new line is the last row: with three lines in the list, row 2 is selected.
    m_ui.ListBox2->setCurrentRow(m_ui.ListBox2->count() - 1);
    m_ui.ListBox2->scrollToBottom();
    // Status lines and findings come without a keypress: told aloud.
    announce(*m_ui.ListBox2, text);
}

void TfrmSendFax::addRecipient(const QString& entry) {
    // m_recips decides whether the entry is new, and the widget gets a row only when it was
    // accepted. Row n of the list therefore has to match entry n of m_recips;
    // btnDeleteFromListClick relies on that.
    if (m_recips.addRecipient(entry))
        m_ui.lstRecips->addItem(entry);
}

void TfrmSendFax::refreshRecipientList() {
    // Painting is off while the rows are replaced, so the list does not flicker through an empty
    // state.
    m_ui.lstRecips->setUpdatesEnabled(false);
    m_ui.lstRecips->clear();
    m_ui.lstRecips->addItems(m_recips.entries());
    m_ui.lstRecips->setUpdatesEnabled(true);
}

void TfrmSendFax::NumberEditChange() {
    // Any text enables the button, even a single space; whether it is a usable number is decided
    // when it is added.
    m_ui.AddButton->setEnabled(!m_ui.NumberEdit->text().isEmpty());
}

void TfrmSendFax::AddButtonClick() {
    // The count, not the outcome, tells whether a row is due: if it goes from 2 to 3, the last
    // entry is new and is shown. A duplicate that was refused leaves the count alone and adds no
    // row.
    const qsizetype before = m_recips.count();
    const AddOutcome outcome =
        addRecipientFromFields(m_recips, selectedCountry(), m_ui.PrefixEdit->text(),
                               m_ui.NumberEdit->text(), m_ui.ToEdit->text());
    if (m_recips.count() > before)
        m_ui.lstRecips->addItem(m_recips.entries().back());
    // The warning comes up over the number it is about; the boxes empty after it.
    if (outcome == AddOutcome::OnlyNumbers)
        Dialogs::message(this, Dialogs::Icon::Warning, QString(),
                         TranslatedMessage(Msg::OnlyNumbers));
    m_ui.PrefixEdit->clear();
    // Clearing the field fires textChanged, so NumberEditChange disables the Add button again. The
    // name in ToEdit stays.
    m_ui.NumberEdit->clear();
}

qsizetype TfrmSendFax::loadBroadcastList(const QString& fileName) {
    // Reading and parsing run on a worker thread while the window keeps
    // answering; the list is locked meanwhile and takes the result at the end.
    RecipientList result = m_recips;
    // Copied before the worker starts, so the worker uses local variables and does not reach into
    // the dialog.
    const bool noDups = m_settings.no_check_duplicates;
    bool binary = false;
    setInputsLocked(true);
    // Unlocks on every way out, including an exception from the worker and the throw for a binary
    // file.
    const auto unlock = onScopeExit([this] { setInputsLocked(false); });
    // Capturing by reference works because runInWorker returns after the work has ended; the
    // locals outlive it, and binary and result can be read straight afterwards.
    runInWorker([&] {
        const QStringList lines = readBroadcastList(fileName);
        binary = looksBinary(lines);
        if (!binary)
            ::addBroadcastLines(result, lines, noDups);
    });
    // Thrown before m_recips is assigned, so a file that is not text leaves the recipients as they
    // were.
    if (binary)
        throw AppError(TranslatedMessage(Msg::ListNotText).arg(QDir::toNativeSeparators(fileName)));
    m_recips = std::move(result);
    refreshRecipientList();
    return m_recips.count();
}

void TfrmSendFax::btnLoadBroadcastListClick() {
    // The menu action arrives here as well as the button, so the check does not depend on the
    // button being disabled.
    if (m_sending)
        return;
    const QString fileName = Dialogs::getOpenFileName(
        this, TranslatedMessage(Msg::FileDialogLoadList), QString(),
        fileFilter({{Msg::FilterTextFile, "*.txt"}, {Msg::FilterAllFiles, "*"}}));
    if (fileName.isEmpty())
        return;
    // This is the size of the whole list, not the number added: 3 entries that gain 5 from the
    // file are reported as 8.
    const qsizetype count = loadBroadcastList(fileName);
    Dialogs::message(this, Dialogs::Icon::Information, QString(), broadcastLoadedMessage(count));
}

void TfrmSendFax::btnDeleteFromListClick() {
    const int row = m_ui.lstRecips->currentRow();
    // Qt can keep a current row that is not highlighted, for instance after the list merely
    // received the focus. Asking for the selection too prevents deleting an entry the user did not
    // pick.
    if (row < 0 || !m_ui.lstRecips->currentItem() || !m_ui.lstRecips->currentItem()->isSelected())
        return;
    m_recips.removeAt(row);
    // takeItem removes the row and hands its ownership to the caller, so the item has to be
    // deleted here.
    delete m_ui.lstRecips->takeItem(row);
}

void TfrmSendFax::btnClearListClick() {
    // Model and widget are emptied together to keep their rows in step.
    m_recips.clear();
    m_ui.lstRecips->clear();
}

// ---- Other buttons ---------------------------------------------------------------

void TfrmSendFax::AddressButtonClick() {
    TfrmABook book(this);
    book.exec();
    if (!book.okPressed() || book.recipTo().isEmpty())
        return;
    const RecipientEntry entry(book.recipTo());
    // An entry the list already holds is not added twice, but the name field and m_numberstr still
    // take its values.
    addRecipient(entry.text());
    m_ui.ToEdit->setText(entry.namePart());
    m_numberstr = entry.rawNumberPart();
}

void TfrmSendFax::SettingsButtonClick() {
    {
        // The inner block destroys the settings window before the files are read again. The result
        // of exec is not consulted, so the settings are reread however the window was closed.
        TfrmSettings settings(this);
        settings.exec();
    }
    readSettings();
}

void TfrmSendFax::CoverPageBtnClick() {
    // The window is made once with the dialog as parent, which frees it. showKind runs on that
    // first occasion only; later clicks find the window as it was left.
    if (!m_coverWindow) {
        m_coverWindow = new TFrmCVPage(this);
        m_coverWindow->showKind(m_cover.kind);
    }
    m_cover = m_coverWindow->edit(m_cover);
}

void TfrmSendFax::SpeedButton1Click() {
    // Uses the path as it stands at the click, which for a resend is the copied image.
    Dialogs::openWithShell(m_imagePath);
}

void TfrmSendFax::LogoImageClick() {
    if (!m_settings.homeURL.isEmpty())
        Dialogs::openWebAddress(m_settings.homeURL);
}

void TfrmSendFax::CloseButtonClick() {
    // done() does not pass through the reject() override, so this handler needs its own check.
    if (!m_sending)
        done(QDialog::Rejected);
}

void TfrmSendFax::reject() {
    // Escape and the title bar close like Close, but never during a send.
    if (!m_sending)
        QDialog::reject();
}

void TfrmSendFax::closeEvent(QCloseEvent* event) {
    // A running exchange or list load waits in a nested event loop inside one of this dialog's own
    // methods, so the window has to stay until that call returns.
    if (m_sending) {
        event->ignore();
        return;
    }
    // QDialog answers a close by calling reject(), so the title bar ends in the same override as
    // Escape.
    QDialog::closeEvent(event);
}

bool TfrmSendFax::eventFilter(QObject* watched, QEvent* event) {
    // Mouse and tooltip events over the rows go to the list's viewport, not to the list itself, so
    // the comparison is with the viewport.
    if (watched == m_ui.lstRecips->viewport() && event->type() == QEvent::ToolTip)
        return showHistoryToolTip(*static_cast<QHelpEvent*>(event));
    if (watched == m_ui.LogoImage && event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        // This call does not come through connectGuarded, so it is guarded here; an exception must
        // not escape into Qt's event delivery.
        guarded(this, [this] { LogoImageClick(); });
        return true;
    }
    return QDialog::eventFilter(watched, event);
}
