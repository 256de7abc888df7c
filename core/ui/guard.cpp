#include "guard.h"

#include "dialogs.h"
#include "logging.h"

void showHandlerError(QWidget* parent, const QString& text) {
    qCWarning(lcStartup).noquote() << "error in a window handler:" << text;
    Dialogs::showError(parent, text);
}
