#pragma once
// The "Cover Page Selection" window: whether a cover page goes out and which of
// three kinds, with a preview of each, and the button that opens the note
// window. It edits a CoverChoice its opener owns (the Send Fax dialog, which
// keeps one window for its life, so a reopened window shows the selection the
// user left, even after the close box).

#include "coverchoice.h"
#include "formdialog.h"

namespace form {
struct Window;
}

class QGroupBox;
class QLabel;
class QPushButton;
class RadioGroup;

class TFrmCVPage : public FormDialog {
    Q_OBJECT
public:
    explicit TFrmCVPage(QWidget* parent = nullptr);

    // The controls, found once by the object names of the form's table in
    // cvpage.cpp; tests reach them here too.
    struct Controls {
        RadioGroup* CoverPageRG;
        QGroupBox* gbPreview;
        QLabel* ImagePreview;
        QPushButton* TextOnCVBtn;
        QPushButton* btnOK;
    };
    const Controls& controls() const { return m_ui; }
    // The form's table the window is built from (its controls, places and tab order).
    static const form::Window& formTable();

    // Shows the window modally on choice and returns the choice as the user
    // left it: the kind changes only with OK (the selection shown may differ),
    // the note however the note window was closed.
    CoverChoice edit(const CoverChoice& choice);
    // The choice being edited (edit() sets it and returns it).
    const CoverChoice& choice() const { return m_choice; }
    void setChoice(const CoverChoice& choice) { m_choice = choice; }

    // Selects a kind (0 to 3) without confirming it, as a click does.
    void showKind(int kind);

    // The built-in preview shown until the selection first changes.
    static QPixmap crossedPicture();
    // The preview file of a selection: the kind's template (coverTemplatePath),
    // or ProgramFolder "dib/donot.bmp" for no cover page.
    static QString previewPath(int index);

public slots:
    void CoverPageRGClick();
    void btnOKClick();
    void TextOnCVBtnClick();

private:
    Controls m_ui{};

    CoverChoice m_choice;
};
