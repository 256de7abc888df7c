#pragma once
// Shared set-up of the fuzz targets: error reports are dropped, and inputs that
// need a file go through one temporary folder per process.

#include "errorreport.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>

namespace fuzz {

inline QTemporaryDir& workDir() {
    static QTemporaryDir dir;
    return dir;
}

inline void setUp() {
    static bool done = false;
    if (done)
        return;
    done = true;
    setErrorReportSink([](const QStringList&) {});
}

inline QString writeInput(const uint8_t* data, size_t size, const char* name = "input.tif") {
    const QString path = workDir().filePath(QString::fromLatin1(name));
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(reinterpret_cast<const char*>(data), qint64(size));
    return path;
}

inline QString outputPath(const char* name = "output.tif") {
    return workDir().filePath(QString::fromLatin1(name));
}

} // namespace fuzz
