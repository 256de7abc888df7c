#pragma once
// Helpers of the window tests: act on a modal window once it is up, with
// bounded waits, so a test never hangs on a window nobody closes.

#include <QApplication>
#include <QDeadlineTimer>
#include <QDialog>
#include <QPointer>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>

namespace windowtest {

// The widget that Tab moves the focus to from w (skipping labels, group boxes
// and hidden widgets).
inline QWidget* nextTabStop(QWidget* w) {
    for (QWidget* next = w->nextInFocusChain(); next && next != w; next = next->nextInFocusChain())
        if ((next->focusPolicy() & Qt::TabFocus) && next->isVisibleTo(next->window()))
            return next;
    return nullptr;
}

// Runs act on the modal window once it is up and is a W (looked for every
// 10 ms, at most 5 s; the test fails when none comes up). whenShown<QDialog>
// takes whatever modal window comes. Closing the window is act's part: should
// it still be open 10 s after it came up, it is rejected and the test fails.
template <class W> void whenShown(std::function<void(W*)> act) {
    auto* poll = new QTimer(qApp);
    const QDeadlineTimer deadline(5000);
    QObject::connect(poll, &QTimer::timeout, qApp, [poll, deadline, act = std::move(act)]() {
        if (W* window = qobject_cast<W*>(QApplication::activeModalWidget())) {
            poll->deleteLater();
            poll->stop();
            // The watch ends with the window, so a window shown again later is
            // not blamed for this one.
            auto* leftOpen = new QTimer(window);
            leftOpen->setSingleShot(true);
            QObject::connect(window, &QDialog::finished, leftOpen, &QObject::deleteLater);
            QObject::connect(leftOpen, &QTimer::timeout, window, [window] {
                if (window->isVisible()) {
                    ADD_FAILURE() << "window left open: " << window->metaObject()->className();
                    window->reject();
                }
            });
            leftOpen->start(10000);
            act(window);
        } else if (deadline.hasExpired()) {
            poll->deleteLater();
            poll->stop();
            ADD_FAILURE() << "window never came up";
        }
    });
    poll->start(10);
}

} // namespace windowtest
