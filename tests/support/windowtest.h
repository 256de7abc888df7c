#pragma once
// Helpers of the window tests: act on a modal window once it is up, with
// bounded waits, so a test never hangs on a window nobody closes; check the
// contracts of a form (its layout, texts that fit, keyboard order, buddies and
// the names a screen reader speaks).

#include "formbuilder.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QDeadlineTimer>
#include <QDialog>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QPointer>
#include <QRadioButton>
#include <QStringList>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <functional>
#include <gtest/gtest.h>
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

// The controls laid out in parent: its named children that are not windows of
// their own (pop-up menus), with those of its group boxes. (Every control of a
// form has a name; the window's announcement board has none and no size.)
inline QList<QWidget*> formControls(const QWidget& parent) {
    QList<QWidget*> out;
    for (QWidget* w : parent.findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (!w->isWindow() && !w->objectName().isEmpty())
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

// Every text of the form is drawn whole in its control, in the control's
// font: labels and captions (also scaled, at QT_SCALE_FACTOR 1.5 or 2).
inline void expectTextsFit(const QWidget& window) {
    // A run at a scale factor measures at that factor, or it proves nothing.
    if (const QByteArray factor = qgetenv("QT_SCALE_FACTOR"); !factor.isEmpty()) {
        EXPECT_DOUBLE_EQ(window.devicePixelRatioF(), factor.toDouble());
    }
    for (QWidget* w : window.findChildren<QWidget*>()) {
        if (w->objectName().isEmpty() || w->isWindow() || !w->isVisibleTo(&window))
            continue;
        const std::string name = w->objectName().toStdString();
        if (auto* label = qobject_cast<QLabel*>(w)) {
            if (label->text().isEmpty() || label->wordWrap())
                continue;
            EXPECT_LE(label->sizeHint().width(), label->width()) << name << " cuts its text";
            EXPECT_LE(label->fontMetrics().height(), label->height())
                << name << " cuts its text's height";
        } else if (qobject_cast<QCheckBox*>(w) || qobject_cast<QRadioButton*>(w)) {
            EXPECT_LE(w->sizeHint().width(), w->width()) << name << " cuts its caption";
        } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
            if (qobject_cast<QToolButton*>(w) && !button->icon().isNull())
                continue; // its caption is a name, never drawn
            QString text = button->text();
            text.remove(u'&');
            const int margins =
                w->style()->pixelMetric(QStyle::PM_ButtonMargin, nullptr, w) +
                2 * w->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, w);
            EXPECT_LE(w->fontMetrics().horizontalAdvance(text) + margins, w->width())
                << name << " cuts its caption";
            EXPECT_LE(w->fontMetrics().height(), w->height())
                << name << " cuts its caption's height";
        } else if (auto* box = qobject_cast<QGroupBox*>(w)) {
            EXPECT_LE(box->fontMetrics().horizontalAdvance(box->title()), box->width())
                << name << " cuts its title";
        }
    }
}

// A screen reader's view of window (Qt's accessibility tree): every control a
// user works that is on the screen has a name, its own or that of the label
// that labels it. Reports each one without, by its object name.
inline void expectNamedForScreenReaders(QWidget& window) {
    const auto worked = [](QAccessible::Role role) {
        switch (role) {
        case QAccessible::PushButton:
        case QAccessible::CheckBox:
        case QAccessible::RadioButton:
        case QAccessible::EditableText:
        case QAccessible::ComboBox:
        case QAccessible::List:
        case QAccessible::Table:
        case QAccessible::SpinBox:
        case QAccessible::ButtonMenu:
        case QAccessible::ButtonDropDown:
            return true;
        default:
            return false;
        }
    };
    const auto hasName = [](QAccessibleInterface* a) {
        if (!a->text(QAccessible::Name).trimmed().isEmpty())
            return true;
        for (const auto& [label, relation] : a->relations(QAccessible::Label))
            if (label && !label->text(QAccessible::Name).trimmed().isEmpty())
                return true;
        return false;
    };
    QList<QAccessibleInterface*> todo{QAccessible::queryAccessibleInterface(&window)};
    ASSERT_TRUE(todo.first());
    int walked = 0;
    while (!todo.isEmpty() && ++walked < 10000) {
        QAccessibleInterface* a = todo.takeLast();
        // What is not on the screen (once the window shows) is not read.
        const QObject* o = a->object();
        const bool shown = o && o->isWidgetType()
                               ? static_cast<const QWidget*>(o)->isVisibleTo(&window)
                               : !a->state().invisible || !window.isVisible();
        if (!shown)
            continue;
        if (worked(a->role()) && !hasName(a)) {
            ADD_FAILURE() << "no name for a screen reader: "
                          << (o ? o->objectName().toStdString() : std::string("(an item)"))
                          << " role " << a->role();
        }
        for (int i = 0; i < a->childCount(); ++i)
            if (QAccessibleInterface* child = a->child(i))
                todo << child;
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
    // As text, so a failure names the controls.
    EXPECT_EQ(walked.join(u' ').toStdString(), names.join(u' ').toStdString());
}

// Tab walks the controls of window in the order of its form table.
inline void expectTabOrder(const QWidget& window, const form::Window& table) {
    QStringList names;
    for (const char* name : table.tabOrder)
        names << QString::fromLatin1(name);
    expectTabOrder(window, names);
}

// Each label of window's form table names its buddy there: its mnemonic
// focuses that field.
inline void expectBuddies(const QWidget& window, const form::Window& table) {
    for (const form::Control& control : table.controls) {
        if (!control.buddy)
            continue;
        const auto* label = window.findChild<QLabel*>(QString::fromLatin1(control.name));
        ASSERT_TRUE(label) << control.name;
        EXPECT_EQ(label->buddy(), window.findChild<QWidget*>(QString::fromLatin1(control.buddy)))
            << control.name;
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

// A window's controls, as the window found them by the object names of its form
// table: ui(window).SendButton.
template <class Window> const auto& ui(const Window& window) {
    return window.controls();
}
