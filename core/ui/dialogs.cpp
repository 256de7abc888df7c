/*
 * Stands between the windows and Qt's message boxes, file dialogs, desktop services and balloons.
 * A call looks at one shared test state: with test mode on it records what was asked and answers
 * from queues that the test filled, otherwise it runs the real Qt dialog or service. Two calls
 * differ: openWebAddress checks the address before it looks at the mode, and showBalloon still
 * goes on to the notification service after recording. setTestMode replaces the whole state, so a
 * test switches the mode first, then queues answers, and reads the records before it switches
 * again.
 */
#include "dialogs.h"

#include "desktopnotifications.h"
#include "logging.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QSystemTrayIcon>
#include <QUrl>

namespace Dialogs {

namespace {
// answers and fileNames are queues taken from the front; shown, opened and balloons are records
// that the take functions empty.
struct TestState {
    bool on = false;
    QList<Button> answers;
    QStringList fileNames;
    QList<Shown> shown;
    QStringList opened;
    QList<Balloon> balloons;
    std::function<void(const Shown&)> boxObserver;
};
TestState& test() {
    static TestState s;
    return s;
}
// Kept outside TestState, so the handler outlives the reset in setTestMode and can be installed
// once for many tests.
std::function<void(const QString&)>& failureHandler() {
    static std::function<void(const QString&)> h;
    return h;
}
// Without a handler the failure is dropped. The caller goes on with its fallback answer either
// way, unless the handler itself leaves by an exception.
void testFailure(const QString& what) {
    if (failureHandler())
        failureHandler()(what);
}

QMessageBox::StandardButton toStandard(Button b) {
    switch (b) {
    case Button::Ok:
        return QMessageBox::Ok;
    case Button::Cancel:
        return QMessageBox::Cancel;
    case Button::Yes:
        return QMessageBox::Yes;
    case Button::No:
        return QMessageBox::No;
    }
    // Reached just by a value outside the enum, since the cases cover every Button.
    return QMessageBox::Ok;
}

QString buttonName(Button b) {
    switch (b) {
    case Button::Ok:
        return QStringLiteral("Ok");
    case Button::Cancel:
        return QStringLiteral("Cancel");
    case Button::Yes:
        return QStringLiteral("Yes");
    case Button::No:
        return QStringLiteral("No");
    }
    return QString::number(static_cast<int>(b));
}

// An empty result reads like a cancelled dialog. A test that wants to cancel queues an empty name,
// which is handed out without a failure report; an empty queue gives the same result but reports
// it.
QString nextFileName(const QString& caption) {
    if (test().fileNames.isEmpty()) {
        testFailure(
            QStringLiteral("file dialog \"%1\" shown with no file name queued").arg(caption));
        return {};
    }
    return test().fileNames.takeFirst();
}
} // namespace

Button message(QWidget* parent, Icon icon, const QString& title, const QString& text,
               const QList<Button>& buttons) {
    // An empty list becomes a lone Ok, because the code below relies on offered.first() being
    // there.
    const QList<Button> offered = buttons.isEmpty() ? QList<Button>{Button::Ok} : buttons;
    const QString shownTitle = title.isEmpty() ? QApplication::applicationName() : title;
    if (test().on) {
        // Recorded before an answer is chosen, so the observer sees this box as the last entry.
        // The text is kept as passed, with any "\r\n" still in it.
        test().shown.append({icon, shownTitle, text});
        if (test().boxObserver)
            test().boxObserver(test().shown.back());
        if (!test().answers.isEmpty()) {
            // The answer is used up even when it does not fit. With Yes and No queued, a box
            // offering Ok and Cancel takes Yes, reports it and returns Ok; No is left for the next
            // box. A box with a single button takes from the queue too.
            const Button answer = test().answers.takeFirst();
            if (offered.contains(answer))
                return answer;
            testFailure(QStringLiteral("answer %1 is not among the buttons of \"%2\" (%3)")
                            .arg(buttonName(answer), text, shownTitle));
            return offered.first();
        }
        // A box with one button leaves no choice, so it needs no queued answer and is not
        // reported.
        if (offered.size() > 1)
            testFailure(QStringLiteral("question \"%1\" (%2) shown with no answer queued")
                            .arg(text, shownTitle));
        return offered.first();
    }
    QMessageBox box(parent);
    box.setWindowTitle(shownTitle);
    // The line breaks are changed in a copy made for the real box.
    QString display = text;
    display.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    box.setText(display);
    switch (icon) {
    case Icon::None:
        break;
    case Icon::Information:
        box.setIcon(QMessageBox::Information);
        break;
    case Icon::Warning:
        box.setIcon(QMessageBox::Warning);
        break;
    case Icon::Error:
        box.setIcon(QMessageBox::Critical);
        break;
    case Icon::Question:
        box.setIcon(QMessageBox::Question);
        break;
    }
    QMessageBox::StandardButtons set;
    for (Button b : offered)
        set |= toStandard(b);
    box.setStandardButtons(set);
    // The first button in the list is the one Enter presses, so callers choose the default by the
    // order they pass. Where the buttons stand is up to the platform's style.
    box.setDefaultButton(toStandard(offered.first()));
    // For a standard button exec() gives that button's value, which the loop turns back into the
    // caller's Button.
    const int r = box.exec();
    for (Button b : offered)
        if (r == toStandard(b))
            return b;
    // Closed with the close box: the "negative" answer when one is offered.
    if (offered.contains(Button::Cancel))
        return Button::Cancel;
    if (offered.contains(Button::No))
        return Button::No;
    return offered.first();
}

void showError(QWidget* parent, const QString& text) {
    // The empty title makes message() use the application's name.
    message(parent, Icon::Error, QString(), text, {Button::Ok});
}

QString getOpenFileName(QWidget* parent, const QString& caption, const QString& dir,
                        const QString& filter) {
    if (test().on)
        return nextFileName(caption);
    return QFileDialog::getOpenFileName(parent, caption, dir, filter);
}

QString getSaveFileName(QWidget* parent, const QString& caption, const QString& dir,
                        const QString& filter, const QString& defaultSuffix) {
    if (test().on) {
        // Only the last part of the path is searched for a dot: with the suffix "txt",
        // "my.dir/fax" becomes "my.dir/fax.txt", while "fax.old" stays as it is. An empty name
        // stays empty, so a cancelled dialog does not turn into ".txt".
        QString name = nextFileName(caption);
        // As the dialog does: the suffix goes to a file name that has no dot.
        if (!name.isEmpty() && !defaultSuffix.isEmpty() &&
            !QFileInfo(name).fileName().contains(u'.'))
            name += u'.' + defaultSuffix;
        return name;
    }
    // Built by hand because Qt's static getSaveFileName takes no default suffix. AnyFile lets the
    // user type the name of a file that does not exist yet.
    QFileDialog dialog(parent, caption, dir, filter);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setDefaultSuffix(defaultSuffix);
    if (dialog.exec() != QDialog::Accepted)
        return {};
    const QStringList chosen = dialog.selectedFiles();
    return chosen.isEmpty() ? QString() : chosen.first();
}

bool openWithShell(const QString& pathOrUrl) {
    if (test().on) {
        test().opened.append(pathOrUrl);
        return true;
    }
    // An existing file wins over a reading as an address. Other text goes through fromUserInput,
    // which also accepts an address typed without its scheme.
    const QUrl url = QFileInfo::exists(pathOrUrl) ? QUrl::fromLocalFile(pathOrUrl)
                                                  : QUrl::fromUserInput(pathOrUrl);
    return QDesktopServices::openUrl(url);
}

bool openWebAddress(const QString& address) {
    // Strict parsing makes a malformed address invalid, where the tolerant mode would try to
    // repair it. Blanks around it are cut off first, so they do not cause a refusal.
    const QUrl url(address.trimmed(), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    // The host is asked for with http and https alone, since a mailto address has none.
    // "https:page" is refused: it parses as a scheme and a path without a host.
    const bool allowed =
        url.isValid() &&
        (scheme == QLatin1StringView("http") || scheme == QLatin1StringView("https") ||
         scheme == QLatin1StringView("mailto")) &&
        (scheme == QLatin1StringView("mailto") || !url.host().isEmpty());
    if (!allowed) {
        qCWarning(lcStartup) << "refused to open a web address that is not http, https or mailto";
        return false;
    }
    // Comes after the check, so a test gets the same refusal as a user, and a refused address is
    // not recorded as opened.
    if (test().on) {
        test().opened.append(url.toString());
        return true;
    }
    return QDesktopServices::openUrl(url);
}

void showBalloon(QSystemTrayIcon* tray, DesktopNotifications* desktop, const QString& title,
                 const QString& text, int msecs, int tag) {
    // This branch does not return: a recorded balloon goes on to the desktop service below, and
    // the tray is skipped in test mode.
    if (test().on) {
        test().balloons.append({title, text, msecs});
    } else if (tray && tray->isVisible() && QSystemTrayIcon::isSystemTrayAvailable() &&
               QSystemTrayIcon::supportsMessages()) {
        tray->showMessage(title, text, QSystemTrayIcon::Information, msecs);
        qCInfo(lcPoll).noquote() << "balloon at the tray icon:" << title << "|" << text;
        return;
    }
    if (desktop && desktop->show(title, text, msecs, tag)) {
        qCInfo(lcPoll).noquote() << "balloon to the notification service:" << title << "|" << text;
        return;
    }
    // The last resort: no tray took the balloon, and the service was not given or did not accept
    // it.
    qCInfo(lcPoll).noquote() << "balloon:" << title << "|" << text;
}

// Drops queued answers, unread records and the box observer, whichever way the mode is switched.
// Collect the records and call unusedAnswers() before this, and set the observer after it.
void setTestMode(bool on) {
    test() = TestState{};
    test().on = on;
}
bool testMode() {
    return test().on;
}
void setTestFailureHandler(std::function<void(const QString&)> handler) {
    failureHandler() = std::move(handler);
}
void setBoxObserver(std::function<void(const Shown&)> observer) {
    test().boxObserver = std::move(observer);
}
void queueAnswer(Button answer) {
    test().answers.append(answer);
}
void queueFileName(const QString& name) {
    test().fileNames.append(name);
}
// Hands the list over and leaves an empty one, so a second call returns just the boxes shown since
// the first.
QList<Shown> takeShown() {
    return std::exchange(test().shown, {});
}
QStringList takeOpened() {
    return std::exchange(test().opened, {});
}
QList<Balloon> takeBalloons() {
    return std::exchange(test().balloons, {});
}

// Reads the queues without emptying them, so a repeated call gives the same lines until the
// answers are used or the mode is set again.
QStringList unusedAnswers() {
    QStringList lines;
    for (Button b : test().answers)
        lines.append(QStringLiteral("answer %1 queued but no box asked for it").arg(buttonName(b)));
    for (const QString& name : test().fileNames)
        lines.append(
            QStringLiteral("file name \"%1\" queued but no file dialog asked for it").arg(name));
    return lines;
}

} // namespace Dialogs
