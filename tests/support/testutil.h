#pragma once
#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

namespace testutil {

// Writes bytes to a file, creating its folder; fails the test on error.
void writeFile(const QString& path, const QByteArray& bytes);
// Reads a whole file; empty when missing.
QByteArray readFile(const QString& path);
// Folder of the built executables (faxdesk, tools).
QString binDir();
// Root of the source tree.
QString sourceDir();

} // namespace testutil
