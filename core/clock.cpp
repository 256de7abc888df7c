/*
 * Holds one process-wide time source behind a mutex; an empty source means the system clock. A
 * test clock installs its source on construction and clears it on destruction.
 */
#include "clock.h"

#include <QMutex>

namespace {

QMutex& sourceMutex() {
    static QMutex m;
    return m;
}
TestClock::Source& testSource() {
    static TestClock::Source source;
    return source;
}

void install(TestClock::Source source) {
    QMutexLocker lock(&sourceMutex());
    testSource() = std::move(source);
}

} // namespace

QDateTime Clock::now() {
    TestClock::Source source;
    {
        // The source is copied here and called after the lock is released: a fixed clock's source
        // locks the same non-recursive mutex, so calling it inside this block would deadlock.
        QMutexLocker lock(&sourceMutex());
        source = testSource();
    }
    return source ? source() : QDateTime::currentDateTime();
}

TestClock::TestClock(const QDateTime& fixed) : m_fixed(fixed) {
    install([this] {
        QMutexLocker lock(&sourceMutex());
        return m_fixed;
    });
}

TestClock::TestClock(Source source) {
    install(std::move(source));
}

TestClock::~TestClock() {
    install({});
}

void TestClock::set(const QDateTime& fixed) {
    QMutexLocker lock(&sourceMutex());
    m_fixed = fixed;
}

void TestClock::advance(qint64 msecs) {
    QMutexLocker lock(&sourceMutex());
    m_fixed = m_fixed.addMSecs(msecs);
}
