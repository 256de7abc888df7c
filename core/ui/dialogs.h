#pragma once
// The one seam for message boxes, file dialogs and the shell's "open": windows
// call these instead of QMessageBox/QFileDialog/QDesktopServices, so tests can
// answer them and record what was shown without a real modal box.

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

class DesktopNotifications;
class QSystemTrayIcon;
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
// A save dialog. A name chosen without a suffix gets defaultSuffix (when one
// is given) before the dialog asks about replacing an existing file, so the
// question is about the file that will be written; the name returned has it.
// In test mode the queued name gets the suffix the same way.
QString getSaveFileName(QWidget* parent, const QString& caption, const QString& dir,
                        const QString& filter, const QString& defaultSuffix = QString());
// Opens a file or address with the desktop's default handler.
bool openWithShell(const QString& pathOrUrl);
// Opens a web address in the user's browser or mail program. Only http, https
// and mailto addresses are opened (the address may come from a settings file);
// anything else is refused and gives false.
bool openWebAddress(const QString& address);
// Shows a balloon for msecs milliseconds: at the tray icon where the desktop has
// a tray that can show balloons; else through the desktop's notification
// service (desktop, when given and connected to a session bus; the tag comes
// back with its activated() and dismissed()); else in the log (faxdesk.poll).
// A notification the service does not take goes to the log too.
void showBalloon(QSystemTrayIcon* tray, DesktopNotifications* desktop, const QString& title,
                 const QString& text, int msecs, int tag = 0);

// ---- Test seam ----------------------------------------------------------------

struct Shown {
    Icon icon;
    QString title;
    QString text;
};

struct Balloon {
    QString title;
    QString text;
    int msecs = 0;
};

// Switches the seam to test mode and forgets everything recorded or queued:
// nothing modal is shown; message() records the box and returns the next queued
// answer (a box with one button needs none); the file dialogs return the next
// queued name; openWithShell, openWebAddress and showBalloon record (a balloon
// still goes to a connected notification service: tests give it a private bus).
// In test mode, a question (more than one button) or a file dialog that finds no
// queued answer, and a queued answer that is not among the box's buttons, are
// reported to the failure handler (the test main fails the test); the box then
// gets its first button, the file dialog an empty name.
void setTestMode(bool on);
bool testMode();
void setTestFailureHandler(std::function<void(const QString&)> handler);
// Called with each message box as test mode records it, while the window that
// asked still is as it was when the box came up; setTestMode forgets it.
void setBoxObserver(std::function<void(const Shown&)> observer);
void queueAnswer(Button answer);
void queueFileName(const QString& name);
QList<Shown> takeShown();
QStringList takeOpened();
QList<Balloon> takeBalloons();
// What was queued but never asked for, one line each (empty when all was used).
QStringList unusedAnswers();

} // namespace Dialogs
