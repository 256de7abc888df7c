#pragma once
// The base of every window of the program. Each time a window is shown by the
// program (not when the window system brings it back from being minimised), it
// does, in this order:
//   1. take its place: centred on the screen when it asks for that; otherwise
//      the dialog's own place beside its opener, unless it was placed already;
//   2. FormShow: its texts from the translation file, then whatever the window
//      fills in when it appears. An error there is shown in the standard error
//      box and the window still shows.

#include <QDialog>

class QShowEvent;

class FormDialog : public QDialog {
    Q_OBJECT
public:
    enum class Placement { BesideOpener, ScreenCentre };

    explicit FormDialog(QWidget* parent, Qt::WindowFlags flags = {},
                        Placement placement = Placement::BesideOpener);

protected:
    // What the window does each time it is shown; by default, its texts from
    // the translation file. A window that fills more in applies the
    // translation first, as this one does.
    virtual void FormShow();

    void showEvent(QShowEvent* event) final;

private:
    Placement m_placement;
};
