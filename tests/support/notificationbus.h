#pragma once
// A private session bus (a dbus-daemon of the test's own, without service
// activation, so nothing of the machine answers on it) and a small
// notification service on it that records every Notify call and sends the
// service's signals when the test says so.

#include <QDBusConnection>
#include <QDBusContext>
#include <QList>
#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariantMap>

#include "scopedenv.h"

#include <memory>
#include <optional>

namespace notificationbus {

// The bus is the session bus (DBUS_SESSION_BUS_ADDRESS) while the object lives.
class PrivateBus {
public:
    // Starts the daemon; ok() tells whether it runs, whyNot() why it does not.
    PrivateBus();
    ~PrivateBus();
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    bool ok() const { return !m_address.isEmpty(); }
    QString whyNot() const { return m_whyNot; }
    QString address() const { return m_address; }

private:
    QTemporaryDir m_dir;
    QProcess m_daemon;
    QString m_address;
    QString m_whyNot;
    std::optional<testutil::ScopedEnv> m_session;
};

struct NotifyCall {
    QString appName;
    uint replacesId = 0;
    QString summary;
    QString body;
    QStringList actions;
    int expireTimeout = 0;
    uint id = 0; // the id answered
};

// The service, on a connection of its own to the bus.
class Server : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    enum class Answer { Id, Never };
    // Registers org.freedesktop.Notifications on the bus; ok() tells whether it did.
    Server(const QString& address, Answer answer = Answer::Id);
    ~Server() override;
    bool ok() const { return m_registered; }

    QList<NotifyCall> calls;
    // The user clicked notification id / closed it (reason 2: by the user).
    void invokeAction(uint id, const QString& key = QStringLiteral("default"));
    void closeNotification(uint id, uint reason);
    // The service leaves the bus.
    void quit();

public slots:
    uint Notify(const QString& app_name, uint replaces_id, const QString& app_icon,
                const QString& summary, const QString& body, const QStringList& actions,
                const QVariantMap& hints, int expire_timeout);

private:
    void emitSignal(const QString& name, const QList<QVariant>& arguments);

    QString m_name;
    QDBusConnection m_connection;
    Answer m_answer;
    bool m_registered = false;
    uint m_nextId = 1;
};

} // namespace notificationbus
