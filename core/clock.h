#pragma once
// The one wall clock of the program. Every read of the date and time (record
// stamps, error report names, the cover page's date and time) goes through
// Clock::now(), so a test sets the time with a TestClock instead of racing the
// real one.

#include <QDateTime>

#include <functional>

namespace Clock {

// The local date and time now: the system's, or the test clock's while one is set.
QDateTime now();

} // namespace Clock

// Replaces the system clock for as long as it lives (tests). Not nested: the
// clock it replaced comes back when it is destroyed.
class TestClock {
public:
    using Source = std::function<QDateTime()>;

    // A clock standing still at `fixed` until set() or advance() moves it.
    explicit TestClock(const QDateTime& fixed);
    // A clock that asks `source` at every read (a clock that moves per read).
    explicit TestClock(Source source);
    ~TestClock();
    TestClock(const TestClock&) = delete;
    TestClock& operator=(const TestClock&) = delete;

    void set(const QDateTime& fixed);
    void advance(qint64 msecs);

private:
    QDateTime m_fixed;
};
