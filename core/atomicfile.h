#pragma once
// The one atomic writer: every file the program rewrites goes through it, so a
// crash or a full disk leaves the old file intact, never a truncated one.

#include <QByteArrayView>
#include <QString>

// Replaces the file at path with data (write to a temporary, then rename).
// Throws AppError("Unable to write to <path>") on failure.
void writeFileAtomically(const QString& path, QByteArrayView data);
