#pragma once
// Helpers of the window tests: act on a modal window once it is up, with
// bounded waits, so a test never hangs on a window nobody closes; check the
// contracts of a form (its layout, keyboard order and buddies).

#include <QApplication>
#include <QDeadlineTimer>
#include <QDialog>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>
#include <initializer_list>
#include <utility>

namespace windowtest {

// The widget that Tab moves the focus to from w (skipping labels, group boxes
// and hidden widgets).
inline QWidget* nextTabStop(QWidget* w) {
    for (QWidget* next = w->nextInFocusChain(); next && next != w; next = next->nextInFocusChain())
        if ((next->focusPolicy() & Qt::TabFocus) && next->isVisibleTo(next->window()))
            return next;
    return nullptr;
}

// The controls laid out in parent: its children that are not windows of their
// own (pop-up menus), with those of its group boxes.
inline QList<QWidget*> formControls(const QWidget& parent) {
    QList<QWidget*> out;
    for (QWidget* w : parent.findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (!w->isWindow())
            out << w;
    return out;
}

// Every control lies inside the client area of its parent (the window or a
// group box), and no two of the same parent overlap, but for a bevel (a plain
// frame drawn behind the controls it frames).
inline void expectLaidOut(const QWidget& parent) {
    const QList<QWidget*> controls = formControls(parent);
    for (QWidget* w : controls) {
        const std::string name = w->objectName().toStdString();
        EXPECT_TRUE(parent.rect().contains(w->geometry()))
            << name << " outside " << parent.objectName().toStdString();
        // A group box's controls too, unless a layout places them.
        if (qobject_cast<QGroupBox*>(w) && !w->layout())
            expectLaidOut(*w);
    }
    const auto isBevel = [](const QWidget* w) {
        return w->metaObject() == &QFrame::staticMetaObject;
    };
    for (qsizetype i = 0; i < controls.size(); ++i) {
        for (qsizetype j = i + 1; j < controls.size(); ++j) {
            if (isBevel(controls[i]) || isBevel(controls[j]))
                continue;
            EXPECT_FALSE(controls[i]->geometry().intersects(controls[j]->geometry()))
                << controls[i]->objectName().toStdString() << " overlaps "
                << controls[j]->objectName().toStdString();
        }
    }
}

// Tab walks the named controls of window in this order, from the first.
inline void expectTabOrder(const QWidget& window, const QStringList& names) {
    ASSERT_FALSE(names.isEmpty());
    QWidget* w = window.findChild<QWidget*>(names.first());
    ASSERT_TRUE(w) << names.first().toStdString();
    QStringList walked{w->objectName()};
    for (qsizetype i = 1; i < names.size() && w; ++i)
        if ((w = nextTabStop(w)))
            walked << w->objectName();
    EXPECT_EQ(walked, names);
}

// Each label (first) names its field (second): its mnemonic focuses it.
inline void expectBuddies(const QWidget& window,
                          std::initializer_list<std::pair<const char*, const char*>> pairs) {
    for (const auto& [label, field] : pairs) {
        const auto* l = window.findChild<QLabel*>(QString::fromLatin1(label));
        ASSERT_TRUE(l) << label;
        EXPECT_EQ(l->buddy(), window.findChild<QWidget*>(QString::fromLatin1(field))) << label;
    }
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
