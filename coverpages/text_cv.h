#pragma once
// The "Text on Cover Page" window: a note box the selection window fills with
// the current note and reads back when the window closes; the cabinet shows a
// stored note in it. Each opener makes one for one use.

#include "formdialog.h"

class QPlainTextEdit;

class TTextOnCVFrm : public FormDialog {
    Q_OBJECT
public:
    explicit TTextOnCVFrm(QWidget* parent = nullptr);

    // The note's hard lines (word wrap on screen does not split them); an empty
    // box has no lines.
    QStringList noteLines() const;
    void setNoteLines(const QStringList& lines);

public slots:
    void OKBtnClick();

private:
    // The note box (the form's table in text_cv.cpp makes every control; tests
    // find them by object name).
    QPlainTextEdit* cvTextMemo;
};
