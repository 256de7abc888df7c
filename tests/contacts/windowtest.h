#pragma once
// Helpers of the contacts window tests: act on a modal window once it is up,
// with bounded waits, so a test never hangs on a window nobody closes.

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>

namespace windowtest {

// The visible top-level window of type W, or null.
template <class W> W* visibleWindow() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* found = qobject_cast<W*>(w); found && found->isVisible())
            return found;
    return nullptr;
}

// The widget that Tab moves the focus to from w (skipping labels, group boxes
// and hidden widgets).
inline QWidget* nextTabStop(QWidget* w) {
    for (QWidget* next = w->nextInFocusChain(); next && next != w; next = next->nextInFocusChain())
        if ((next->focusPolicy() & Qt::TabFocus) && next->isVisibleTo(next->window()))
            return next;
    return nullptr;
}

// Runs act on the window of type W once it is visible (polled every 10 ms, at
// most 5 s). Should the window still be open 10 s later, it is closed and the
// test fails.
template <class W> void whenShown(std::function<void(W*)> act) {
    auto* poll = new QTimer(qApp);
    QElapsedTimer clock;
    clock.start();
    QObject::connect(poll, &QTimer::timeout, qApp, [poll, clock, act]() {
        if (W* window = visibleWindow<W>()) {
            poll->stop();
            poll->deleteLater();
            QPointer<W> guard(window);
            QTimer::singleShot(10000, qApp, [guard] {
                if (guard && guard->isVisible()) {
                    ADD_FAILURE() << "window left open: " << guard->objectName().toStdString();
                    guard->reject();
                }
            });
            act(window);
        } else if (clock.elapsed() > 5000) {
            poll->stop();
            poll->deleteLater();
            ADD_FAILURE() << "window never came up";
        }
    });
    poll->start(10);
}

} // namespace windowtest
