/*
 * Modal editor for the note on a cover page. The opener passes lines in with setNoteLines, runs
 * the window and reads them back with noteLines; OK merely closes it, so the text lives in the
 * memo until the window is destroyed. One list entry corresponds to one text block.
 */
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

const form::Window& TTextOnCVFrm::formTable() {
    return kForm;
}

TTextOnCVFrm::TTextOnCVFrm(QWidget* parent) : FormDialog(parent, {}, Placement::ScreenCentre) {
    form::buildForm(*this, kForm);
    setWindowTitle(QStringLiteral("Text on Cover Page"));
    using form::formControl;
    m_ui = Controls{
        .lblCoverPageNotes = formControl<QLabel>(*this, "lblCoverPageNotes"),
        .cvTextMemo = formControl<QPlainTextEdit>(*this, "cvTextMemo"),
        .OKBtn = formControl<QPushButton>(*this, "OKBtn"),
    };
    m_ui.lblCoverPageNotes->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_ui.cvTextMemo->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    // Breaks even a word longer than the box, since there is no scroll bar to reach text past the
    // edge.
    m_ui.cvTextMemo->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    m_ui.cvTextMemo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_ui.cvTextMemo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Tab moves on to OK instead of entering a tab character into the note.
    m_ui.cvTextMemo->setTabChangesFocus(true);
    m_ui.OKBtn->setDefault(true);
    connect(m_ui.OKBtn, &QPushButton::clicked, this, &TTextOnCVFrm::OKBtnClick);
}

QStringList TTextOnCVFrm::noteLines() const {
    QStringList lines;
    const QTextDocument* document = m_ui.cvTextMemo->document();
    // An empty document still has one block, so without this test an empty box would give one
    // empty line.
    if (document->isEmpty())
        return lines;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next())
        lines.append(block.text());
    return lines;
}

void TTextOnCVFrm::setNoteLines(const QStringList& lines) {
    // Blank lines survive the round trip: "a", "", "b" becomes three blocks. A list holding just
    // one empty string comes back as no lines.
    m_ui.cvTextMemo->setPlainText(lines.join(QLatin1Char('\n')));
}

void TTextOnCVFrm::OKBtnClick() {
    accept();
}
