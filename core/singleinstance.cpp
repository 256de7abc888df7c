#include "singleinstance.h"

#include "ansicodec.h"
#include "errors.h"
#include "errortext.h"
#include "handoff.h"
#include "logging.h"
#include "platform.h"

#include <QMetaObject>
#include <QObject>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace {

struct HandOffState {
    std::unique_ptr<platform::HandOffMutex> mutex;
    std::unique_ptr<platform::SharedJobBlock> block;
    std::unique_ptr<platform::HandOffEvent> event;
    bool first = false;
};

// Never destroyed: the listener may still use the objects while the process
// ends; the system closes them with the process.
HandOffState& handOff() {
    static auto* s = new HandOffState;
    return *s;
}

// The receiver and the object whose thread (the main thread) runs deliveries.
// The object is never deleted: a delivery still queued at the end of the
// program must find it alive.
struct ReceiverSlot {
    std::mutex lock;
    std::optional<HandOffReceiver> receiver;
    QObject* context = nullptr;
};

ReceiverSlot& receiverSlot() {
    static auto* s = new ReceiverSlot; // never destroyed, as above
    return *s;
}

std::optional<HandOffReceiver> currentReceiver() {
    std::lock_guard guard(receiverSlot().lock);
    return receiverSlot().receiver;
}

AppError systemError(const std::exception& e) {
    return AppError(errorText(e));
}

void requireObjects() {
    if (!handOff().mutex || !handOff().block || !handOff().event)
        throw AppError(QStringLiteral("The single-instance objects are not open"));
}

} // namespace

// ---- Block layout --------------------------------------------------------------

QByteArray HandOffEncodeName(const QString& name) {
    return toAnsiCut(name, kHandOffNameBytes);
}

qsizetype HandOffAppendNames(std::uint8_t* block, const QList<QByteArray>& names, qsizetype first) {
    // Count comes from a block any process of the user can write: never trust it
    // beyond the slots there are.
    const std::size_t count =
        std::min<std::size_t>(platform::readJobCount(block), platform::kJobSlotCount);
    std::size_t slot = count;
    qsizetype written = 0;
    for (qsizetype i = first; i < names.size() && slot < platform::kJobSlotCount; ++i, ++slot) {
        const QByteArray& name = names[i];
        const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(name.size()),
                                                    platform::kJobSlotSize - 1);
        std::uint8_t* s = platform::jobSlot(block, slot);
        s[0] = static_cast<std::uint8_t>(n);
        std::memcpy(s + 1, name.constData(), n);
        ++written;
    }
    platform::writeJobCount(block,
                            static_cast<std::uint16_t>(count + static_cast<std::size_t>(written)));
    return written;
}

QStringList HandOffTakeNames(std::uint8_t* block) {
    const std::size_t count =
        std::min<std::size_t>(platform::readJobCount(block), platform::kJobSlotCount);
    if (platform::readJobCount(block) > platform::kJobSlotCount)
        qCWarning(lcInstance) << "hand-off block claims" << platform::readJobCount(block)
                              << "names; taking the" << platform::kJobSlotCount
                              << "slots there are";
    QStringList names;
    names.reserve(static_cast<qsizetype>(count));
    for (std::size_t k = 0; k < count; ++k) {
        const std::uint8_t* s = platform::jobSlot(block, k);
        // A length byte is at most 255, so the name always lies inside its slot.
        const std::size_t n = std::min<std::size_t>(s[0], platform::kJobSlotSize - 1);
        names.append(fromAnsi(
            QByteArrayView(reinterpret_cast<const char*>(s + 1), static_cast<qsizetype>(n))));
    }
    platform::writeJobCount(block, 0);
    return names;
}

// ---- The lock --------------------------------------------------------------------

