#pragma once
// The desktop's notification service (org.freedesktop.Notifications on the
// session bus). Where the desktop has no notification area, or one that cannot
// show balloons, the balloons go here: the same title and text, an action that
// the user invokes by a click, and each new notification replacing the one
// shown before.
//
// Every call is asynchronous and its answer is awaited at most replyTimeoutMs:
// a service that is missing, slow or gone never holds the program up. A
// notification the service did not take goes to the log (faxdesk.poll), as a
// balloon does where there is neither a tray nor a service.
//
// Only the session bus that DBUS_SESSION_BUS_ADDRESS names is used: without it
// the bus library would try to start a bus of its own. The Windows build has no
// session bus; there the class connects to nothing and show() gives false.
// Free of widgets.

#include <QObject>
#include <QString>

#include <memory>

class DesktopNotifications : public QObject {
    Q_OBJECT
public:
    static constexpr int kDefaultReplyTimeoutMs = 2000;

    explicit DesktopNotifications(QObject* parent = nullptr);
    ~DesktopNotifications() override;
    DesktopNotifications(const DesktopNotifications&) = delete;
    DesktopNotifications& operator=(const DesktopNotifications&) = delete;

    // True when a session bus is connected; the service on it may still be missing.
    bool connected() const;
    // Sends one notification, replacing the last one this object showed. False
    // (and nothing sent) when no session bus is connected. The tag comes back
    // with activated() and dismissed().
    bool show(const QString& title, const QString& text, int msecs, int tag);
    void setReplyTimeoutMs(int ms) { m_replyTimeoutMs = ms; }

signals:
    // The service took the notification of that tag.
    void shown(int tag);
    // The user clicked the notification of that tag.
    void activated(int tag);
    // The user closed the notification of that tag without clicking it.
    void dismissed(int tag);
    // The service did not take a notification (missing, no answer in time, an
    // error); it went to the log instead.
    void notShown(const QString& title, const QString& text);

private:
    struct Bus;
    std::unique_ptr<Bus> m_bus; // null without a session bus
    int m_replyTimeoutMs = kDefaultReplyTimeoutMs;
};
