// DesktopNotifications where the system has no session bus (Windows): nothing
// is connected, and the balloons that the tray cannot show go to the log.

#include "desktopnotifications.h"

struct DesktopNotifications::Bus {};

DesktopNotifications::DesktopNotifications(QObject* parent) : QObject(parent) {}

DesktopNotifications::~DesktopNotifications() = default;

bool DesktopNotifications::connected() const {
    return false;
}

bool DesktopNotifications::show(const QString&, const QString&, int, int) {
    return false;
}
