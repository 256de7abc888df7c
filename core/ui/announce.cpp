#include "announce.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QString>
#include <QtGlobal>

namespace {

QStringList& mutableRecent() {
    static QStringList kept;
    return kept;
}

#if QT_VERSION < QT_VERSION_CHECK(6, 8, 0)
// The log reads the kept announcements when asked, so it is never stale.
class AnnouncementLogInterface : public QAccessibleWidget {
public:
    explicit AnnouncementLogInterface(QWidget* log) : QAccessibleWidget(log) {}
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Description)
            return AnnouncementLog::recent().join(u'\n');
        return QAccessibleWidget::text(t);
    }
};

QAccessibleInterface* boardInterface(const QString& className, QObject* object) {
    if (!object->isWidgetType())
        return nullptr;
    if (className == QLatin1StringView("AnnouncementBoard"))
        return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Notification);
    if (className == QLatin1StringView("AnnouncementLog"))
        return new AnnouncementLogInterface(static_cast<QWidget*>(object));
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
    new AnnouncementLog(*this);
}

void AnnouncementBoard::post(const QString& text) {
    AnnouncementLog::add(text);
    // The same text again is a new announcement: the name changes twice.
    if (accessibleName() == text)
        setAccessibleName(QString());
    setAccessibleName(text);
    if (window()->isVisible()) {
        hide();
        show();
    }
}

AnnouncementLog::AnnouncementLog(QWidget& board) : QWidget(&board) {
    // A name for clients to find it by, never shown or spoken (it stays hidden).
    setAccessibleName(QStringLiteral("Announcements"));
    setFocusPolicy(Qt::NoFocus);
    hide();
}

const QStringList& AnnouncementLog::recent() {
    return mutableRecent();
}

void AnnouncementLog::add(const QString& text) {
    QStringList& kept = mutableRecent();
    kept.append(text);
    if (kept.size() > kKept)
        kept.remove(0, kept.size() - kKept);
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