void AcquireHandOffLock() {
    requireObjects();
    platform::HandOffMutex& m = *handOff().mutex;
    switch (m.wait(kHandOffLockTimeoutMs)) {
    case platform::WaitResult::Obtained:
        return;
    case platform::WaitResult::Abandoned:
        // We own it now; give it back so that the next waiter is not locked out
        // by an error that ends this caller's hand-off.
        m.release();
        throw AppError(QString::fromLatin1(kHandOffDiedText));
    case platform::WaitResult::TimedOut:
        throw AppError(QString::fromLatin1(kHandOffNotRespondingText));
    case platform::WaitResult::Failed:
        break;
    }
    throw AppError(QString::fromStdString(m.lastWaitError()));
}

void ReleaseHandOffLock() {
    requireObjects();
    try {
        handOff().mutex->release();
    } catch (const platform::SystemError& e) {
        throw systemError(e);
    }
}

// ---- Start and forward -----------------------------------------------------------

bool IsFirstInstance() {
    return handOff().first;
}

void StartSingleInstance(const QStringList& paths) {
    HandOffState& s = handOff();
    try {
        s.mutex = std::make_unique<platform::HandOffMutex>();
    } catch (const platform::SystemError& e) {
        throw systemError(e);
    }
    s.first = s.mutex->createdByThisProcess();
    qCDebug(lcInstance) << (s.first ? "first instance" : "second instance");

    try {
        s.block = std::make_unique<platform::SharedJobBlock>();
        if (s.first)
            platform::writeJobCount(s.block->data(), 0);
        s.event = std::make_unique<platform::HandOffEvent>();
    } catch (const platform::SystemError& e) {
        if (s.first)
            s.mutex->release(); // held since creation
        throw systemError(e);
    }
    if (s.first) {
        ReleaseHandOffLock();
        auto* thread = new TServerThread; // frees itself
        thread->start();
    }
    ForwardCommandLine(paths);
}

bool ForwardToRunningInstance(const QStringList& paths) {
    HandOffState& s = handOff();
    try {
        auto mutex = std::make_unique<platform::HandOffMutex>(platform::kHandOffMutexName,
                                                              platform::MutexOpening::ExistingOnly);
        if (!mutex->isOpen())
            return false;
        s.mutex = std::move(mutex);
        s.first = false;
        s.block = std::make_unique<platform::SharedJobBlock>();
        s.event = std::make_unique<platform::HandOffEvent>();
    } catch (const platform::SystemError& e) {
        throw systemError(e);
    }
    ForwardCommandLine(paths);
    return true;
}

void ForwardCommandLine(const QStringList& paths) {
    if (paths.isEmpty())
        return;
    requireObjects();
    QList<QByteArray> names;
    names.reserve(paths.size());
    for (const QString& p : paths)
        names.append(HandOffEncodeName(p));

    using SteadyClock = std::chrono::steady_clock;
    qsizetype next = 0;
    auto lastProgress = SteadyClock::now();
    auto pause = std::chrono::milliseconds(1);
    while (next < names.size()) {
        AcquireHandOffLock();
        qsizetype written = 0;
        try {
            std::uint8_t* block = handOff().block->data();
            const qsizetype used =
                std::min<qsizetype>(platform::readJobCount(block), platform::kJobSlotCount);
            const qsizetype free = static_cast<qsizetype>(platform::kJobSlotCount) - used;
            const qsizetype remaining = names.size() - next;
            // A set that fits into an empty block goes in whole, so that another
            // forward's names never come between its names; a longer set goes in
            // as the listener makes room.
            if (free >= remaining ||
                (remaining > static_cast<qsizetype>(platform::kJobSlotCount) && free > 0))
                written = HandOffAppendNames(block, names, next);
        } catch (...) {
            ReleaseHandOffLock();
            throw;
        }
        ReleaseHandOffLock();
        try {
            handOff().event->set();
        } catch (const platform::SystemError& e) {
            throw systemError(e);
        }
        if (written > 0) {
            next += written;
            lastProgress = SteadyClock::now();
            pause = std::chrono::milliseconds(1);
            continue;
        }
        // The block is full: wait for the listener to empty it.
        if (SteadyClock::now() - lastProgress > std::chrono::milliseconds(kHandOffLockTimeoutMs)) {
            qCWarning(lcInstance) << "hand-off block stays full;" << names.size() - next << "of"
                                  << names.size() << "names were not handed over";
            throw AppError(QString::fromLatin1(kHandOffNotRespondingText));
        }
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, std::chrono::milliseconds(20));
    }
}

