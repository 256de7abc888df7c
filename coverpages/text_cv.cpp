#include "text_cv.h"

#include "formbuilder.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBlock>

namespace {

using form::Kind;

// A band for the caption, the note box, and a band for OK centred below it.
constexpr form::Control kControls[] = {
    {Kind::Label, "lblCoverPageNotes", {18, 0, 384, 33}, "Cover Page Notes", {}, "cvTextMemo"},
    {Kind::Memo, "cvTextMemo", {18, 33, 384, 264}},
    {Kind::Button, "OKBtn", {172, 305, 75, 25}, "OK"},
};

constexpr form::Window kForm{"TextOnCVFrm", {420, 338}, form::kFixedDialog, kControls, {}};

} // namespace

TTextOnCVFrm::TTextOnCVFrm(QWidget* parent) : FormDialog(parent, {}, Placement::ScreenCentre) {
    form::buildForm(*this, kForm);
    setWindowTitle(QStringLiteral("Text on Cover Page"));
    form::formControl<QLabel>(*this, "lblCoverPageNotes")
        ->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    cvTextMemo = form::formControl<QPlainTextEdit>(*this, "cvTextMemo");
    cvTextMemo->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    cvTextMemo->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    cvTextMemo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    cvTextMemo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    cvTextMemo->setTabChangesFocus(true);
    auto* ok = form::formControl<QPushButton>(*this, "OKBtn");
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &TTextOnCVFrm::OKBtnClick);
}

QStringList TTextOnCVFrm::noteLines() const {
    QStringList lines;
    const QTextDocument* document = cvTextMemo->document();
    if (document->isEmpty())
        return lines;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next())
        lines.append(block.text());
    return lines;
}

void TTextOnCVFrm::setNoteLines(const QStringList& lines) {
    cvTextMemo->setPlainText(lines.join(QLatin1Char('\n')));
}

void TTextOnCVFrm::OKBtnClick() {
    accept();
}
