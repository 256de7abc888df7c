// The listener inside one process: nothing is delivered before a receiver is
// registered, names arrive in order on the main thread, an intake error is
// reported and the next name still follows, and the process ends normally with
// the listener still running. One test per executable run: the hand-off state
// is process-wide.

#include "singleinstance.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <stdexcept>

namespace {

void pump(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

template <typename Pred> bool pumpUntil(Pred pred, int ms = 10000) {
    QElapsedTimer t;
    t.start();
    while (!pred() && t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return pred();
}

} // namespace

TEST(HandOffListener, DeliversInOrderOnlyToARegisteredReceiverAndSurvivesIntakeErrors) {
    QTemporaryDir run;
    ASSERT_TRUE(run.isValid());
    qputenv("XDG_RUNTIME_DIR", run.path().toUtf8());

    StartSingleInstance({"/own/1", "/own/2"});
    ASSERT_TRUE(IsFirstInstance());
    pump(300); // the listener has the names, but there is no window yet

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

    // A start without names: nothing changes, no restore.
    ForwardCommandLine({});
    pump(200);
    EXPECT_EQ(restores, 2);

    // After the receiver is cleared (the end of the program) nothing is delivered.
    ClearHandOffReceiver();
    ForwardCommandLine({"/late"});
    pump(300);
    EXPECT_EQ(received.size(), 4);
    // The process now ends with the listener still waiting: it must end cleanly.
}