// ---- Receiver ----------------------------------------------------------------------

void SetHandOffReceiver(HandOffReceiver receiver) {
    {
        ReceiverSlot& slot = receiverSlot();
        std::lock_guard guard(slot.lock);
        if (!slot.context)
            slot.context = new QObject; // lives in the calling (main) thread
        slot.receiver = std::move(receiver);
    }
    // Wake the listener: names it took in before the window existed go now.
    if (handOff().event) {
        try {
            handOff().event->set();
        } catch (const platform::SystemError& e) {
            qCWarning(lcInstance) << "cannot wake the listener:" << e.what();
        }
    }
}

void ClearHandOffReceiver() {
    std::lock_guard guard(receiverSlot().lock);
    receiverSlot().receiver.reset();
}

// ---- The listener --------------------------------------------------------------------

TServerThread::TServerThread() {
    setObjectName(QStringLiteral("TServerThread"));
    connect(this, &QThread::finished, this, &QObject::deleteLater);
}

TServerThread::~TServerThread() = default;

void TServerThread::OpenFile() {
    const auto receiver = currentReceiver();
    if (!receiver || !receiver->openFile)
        return;
    // An error in one name's intake is reported and never reaches the listener.
    QString error;
    try {
        receiver->openFile(FileName);
        return;
    } catch (const std::exception& e) {
        error = errorText(e);
    } catch (...) {
        error = QStringLiteral("Unknown error");
    }
    qCWarning(lcInstance) << "intake of" << FileName << "failed:" << error;
    if (receiver->reportError)
        receiver->reportError(error);
}

void TServerThread::RestoreWindow() {
    if (FileNames.isEmpty())
        return;
    const auto receiver = currentReceiver();
    if (receiver && receiver->restoreWindow)
        receiver->restoreWindow();
}

void TServerThread::deliver() {
    QObject* context = nullptr;
    {
        std::lock_guard guard(receiverSlot().lock);
        if (!receiverSlot().receiver)
            return; // kept until a receiver exists
        context = receiverSlot().context;
    }
    for (const QString& name : std::as_const(FileNames)) {
        FileName = name;
        if (FileName.isEmpty()) {
            qCWarning(lcInstance) << "an empty name in the hand-off block was skipped";
            continue;
        }
        QMetaObject::invokeMethod(
            context, [this] { OpenFile(); }, Qt::BlockingQueuedConnection);
    }
    QMetaObject::invokeMethod(
        context, [this] { RestoreWindow(); }, Qt::BlockingQueuedConnection);
    FileNames.clear();
}

void TServerThread::run() {
    HandOffState& s = handOff();
    // After a failed pass the names are still in the block and nobody may signal
    // again: look again after a second.
    bool retry = false;
    for (;;) {
        const platform::WaitResult r = s.event->wait(retry ? 1000 : platform::kInfinite);
        if (r == platform::WaitResult::Failed) {
            qCWarning(lcInstance) << "waiting for the hand-off event failed:"
                                  << QString::fromStdString(s.event->lastWaitError());
            QThread::msleep(1000);
            retry = true;
            continue;
        }
        if (r != platform::WaitResult::Obtained && !retry)
            continue;
        try {
            AcquireHandOffLock();
            QStringList taken;
            try {
                taken = HandOffTakeNames(s.block->data());
            } catch (...) {
                ReleaseHandOffLock();
                throw;
            }
            ReleaseHandOffLock();
            FileNames += taken;
            retry = false;
        } catch (const AppError& e) {
            qCWarning(lcInstance) << "hand-off failed:" << e.message();
            retry = true;
        } catch (const std::exception& e) {
            qCWarning(lcInstance) << "hand-off failed:" << e.what();
            retry = true;
        }
        if (!FileNames.isEmpty())
            deliver();
    }
}
