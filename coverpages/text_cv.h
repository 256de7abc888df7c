#pragma once
// The "Text on Cover Page" window: a note box the selection window fills with
// the current note and reads back when the window closes; the cabinet shows a
// stored note in it. Each opener makes one for one use.

#include "formdialog.h"

namespace form {
struct Window;
}

class QLabel;
class QPlainTextEdit;
class QPushButton;

class TTextOnCVFrm : public FormDialog {
    Q_OBJECT
public:
    explicit TTextOnCVFrm(QWidget* parent = nullptr);

    // The controls, found once by the object names of the form's table in
    // text_cv.cpp; tests reach them here too.
    struct Controls {
        QLabel* lblCoverPageNotes;
        QPlainTextEdit* cvTextMemo;
        QPushButton* OKBtn;
    };
    const Controls& controls() const { return m_ui; }
    // The form's table the window is built from (its controls, places and tab order).
    static const form::Window& formTable();

    // The note's hard lines (word wrap on screen does not split them); an empty
    // box has no lines.
    QStringList noteLines() const;
    void setNoteLines(const QStringList& lines);

public slots:
    void OKBtnClick();

private:
    Controls m_ui{};
};
