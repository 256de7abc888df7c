/*
 * Reports a handler's error in the log and then in the error box.
 */
#include "guard.h"

#include "dialogs.h"
#include "logging.h"

#include <QPointer>
#include <QWidget>

void showHandlerError(QWidget* parent, const QString& text) {
    qCWarning(lcStartup).noquote() << "error in a window handler:" << text;
    Dialogs::showError(parent, text);
}

std::function<void(const QString& error)> showWriteFailure(QWidget* parent) {
    // QPointer becomes null if the widget is deleted before the write reports back.
    return [parent = QPointer<QWidget>(parent)](const QString& error) {
        if (!error.isEmpty())
            showHandlerError(parent.data(), error);
    };
}
