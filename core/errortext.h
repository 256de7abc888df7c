#pragma once
// The one way from an exception to the text the user and the log see.

#include "errors.h"

#include <QString>

#include <exception>

// An AppError's message, else what() as the system writes it (the 8-bit
// encoding of the locale).
inline QString errorText(const std::exception& e) {
    if (const auto* app = dynamic_cast<const AppError*>(&e))
        return app->message();
    return QString::fromLocal8Bit(e.what());
}
