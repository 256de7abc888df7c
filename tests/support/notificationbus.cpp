/*
 * Starts a throwaway message bus and puts a fake notification service on it, so a test can see
 * which notifications its code sends. Control begins with PrivateBus, whose address a Server then
 * connects to; a client's call arrives in Notify and lands in the calls list. Signals travel the
 * other way, when the test calls invokeAction or closeNotification. Check ok() on each object
 * before relying on it, since failures are stored and not thrown.
 */
#include "notificationbus.h"

#include "testutil.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDeadlineTimer>
#include <QStandardPaths>

#include <atomic>

namespace notificationbus {

namespace {

// A session bus that only the test's own peers are on: no service directory,
// so no name is activated from the machine's services.
const char* const kConfig =
    R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=%1</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";

// Serves both as the name owned on the bus and as the interface name of the signals.
const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");

} // namespace

PrivateBus::PrivateBus() {
    const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
    if (daemon.isEmpty()) {
        m_whyNot = QStringLiteral("dbus-daemon is not installed (package dbus-daemon)");
        return;
    }
    const QString config = m_dir.filePath(QStringLiteral("bus.conf"));
    testutil::writeFile(config, QString::fromLatin1(kConfig).arg(m_dir.path()).toUtf8());
    m_daemon.start(daemon, {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"),
                            QStringLiteral("--print-address")});
    // The daemon prints its address once it listens, so a complete line doubles as the ready sign.
    // The loop also ends when the process exits, so a bad start doesn't cost the whole ten
    // seconds.
    const QDeadlineTimer deadline(10000);
    QByteArray out;
    while (!out.contains('\n') && !deadline.hasExpired() &&
           m_daemon.state() != QProcess::NotRunning) {
        m_daemon.waitForReadyRead(100);
        out += m_daemon.readAllStandardOutput();
    }
    if (!out.contains('\n')) {
        m_whyNot = QStringLiteral("dbus-daemon gave no address: ") +
                   QString::fromLocal8Bit(m_daemon.readAllStandardError());
        return;
    }
    m_address = QString::fromUtf8(out.left(out.indexOf('\n')).trimmed());
    // Set last, so a failed start leaves the caller's environment as it was.
    m_session.emplace("DBUS_SESSION_BUS_ADDRESS", m_address.toUtf8());
}

PrivateBus::~PrivateBus() {
    // The old bus address comes back before the daemon stops, so the variable doesn't point at a
    // dead bus. After a failed start there is nothing to restore.
    m_session.reset();
    if (m_daemon.state() != QProcess::NotRunning) {
        m_daemon.terminate();
        if (!m_daemon.waitForFinished(3000))
            m_daemon.kill();
        m_daemon.waitForFinished(3000);
    }
}

namespace {
QString newServerConnectionName() {
    // Qt hands back the existing connection when a name is reused, so each Server needs a fresh
    // one.
    static std::atomic<int> counter{0};
    return QStringLiteral("test-notification-server-%1").arg(++counter);
}
} // namespace

Server::Server(const QString& address, Answer answer)
    : m_name(newServerConnectionName()),
      m_connection(QDBusConnection::connectToBus(address, m_name)), m_answer(answer) {
    // The object goes up before the name is claimed: a client that sees the name can call the
    // object at once. The first step that fails skips the rest.
    m_registered = m_connection.isConnected() &&
                   m_connection.registerObject(kPath, this, QDBusConnection::ExportAllSlots) &&
                   m_connection.registerService(kService);
}

Server::~Server() {
    QDBusConnection::disconnectFromBus(m_name);
}

uint Server::Notify(const QString& app_name, uint replaces_id, const QString& /*app_icon*/,
                    const QString& summary, const QString& body, const QStringList& actions,
                    const QVariantMap& /*hints*/, int expire_timeout) {
    NotifyCall call{app_name, replaces_id, summary, body, actions, expire_timeout, 0};
    // A replacement keeps its id and doesn't use up a new one: calls replacing 0, 1 and 0 are
    // answered with 1, 1 and 2.
    call.id = replaces_id != 0 ? replaces_id : m_nextId++;
    calls.append(call);
    if (m_answer == Answer::Never) {
        // The call is taken and never answered: the caller's bound must end the wait.
        setDelayedReply(true);
        return 0;
    }
    return call.id;
}

void Server::invokeAction(uint id, const QString& key) {
    emitSignal(QStringLiteral("ActionInvoked"), {QVariant::fromValue(id), key});
}

void Server::closeNotification(uint id, uint reason) {
    emitSignal(QStringLiteral("NotificationClosed"),
               {QVariant::fromValue(id), QVariant::fromValue(reason)});
}

void Server::quit() {
    // The connection itself stays open until the destructor, and the recorded calls stay readable.
    m_connection.unregisterService(kService);
    m_connection.unregisterObject(kPath);
}

void Server::emitSignal(const QString& name, const QList<QVariant>& arguments) {
    QDBusMessage signal = QDBusMessage::createSignal(kPath, kService, name);
    signal.setArguments(arguments);
    m_connection.send(signal);
}

} // namespace notificationbus
