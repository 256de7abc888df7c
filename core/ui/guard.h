#pragma once
// The guard every window handler runs in. An exception that leaves a Qt slot
// would end the process; instead an AppError or std::exception that leaves a
// handler is shown in the standard error box (through the Dialogs seam) and the
// program goes on.
//
//     connectGuarded(SendButton, &QPushButton::clicked, this, [this] { SendButtonClick(); });
//     guarded(this, [&] { FormShow(); });

#include "errors.h"
#include "errortext.h"

#include <QObject>
#include <QString>

#include <exception>
#include <functional>
#include <type_traits>
#include <utility>

class QWidget;

// Shows the message of an error that left a handler, in the standard error box.
void showHandlerError(QWidget* parent, const QString& text);

// The outcome function of a write made later (an empty text: written) that
// shows a failure the same way. The box has no parent once parent is gone.
std::function<void(const QString& error)> showWriteFailure(QWidget* parent);

template <class F> void guarded(QWidget* parent, F&& handler) {
    try {
        std::forward<F>(handler)();
    } catch (const std::exception& e) {
        showHandlerError(parent, errorText(e));
    }
}

// Calls `handler` with the signal's arguments when it takes them, else with
// none. A function template of its own, so that every compiler discards the
// call that does not fit (clang does not inside the nested lambda).
template <class F, class... Args> void callWithOrWithout(F& handler, const Args&... args) {
    if constexpr (std::is_invocable_v<F&, const Args&...>)
        handler(args...);
    else
        handler();
}

// QObject::connect with the handler run in the guard. The handler takes the
// signal's arguments, or none.
template <class Sender, class Signal, class F>
QMetaObject::Connection connectGuarded(const Sender* sender, Signal signal, QWidget* receiver,
                                       F handler) {
    return QObject::connect(sender, signal, receiver,
                            [receiver, handler = std::move(handler)](const auto&... args) mutable {
                                guarded(receiver, [&] { callWithOrWithout(handler, args...); });
                            });
}
