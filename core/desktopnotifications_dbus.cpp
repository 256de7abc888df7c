// DesktopNotifications over Qt D-Bus: the freedesktop notification interface,
// Notify with replaces_id and the "default" action, and its two signals
// ActionInvoked and NotificationClosed.

#include "desktopnotifications.h"

#include "inilang.h"
#include "logging.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QHash>
#include <QStringList>
#include <QVariantMap>
#include <QtGlobal>

#include <atomic>

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");
const QString kDefaultAction = QStringLiteral("default");
// NotificationClosed's reason when the user closed it.
constexpr uint kClosedByUser = 2;
// Ids whose clicks are still told apart; a service that replaces keeps one.
constexpr qsizetype kRememberedIds = 32;

// Each object has a connection of its own, closed with it.
QString newConnectionName() {
    static std::atomic<int> counter{0};
    return QStringLiteral("faxdesk-notifications-%1").arg(++counter);
}

} // namespace

// The receiver of the service's signals (QtDBus delivers them to slots).
class NotificationSignals : public QObject {
    Q_OBJECT
public:
    explicit NotificationSignals(DesktopNotifications& owner) : m_owner(owner) {}

    // The tag of every notification id the service gave us, newest last.
    QHash<uint, int> tags;
    QList<uint> order;
    uint lastId = 0;

    void remember(uint id, int tag) {
        if (!tags.contains(id))
            order.append(id);
        tags.insert(id, tag);
        lastId = id;
        while (order.size() > kRememberedIds)
            tags.remove(order.takeFirst());
    }

public slots:
    void actionInvoked(uint id, const QString& key) {
        if (key == kDefaultAction && tags.contains(id))
            emit m_owner.activated(tags.value(id));
    }
    void notificationClosed(uint id, uint reason) {
        if (!tags.contains(id))
            return;
        const int tag = tags.take(id);
        order.removeOne(id);
        if (id == lastId)
            lastId = 0;
        if (reason == kClosedByUser)
            emit m_owner.dismissed(tag);
    }

private:
    DesktopNotifications& m_owner;
};

struct DesktopNotifications::Bus {
    explicit Bus(DesktopNotifications& owner, const QString& address)
        : name(newConnectionName()), connection(QDBusConnection::connectToBus(address, name)),
          receiver(owner) {}
    ~Bus() { QDBusConnection::disconnectFromBus(name); }
    Bus(const Bus&) = delete;
    Bus& operator=(const Bus&) = delete;

    QString name;
    QDBusConnection connection;
    NotificationSignals receiver;
};

DesktopNotifications::DesktopNotifications(QObject* parent) : QObject(parent) {
    const QString address = qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS");
    if (address.isEmpty())
        return;
    auto bus = std::make_unique<Bus>(*this, address);
    if (!bus->connection.isConnected()) {
        qCInfo(lcPoll) << "no session bus for desktop notifications:"
                       << bus->connection.lastError().message();
        return;
    }
    bus->connection.connect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"),
                            &bus->receiver, SLOT(actionInvoked(uint, QString)));
    bus->connection.connect(kService, kPath, kInterface, QStringLiteral("NotificationClosed"),
                            &bus->receiver, SLOT(notificationClosed(uint, uint)));
    m_bus = std::move(bus);
}

DesktopNotifications::~DesktopNotifications() = default;

bool DesktopNotifications::connected() const {
    return m_bus != nullptr;
}

bool DesktopNotifications::show(const QString& title, const QString& text, int msecs, int tag) {
    if (!m_bus)
        return false;
    QDBusMessage call =
        QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
    const QVariantMap hints{{QStringLiteral("desktop-entry"), QStringLiteral("faxdesk")}};
    call << QStringLiteral("faxdesk") << m_bus->receiver.lastId << QStringLiteral("faxdesk")
         << title << text << QStringList{kDefaultAction, TranslatedMessage(Msg::NotificationShow)}
         << hints << msecs;
    auto* watcher =
        new QDBusPendingCallWatcher(m_bus->connection.asyncCall(call, m_replyTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, title, text, tag](QDBusPendingCallWatcher* finished) {
                finished->deleteLater();
                const QDBusPendingReply<uint> reply = *finished;
                if (reply.isError() || !m_bus) {
                    // The service is missing, too slow or gone: the log line, and
                    // the next notification is a new one rather than a replacement.
                    if (m_bus)
                        m_bus->receiver.lastId = 0;
                    qCWarning(lcPoll).noquote()
                        << "the desktop's notification service did not take a notification:"
                        << reply.error().message();
                    qCInfo(lcPoll).noquote() << "balloon:" << title << "|" << text;
                    emit notShown(title, text);
                    return;
                }
                m_bus->receiver.remember(reply.value(), tag);
                emit shown(tag);
            });
    return true;
}

#include "desktopnotifications_dbus.moc"
