#include "announce.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QString>
#include <QtGlobal>

namespace {

#if QT_VERSION < QT_VERSION_CHECK(6, 8, 0)
QAccessibleInterface* boardInterface(const QString& className, QObject* object) {
    if (className == QLatin1StringView("AnnouncementBoard") && object->isWidgetType())
        return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Notification);
    return nullptr;
}

AnnouncementBoard& boardOf(QWidget& window) {
    if (auto* board = window.findChild<AnnouncementBoard*>(QString(), Qt::FindDirectChildrenOnly))
        return *board;
    return *new AnnouncementBoard(window);
}
#endif

} // namespace

AnnouncementBoard::AnnouncementBoard(QWidget& window) : QWidget(&window) {
    // No object name: the translation file and the form's contracts pass it by.
#if QT_VERSION < QT_VERSION_CHECK(6, 8, 0)
    static const bool installed = [] {
        QAccessible::installFactory(boardInterface);
        return true;
    }();
    Q_UNUSED(installed);
#endif
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    setGeometry(0, 0, 0, 0);
    show();
}

void AnnouncementBoard::post(const QString& text) {
    // The same text again is a new announcement: the name changes twice.
    if (accessibleName() == text)
        setAccessibleName(QString());
    setAccessibleName(text);
    if (window()->isVisible()) {
        hide();
        show();
    }
}

void announce(QWidget& source, const QString& text) {
    if (text.isEmpty())
        return;
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
    QAccessibleAnnouncementEvent event(&source, text);
    QAccessible::updateAccessibility(&event);
#else
    boardOf(*source.window()).post(text);
#endif
}
