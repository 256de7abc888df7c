#pragma once
// A start that fails before any window (the single-instance objects cannot be
// made, a hand-off to the first instance times out) says so: on standard error
// and, wherever a user can see one, in the standard error box. faxdesk.exe has
// no console, so on Windows the box is the only word the user gets.

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>

// What decides whether a box can be shown.
struct DesktopPresence {
    QByteArray qpaPlatform;     // QT_QPA_PLATFORM
    bool displayNamed = false;  // DISPLAY or WAYLAND_DISPLAY is set
    bool alwaysPresent = false; // the system always has a desktop (Windows)

    // The running process's.
    static DesktopPresence current();
};

// False for the offscreen and minimal platforms (nobody could answer the box;
// it would only hang the process); true for any other named platform, on a
// system that always has a desktop, and where a display is named.
bool canShowStartFailureBox(const DesktopPresence& presence);

// Writes "faxdesk: <text>" to standard error and, when a box can be shown,
// shows the standard error box through the Dialogs seam. makeApplication is
// called first when no application object exists yet (the box needs one); it
// returns an owner that keeps the application alive until the box is closed.
void reportStartFailure(const QString& text, const DesktopPresence& presence,
                        const std::function<std::shared_ptr<void>()>& makeApplication);
