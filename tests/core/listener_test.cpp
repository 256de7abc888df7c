// The listener inside one process: nothing is delivered before a receiver is
// registered, names arrive in order on the main thread, an intake error is
// reported and the next name still follows, and the process ends normally with
// the listener still running. One test per executable run: the hand-off state
// is process-wide.

#include "handoff.h"
#include "scopedenv.h"
#include "singleinstance.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <stdexcept>

namespace {

// Runs the event loop until pred holds, at most 10 s.
template <typename Pred> bool pumpUntil(Pred pred) {
    QDeadlineTimer deadline(10000);
    while (!pred() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return pred();
}

// True once the listener has taken every name out of the shared block.
bool blockEmptied() {
    AcquireHandOffLock();
    const bool empty = platform::readJobCount(platform::SharedJobBlock().data()) == 0;
    ReleaseHandOffLock();
    return empty;
}

} // namespace

TEST(HandOffListener, DeliversInOrderOnlyToARegisteredReceiverAndSurvivesIntakeErrors) {
    QTemporaryDir run;
    ASSERT_TRUE(run.isValid());
    const testutil::ScopedEnv runtimeFolder("XDG_RUNTIME_DIR", run.path().toUtf8());

    StartSingleInstance({"/own/1", "/own/2"});
    ASSERT_TRUE(IsFirstInstance());
    // The listener has the names, but there is no window yet.
    ASSERT_TRUE(pumpUntil(blockEmptied));

    QStringList received;
    QStringList errors;
    int restores = 0;
    bool onMainThread = true;
    SetHandOffReceiver({
        [&](const QString& name) {
            onMainThread = onMainThread && QThread::currentThread() == qApp->thread();
            received.append(name);
            if (name == "/boom")
                throw std::runtime_error("intake failed");
        },
        [&] { ++restores; },
        [&](const QString& text) { errors.append(text); },
    });
    EXPECT_TRUE(received.isEmpty()); // delivered by the event loop, not inside the call
    ASSERT_TRUE(pumpUntil([&] { return restores == 1; }));
    EXPECT_EQ(received, QStringList({"/own/1", "/own/2"}));

    ForwardCommandLine({"/boom", "/after"});
    ASSERT_TRUE(pumpUntil([&] { return restores == 2; }));
    EXPECT_EQ(received, QStringList({"/own/1", "/own/2", "/boom", "/after"}));
    EXPECT_EQ(errors, QStringList({"intake failed"}));
    EXPECT_TRUE(onMainThread);

    // A start without names: nothing changes, no restore (the next start's
    // names bring the only one).
    ForwardCommandLine({});
    ForwardCommandLine({"/next"});
    ASSERT_TRUE(pumpUntil([&] { return received.size() == 5; }));
    ASSERT_TRUE(pumpUntil([&] { return restores >= 3; }));
    EXPECT_EQ(restores, 3);

    // After the receiver is cleared (the end of the program) nothing is delivered.
    ClearHandOffReceiver();
    ForwardCommandLine({"/late"});
    ASSERT_TRUE(pumpUntil(blockEmptied));
    QCoreApplication::processEvents();
    EXPECT_EQ(received.size(), 5);
    // The process now ends with the listener still waiting: it must end cleanly.
}
