#pragma once
// The one reader of a whole file's bytes: a regular file only (a pipe or a
// device could hold the caller for ever), at most a bound the caller names for
// its kind of file, into one buffer of the file's size. It never throws: the
// result says why nothing was read, and the caller decides what that means.

#include <QByteArray>
#include <QString>

struct FileBytes {
    enum class Error {
        None,
        NotFound,   // no such file
        NotAFile,   // a folder, pipe or device
        TooLarge,   // larger than the bound: not read at all
        ReadFailed, // it could not be opened or read
    };
    QByteArray bytes; // the whole file; empty on an error
    Error error = Error::None;
    QString reason; // the error as a sentence naming the file; empty without one

    bool ok() const { return error == Error::None; }
};

FileBytes readFileBytes(const QString& path, qint64 maxBytes);
