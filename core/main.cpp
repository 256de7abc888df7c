// Entry point of faxdesk.
#include "queue.h"
#include "roots.h"

#include <QApplication>

// Sets the roots from argv[0], then again from Qt's path once the application exists, before
// showing the queue window and running events.
int main(int argc, char** argv) {
    initRoots(QString::fromLocal8Bit(argv[0]));
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Fax File Cabinet"));
    QApplication::setQuitOnLastWindowClosed(false);
    initRoots(QApplication::applicationFilePath());
    TfrmQueue queue;
    queue.show();
    return QApplication::exec();
}
