#pragma once
// The one seam for message boxes, file dialogs and the shell's "open": windows
// call these instead of QMessageBox/QFileDialog/QDesktopServices, so tests can
// answer them and record what was shown without a real modal box.

#include <QList>
#include <QString>
#include <QStringList>

class QWidget;

namespace Dialogs {

enum class Icon { None, Information, Warning, Error, Question };
enum class Button { Ok, Cancel, Yes, No };

// Shows a message box and returns the pressed button. An empty title shows the
// application's title. "\r\n" in the text is a line break.
Button message(QWidget* parent, Icon icon, const QString& title, const QString& text,
               const QList<Button>& buttons = {Button::Ok});
// The standard error box for an error that left an event handler.
void showError(QWidget* parent, const QString& text);

QString getOpenFileName(QWidget* parent, const QString& caption, const QString& dir,
                        const QString& filter);
QString getSaveFileName(QWidget* parent, const QString& caption, const QString& dir,
                        const QString& filter);
// Opens a file or address with the desktop's default handler.
bool openWithShell(const QString& pathOrUrl);

// ---- Test seam ----------------------------------------------------------------

struct Shown {
    Icon icon;
    QString title;
    QString text;
};

// Switches the seam to test mode: nothing modal is shown; message() records the
// box and returns the next queued answer (or the first button offered); the file
// dialogs return the next queued name (or empty); openWithShell records.
void setTestMode(bool on);
void queueAnswer(Button answer);
void queueFileName(const QString& name);
QList<Shown> takeShown();
QStringList takeOpened();

} // namespace Dialogs
