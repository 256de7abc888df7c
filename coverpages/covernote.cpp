#include "covernote.h"

#include "textfile.h"

void appendCoverNoteEndLine(QStringList& note) {
    note.append(QString::fromLatin1(kCoverNoteEndLine));
}

void writeCoverNote(const QString& path, const QStringList& note) {
    writeTextFile(path, note, TextEncoding::Ansi);
}

std::optional<QStringList> readCoverNote(const QString& path) {
    std::optional<TextFile> file = readTextFile(path, kMaxCoverNoteBytes);
    if (!file)
        return std::nullopt;
    return file->lines;
}
