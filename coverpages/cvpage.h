#pragma once
// The "Cover Page Selection" window: whether a cover page goes out and which of
// three kinds, with a preview of each; it holds the cover choice and the note
// for the life of the process.
//
// Start-up creates the two cover page windows once, after the cabinet window,
// with createCoverPageWindows(); the Send Fax dialog and the send exchange reach
// them through FrmCVPage and TextOnCVFrm.

#include <QDialog>
#include <QStringList>

class QGroupBox;
class QLabel;
class QPushButton;
class RadioGroup;
class TTextOnCVFrm;

class TFrmCVPage : public QDialog {
    Q_OBJECT
public:
    // noteWindow: the note editor the Text On Coverpage button opens (the global
    // TextOnCVFrm when null).
    explicit TFrmCVPage(TTextOnCVFrm* noteWindow = nullptr, QWidget* parent = nullptr);

    // Cover page kind of the next send: 0 none, 1 General, 2 Urgent, 3 Confidential.
    // Changes only with OK here or when the Send Fax dialog sets it.
    int iWithCoverPage = 0;
    // The note lines, printed on the cover page.
    QStringList sCVPageNote;

    RadioGroup* CoverPageRG;
    QGroupBox* gbPreview;
    QLabel* ImagePreview;
    QPushButton* TextOnCVBtn;
    QPushButton* btnOK;

    // The built-in preview shown until the selection first changes.
    static QPixmap crossedPicture();
    // The preview file of a kind: ProgramFolder "dib/" + donot, General, Urgent or Conf.
    static QString previewPath(int index);

public slots:
    void CoverPageRGClick();
    void btnOKClick();
    void TextOnCVBtnClick();

protected:
    void showEvent(QShowEvent* event) override;

private:
    TTextOnCVFrm* m_noteWindow;
};

// The one selection window of the process (null before creation).
extern TFrmCVPage* FrmCVPage;

// Creates the selection window and then the note window (both without owner,
// centred on the screen, hidden) and sets FrmCVPage and TextOnCVFrm.
void createCoverPageWindows();
// Destroys both windows and clears the pointers (at exit).
void destroyCoverPageWindows();
