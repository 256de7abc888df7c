#include "text_cv.h"

#include "translateforms.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBlock>

namespace {
constexpr int kClientWidth = 420;
constexpr int kClientHeight = 338;
constexpr int kMargin = 18;
constexpr int kTopBand = 33;
constexpr int kBottomBand = 41;
} // namespace

TTextOnCVFrm::TTextOnCVFrm(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint | Qt::WindowSystemMenuHint) {
    setObjectName(QStringLiteral("TextOnCVFrm"));
    setWindowTitle(QStringLiteral("Text on Cover Page"));
    setFixedSize(kClientWidth, kClientHeight);

    lblCoverPageNotes = new QLabel(QStringLiteral("Cover Page Notes"), this);
    lblCoverPageNotes->setObjectName(QStringLiteral("lblCoverPageNotes"));
    lblCoverPageNotes->setGeometry(kMargin, 0, kClientWidth - 2 * kMargin, kTopBand);
    lblCoverPageNotes->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);

    cvTextMemo = new QPlainTextEdit(this);
    cvTextMemo->setObjectName(QStringLiteral("cvTextMemo"));
    cvTextMemo->setGeometry(kMargin, kTopBand, kClientWidth - 2 * kMargin,
                            kClientHeight - kTopBand - kBottomBand);
    cvTextMemo->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    cvTextMemo->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    cvTextMemo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    cvTextMemo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    cvTextMemo->setTabChangesFocus(true);

    OKBtn = new QPushButton(QStringLiteral("OK"), this);
    OKBtn->setObjectName(QStringLiteral("OKBtn"));
    const QSize buttonSize(75, 25);
    OKBtn->setGeometry((kClientWidth - buttonSize.width()) / 2,
                       kClientHeight - kBottomBand + (kBottomBand - buttonSize.height()) / 2,
                       buttonSize.width(), buttonSize.height());
    OKBtn->setDefault(true);
    connect(OKBtn, &QPushButton::clicked, this, &TTextOnCVFrm::OKBtnClick);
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

void TTextOnCVFrm::showEvent(QShowEvent* event) {
    applyTranslationOnShow(this);
    QDialog::showEvent(event);
}
