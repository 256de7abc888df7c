/*
 * Exercises the mutex, shared block and event through which processes hand over print jobs.
 * Several objects of one class stand for several instances: some live side by side in one thread,
 * others in a second thread or a forked child. The child cases cover holders that die without
 * releasing. Pipes, promises and waitpid fix the order of steps, so that a holder surely owns the
 * mutex, or is surely gone, before the next check.
 */
#include "handoff.h"
#include "platform.h"
#include "runtimefolder.h"

#include <QByteArray>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <future>
#include <poll.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using platform::WaitResult;

namespace {

class HandOffObjects : public OwnRuntimeFolder {};

// Runs `body` in a child process; returns its pid. The child never returns.
template <typename F> pid_t inChild(F body) {
    // The child leaves by _exit, so the exit handlers and buffered output it inherited from the
    // test program are not run or written a second time.
    const pid_t pid = ::fork();
    if (pid == 0) {
        body();
        ::_exit(0);
    }
    return pid;
}

// Reads one byte from the pipe within two seconds.
bool waitByte(int fd) {
    // The poll bounds the wait, so a child that never writes fails the test instead of hanging it.
    pollfd p{fd, POLLIN, 0};
    char c;
    return ::poll(&p, 1, 2000) == 1 && ::read(fd, &c, 1) == 1;
}

} // namespace

TEST_F(HandOffObjects, OnlyTheFirstCreatesAndTheClaimEndsWithItsHolder) {
    {
        platform::HandOffMutex first;
        EXPECT_TRUE(first.createdByThisProcess());
        first.release(); // initial ownership
        platform::HandOffMutex second;
        EXPECT_FALSE(second.createdByThisProcess());
        EXPECT_EQ(second.wait(1000), WaitResult::Obtained);
        second.release();
    }
    platform::HandOffMutex again;
    EXPECT_TRUE(again.createdByThisProcess());
    again.release();
}

TEST_F(HandOffObjects, AFirstInstanceKilledWithSigkillLeavesNoClaim) {
    int ready[2];
    ASSERT_EQ(::pipe2(ready, O_NONBLOCK), 0);
    const pid_t child = inChild([&] {
        platform::HandOffMutex m; // first: owns the mutex and never releases it
        if (!m.createdByThisProcess())
            ::_exit(3);
        (void)!::write(ready[1], "x", 1);
        ::pause();
    });
    // The byte arrives only once the child has created the mutex; killing it earlier would prove
    // nothing.
    ASSERT_TRUE(waitByte(ready[0]));
    ::kill(child, SIGKILL);
    // Reaping the child makes sure it is dead before the next object is constructed.
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(ready[0]);
    ::close(ready[1]);

    platform::HandOffMutex next; // takes the mutex the dead process held
    EXPECT_TRUE(next.createdByThisProcess());
    next.release();
    EXPECT_EQ(next.wait(1000), WaitResult::Obtained);
    next.release();
}

TEST_F(HandOffObjects, WaitReportsTimeOutAndAbandonedOwnership) {
    platform::HandOffMutex first;
    first.release();

    std::promise<WaitResult> held;
    std::promise<void> done;
    std::thread holder([&] {
        platform::HandOffMutex m;
        held.set_value(m.wait(1000));
        done.get_future().wait_for(std::chrono::seconds(10));
        m.release();
    });
    ASSERT_EQ(held.get_future().get(), WaitResult::Obtained);
    EXPECT_EQ(first.wait(20), WaitResult::TimedOut);
    // Set only after the timed-out wait, as the holder keeps the mutex until then; the join then
    // guarantees its release before the child competes for it.
    done.set_value();
    holder.join();

    const pid_t child = inChild([] {
        platform::HandOffMutex m;
        if (m.wait(1000) != WaitResult::Obtained)
            ::_exit(3);
        ::_exit(0); // ends owning it
    });
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    // Status 3 would mean the child never owned the mutex, leaving nothing to abandon.
    ASSERT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(first.wait(1000), WaitResult::Abandoned); // owned now
    first.release();
    EXPECT_EQ(first.wait(1000), WaitResult::Obtained); // the next wait is normal
    first.release();
}

TEST_F(HandOffObjects, TheBlockIsSharedAndStartsEmpty) {
    platform::SharedJobBlock a;
    platform::SharedJobBlock b;
    EXPECT_EQ(a.size(), 32770u);
    EXPECT_EQ(platform::readJobCount(a.data()), 0);
    platform::writeJobCount(a.data(), 0x1234);
    // The count is stored low byte first: 0x1234 becomes 0x34, 0x12.
    EXPECT_EQ(b.data()[0], 0x34);
    EXPECT_EQ(b.data()[1], 0x12);
    // Last byte of the last slot: 2 count bytes + 127 * 256 + 255 = 32769, the end of the
    // 32770-byte block.
    platform::jobSlot(a.data(), 127)[255] = 7;
    EXPECT_EQ(b.data()[32769], 7);
}

TEST_F(HandOffObjects, TheEventResetsItselfAndSetsBeforeAWaitWakeItOnce) {
    platform::HandOffEvent listener;
    platform::HandOffEvent writer;
    EXPECT_EQ(listener.wait(10), WaitResult::TimedOut);
    writer.set();
    writer.set();
    writer.set();
    EXPECT_EQ(listener.wait(1000), WaitResult::Obtained);
    EXPECT_EQ(listener.wait(10), WaitResult::TimedOut);

    std::thread late([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        writer.set();
    });
    EXPECT_EQ(listener.wait(5000), WaitResult::Obtained);
    late.join();
}
