#pragma once
// The "Text on Cover Page" window: a note box the selection window fills with
// the current note and reads back when the window closes; the cabinet shows a
// stored note in it. Each opener makes one for one use.

#include <QDialog>

class QPlainTextEdit;

class TTextOnCVFrm : public QDialog {
    Q_OBJECT
public:
    explicit TTextOnCVFrm(QWidget* parent = nullptr);

    // The note's hard lines (word wrap on screen does not split them); an empty
    // box has no lines.
    QStringList noteLines() const;
    void setNoteLines(const QStringList& lines);

public slots:
    void OKBtnClick();

protected:
    void showEvent(QShowEvent* event) override;

private:
    // The note box (the form's table in text_cv.cpp makes every control; tests
    // find them by object name).
    QPlainTextEdit* cvTextMemo;
};
