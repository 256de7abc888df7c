#pragma once
// Single-instance hand-off: the first process of a user keeps the cabinet
// window and a listener thread; every later process writes its command-line
// paths into the shared job block, wakes the listener and ends. The first
// process passes its own paths through the same block, so every path reaches
// the intake by one road, on the main thread.
//
// The shared objects are those of platform/handoff.h. A forward that needs more
// slots than are free waits for the listener to empty the block (at most
// 10000 ms without progress, then "Spoolwright server process is not
// responding"); it never writes past the block. See docs/single-instance.md.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QThread>

#include <cstdint>
#include <functional>

class QObject;

// Fixed texts of the hand-off errors (they do not go through the message lookup).
inline constexpr const char* kHandOffDiedText = "Spoolwright server process has apparently died";
inline constexpr const char* kHandOffNotRespondingText =
    "Spoolwright server process is not responding";
// Longest lock wait.
inline constexpr std::uint32_t kHandOffLockTimeoutMs = 10000;
// Longest name in a slot, in 8-bit bytes.
inline constexpr qsizetype kHandOffNameBytes = 255;

// True when this process created the hand-off mutex (it is the first instance).
bool IsFirstInstance();

// Creates or opens the hand-off objects, decides IsFirstInstance, starts the
// listener when first, then forwards `paths` (this process's command-line
// arguments). Throws AppError with the system's or the fixed error text.
void StartSingleInstance(const QStringList& paths);
// For helpers that deliver print jobs (never a start of the program): forwards
// paths to the first instance that runs for this user and returns true; returns
// false, creating and changing nothing, when none runs. It never becomes the
// first instance, so it needs no display. Not to be combined with
// StartSingleInstance in one process. Throws AppError as ForwardCommandLine.
bool ForwardToRunningInstance(const QStringList& paths);
// Appends paths to the block in order and signals the listener; nothing when
// `paths` is empty. Throws AppError.
void ForwardCommandLine(const QStringList& paths);
// Waits for the hand-off mutex, at most kHandOffLockTimeoutMs. Throws AppError:
// kHandOffDiedText when the previous owner ended holding it (the mutex is
// released again first), kHandOffNotRespondingText on time-out, the system's
// text when the wait fails.
void AcquireHandOffLock();
void ReleaseHandOffLock();

// Where handed-over names go. Registered by the program once its main window
// exists; nothing is delivered before. The functions run on the main thread.
struct HandOffReceiver {
    std::function<void(const QString&)> openFile;    // the intake of one name
    std::function<void()> restoreWindow;             // after names were taken in
    std::function<void(const QString&)> reportError; // an error of one name's intake
};
// Must be called on the main thread, with a running or soon running event loop.
void SetHandOffReceiver(HandOffReceiver receiver);
// Stops delivery (at the end of the program); names not yet delivered are dropped.
void ClearHandOffReceiver();

// The listener of the first instance. It only copies names out of the block
// under the mutex and hands each one to the main thread by a blocking call.
class TServerThread : public QThread {
    Q_OBJECT
public:
    // Creates the thread; it frees itself when its body ends (it never does:
    // it runs until the process ends).
    TServerThread();
    ~TServerThread() override;

    // Main thread: hands FileName to the receiver's intake.
    void OpenFile();
    // Main thread: brings the program to the front when FileNames holds names.
    void RestoreWindow();

protected:
    void run() override; // Execute

private:
    void deliver();

    QString FileName;
    QStringList FileNames;
};

// ---- Block layout helpers (used by the hand-off and by tests) -------------------

// Converts a name to the 8-bit code page and cuts it to 255 bytes without
// splitting a character.
QByteArray HandOffEncodeName(const QString& name);
// Appends as many names as fit to the block, starting at its Count (taken as at
// most 128); returns how many were written and raises Count by that number.
qsizetype HandOffAppendNames(std::uint8_t* block, const QList<QByteArray>& names, qsizetype first);
// Takes every waiting name out of the block (at most 128, each at most its slot)
// and sets Count to 0.
QStringList HandOffTakeNames(std::uint8_t* block);
