#pragma once
// The "Text on Cover Page" window: a note box the selection window fills with
// the current note and reads back when the window closes.

#include <QDialog>

class QLabel;
class QPlainTextEdit;
class QPushButton;

class TTextOnCVFrm : public QDialog {
    Q_OBJECT
public:
    explicit TTextOnCVFrm(QWidget* parent = nullptr);

    // The note's hard lines (word wrap on screen does not split them); an empty
    // box has no lines.
    QStringList noteLines() const;
    void setNoteLines(const QStringList& lines);

    QPlainTextEdit* cvTextMemo;
    QLabel* lblCoverPageNotes;
    QPushButton* OKBtn;

public slots:
    void OKBtnClick();

protected:
    void showEvent(QShowEvent* event) override;
};

// The one note window of the process (null before creation), see cvpage.h.
extern TTextOnCVFrm* TextOnCVFrm;
