/*
 * Judges from the environment whether an error box can appear, and reports a failed start on
 * standard error before trying the box.
 */
#include "startfailure.h"

#include "dialogs.h"
#include "platform.h"

#include <QCoreApplication>

#include <cstdio>
#include <memory>

DesktopPresence DesktopPresence::current() {
    DesktopPresence presence;
    presence.qpaPlatform = qgetenv("QT_QPA_PLATFORM");
    presence.displayNamed =
        !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
    presence.alwaysPresent = platform::desktopAlwaysPresent();
    return presence;
}

bool canShowStartFailureBox(const DesktopPresence& presence) {
    const QByteArray& qpa = presence.qpaPlatform;
    if (qpa.startsWith("offscreen") || qpa.startsWith("minimal"))
        return false;
    // With no platform named, an always-present desktop or a display variable is needed; "xcb"
    // passes on its name alone.
    return !qpa.isEmpty() || presence.alwaysPresent || presence.displayNamed;
}

void reportStartFailure(const QString& text, const DesktopPresence& presence,
                        const std::function<std::shared_ptr<void>()>& makeApplication) {
    std::fprintf(stderr, "faxdesk: %s\n", text.toLocal8Bit().constData());
    std::fflush(stderr);
    if (!canShowStartFailureBox(presence))
        return;
    // Declared outside the if, so the application made there lives until the box returns.
    std::shared_ptr<void> application;
    if (!QCoreApplication::instance())
        application = makeApplication();
    Dialogs::showError(nullptr, text);
}
