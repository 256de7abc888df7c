/*
 * Modal window in which the user picks a cover page kind and edits its note. The radio group's
 * index doubles as the kind, so a change of selection flows through CoverPageRGClick to the note
 * button and the preview. The result gathers in m_choice: edit() fills it, the note button
 * replaces its note, OK sets its kind, and edit() returns it once the window closes.
 */
#include "cvpage.h"

#include "coverrender.h"
#include "dialogs.h"
#include "formbuilder.h"
#include "inilang.h"
#include "logging.h"
#include "radiogroup.h"
#include "roots.h"
#include "text_cv.h"

#include <QDir>
#include <QGroupBox>
#include <QImageReader>
#include <QLabel>
#include <QPainter>
#include <QPushButton>

namespace {

using form::Kind;

// The constructor finds the controls by these names, so a renamed entry needs the same change
// there.
constexpr form::Control kControls[] = {
    {Kind::RadioGroup, "CoverPageRG", {8, 6, 164, 118}, " Cover Page "},
    {Kind::GroupBox, "gbPreview", {180, 6, 176, 186}, " Preview "},
    form::Control{Kind::Picture, "ImagePreview", {7, 19, 162, 160}}.in("gbPreview"),
    {Kind::Button, "TextOnCVBtn", {8, 132, 164, 27}, "Text On Coverpage"},
    {Kind::Button, "btnOK", {8, 165, 164, 27}, "OK"},
};

constexpr form::Window kForm{"FrmCVPage", {364, 198}, form::kFixedDialog, kControls, {}};

} // namespace

const form::Window& TFrmCVPage::formTable() {
    return kForm;
}

TFrmCVPage::TFrmCVPage(QWidget* parent) : FormDialog(parent, {}, Placement::ScreenCentre) {
    form::buildForm(*this, kForm);
    setWindowTitle(QStringLiteral("Cover Page Selection"));
    using form::formControl;
    m_ui = Controls{
        .CoverPageRG = formControl<RadioGroup>(*this, "CoverPageRG"),
        .gbPreview = formControl<QGroupBox>(*this, "gbPreview"),
        .ImagePreview = formControl<QLabel>(*this, "ImagePreview"),
        .TextOnCVBtn = formControl<QPushButton>(*this, "TextOnCVBtn"),
        .btnOK = formControl<QPushButton>(*this, "btnOK"),
    };
    // The order is fixed: the index is stored as CoverChoice::kind and picks the template, so 0
    // must stay "Do not send", 1 General, 2 Urgent and 3 Confidential.
    m_ui.CoverPageRG->setItems({QStringLiteral("Do not send"), QStringLiteral("General"),
                                QStringLiteral("Urgent !"), QStringLiteral("Confidential !")});
    m_ui.CoverPageRG->setItemIndex(0);
    m_ui.ImagePreview->setScaledContents(true);
    m_ui.ImagePreview->setPixmap(crossedPicture());
    m_ui.TextOnCVBtn->setEnabled(false);
    m_ui.btnOK->setDefault(true);

    // Connected after the first selection is set, so building the window reads no picture file and
    // cannot raise an error box. The crossed picture and the disabled note button above stand in
    // for the handler's work.
    connect(m_ui.CoverPageRG, &RadioGroup::itemIndexChanged, this, &TFrmCVPage::CoverPageRGClick);
    connect(m_ui.btnOK, &QPushButton::clicked, this, &TFrmCVPage::btnOKClick);
    connect(m_ui.TextOnCVBtn, &QPushButton::clicked, this, &TFrmCVPage::TextOnCVBtnClick);
}

void TFrmCVPage::showKind(int kind) {
    m_ui.CoverPageRG->setItemIndex(kind);
}

// The size need not match the preview, because the label scales its contents. Needs a running GUI
// application, as any QPixmap does.
QPixmap TFrmCVPage::crossedPicture() {
    QPixmap pixmap(171, 136);
    pixmap.fill(QColor(0xc0, 0xc0, 0xc0));
    QPainter painter(&pixmap);
    painter.setPen(QPen(Qt::black, 2));
    painter.drawLine(0, 0, pixmap.width() - 1, pixmap.height() - 1);
    painter.drawLine(0, pixmap.height() - 1, pixmap.width() - 1, 0);
    return pixmap;
}

QString TFrmCVPage::previewPath(int index) {
    // The test must come first: coverTemplatePath falls back to the General template for an
    // unknown kind, so index 0 would otherwise preview a page that is not sent.
    if (isCoverKind(index))
        return coverTemplatePath(index);
    return ProgramFolder() + QStringLiteral("dib/donot.bmp");
}

void TFrmCVPage::CoverPageRGClick() {
    const int index = m_ui.CoverPageRG->itemIndex();
    // The note button follows the selection even when the picture cannot be
    // shown: a cover page of kinds 1 to 3 can always carry a note.
    m_ui.TextOnCVBtn->setEnabled(isCoverKind(index));

    const QString path = previewPath(index);
    QImageReader reader(path);
    const QImage picture = reader.read();
    // On failure the preview keeps its previous picture, while the selection stays on the new kind
    // and can still be confirmed.
    if (picture.isNull()) {
        qCWarning(lcCover) << "Cannot load preview" << path << reader.errorString();
        Dialogs::showError(this, TranslatedMessage(Msg::CannotOpenFile)
                                     .arg(QDir::toNativeSeparators(path), reader.errorString()));
        return;
    }
    // Stretched into the preview; smoothing keeps the thin lines of a one-bit
    // page visible at this size.
    m_ui.ImagePreview->setPixmap(QPixmap::fromImage(
        picture.convertToFormat(QImage::Format_RGB32)
            .scaled(m_ui.ImagePreview->size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation)));
}

CoverChoice TFrmCVPage::edit(const CoverChoice& choice) {
    m_choice = choice;
    // The result of exec() is not needed: the handlers have already put into m_choice whatever is
    // to be kept.
    exec();
    return m_choice;
}

void TFrmCVPage::btnOKClick() {
    // The shown selection becomes the kind only here, so closing the window another way returns
    // the kind edit() was given.
    m_choice.kind = m_ui.CoverPageRG->itemIndex();
    accept();
}

void TFrmCVPage::TextOnCVBtnClick() {
    TTextOnCVFrm editor(this);
    editor.setNoteLines(m_choice.note);
    editor.exec();
    // However the editor was closed, its lines become the note.
    m_choice.note = editor.noteLines();
}
