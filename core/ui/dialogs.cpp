#include "dialogs.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QUrl>

namespace Dialogs {

namespace {
struct TestState {
    bool on = false;
    QList<Button> answers;
    QStringList fileNames;
    QList<Shown> shown;
    QStringList opened;
};
TestState& test() {
    static TestState s;
    return s;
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
    return QMessageBox::Ok;
}

QString nextFileName() {
    return test().fileNames.isEmpty() ? QString() : test().fileNames.takeFirst();
}
} // namespace

Button message(QWidget* parent, Icon icon, const QString& title, const QString& text,
               const QList<Button>& buttons) {
    const QList<Button> offered = buttons.isEmpty() ? QList<Button>{Button::Ok} : buttons;
    const QString shownTitle = title.isEmpty() ? QApplication::applicationName() : title;
    if (test().on) {
        test().shown.append({icon, shownTitle, text});
        if (!test().answers.isEmpty())
            return test().answers.takeFirst();
        return offered.first();
    }
    QMessageBox box(parent);
    box.setWindowTitle(shownTitle);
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
    box.setDefaultButton(toStandard(offered.first()));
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
    message(parent, Icon::Error, QString(), text, {Button::Ok});
}

QString getOpenFileName(QWidget* parent, const QString& caption, const QString& dir,
                        const QString& filter) {
    if (test().on)
        return nextFileName();
    return QFileDialog::getOpenFileName(parent, caption, dir, filter);
}

QString getSaveFileName(QWidget* parent, const QString& caption, const QString& dir,
                        const QString& filter) {
    if (test().on)
        return nextFileName();
    return QFileDialog::getSaveFileName(parent, caption, dir, filter);
}

bool openWithShell(const QString& pathOrUrl) {
    if (test().on) {
        test().opened.append(pathOrUrl);
        return true;
    }
    const QUrl url = QFileInfo::exists(pathOrUrl) ? QUrl::fromLocalFile(pathOrUrl)
                                                  : QUrl::fromUserInput(pathOrUrl);
    return QDesktopServices::openUrl(url);
}

void setTestMode(bool on) {
    test() = TestState{};
    test().on = on;
}
void queueAnswer(Button answer) { test().answers.append(answer); }
void queueFileName(const QString& name) { test().fileNames.append(name); }
QList<Shown> takeShown() { return std::exchange(test().shown, {}); }
QStringList takeOpened() { return std::exchange(test().opened, {}); }

} // namespace Dialogs
