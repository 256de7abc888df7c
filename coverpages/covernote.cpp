/*
 * Saves and reads a fax's note lines through the text file helpers; for a job, the correlation is
 * first turned into the file's path.
 */
#include "covernote.h"

#include "correlation.h"
#include "errors.h"
#include "folders.h"
#include "roots.h"
#include "textfile.h"

void appendCoverNoteEndLine(QStringList& note) {
    note.append(QString::fromLatin1(kCoverNoteEndLine));
}

void writeCoverNote(const QString& path, const QStringList& note) {
    writeTextFile(path, note, TextEncoding::Ansi);
}

void writeJobCoverNote(const QString& correlation, const QStringList& note) {
    const std::optional<QString> path = jobFilePath(correlation, JobFile::CoverNote);
    if (!path)
        throw AppError(QStringLiteral("Invalid fax identifier \"%1\".").arg(correlation));
    // Comes after the identifier check, so a bad one creates no folder, and before the write,
    // which needs it.
    makeFolderPath(UserFolder() + QStringLiteral("temp"));
    writeCoverNote(*path, note);
}

std::optional<QStringList> readCoverNote(const QString& path) {
    std::optional<TextFile> file = readTextFile(path, kMaxCoverNoteBytes);
    if (!file)
        return std::nullopt;
    return file->lines;
}
