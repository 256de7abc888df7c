#pragma once
// Cover note files (.cvp): the note lines of one fax, kept in UserFolder "temp/"
// beside the fax image under the same correlation stem (jobFilePath of
// core/correlation.h names both).
//
// Written in the 8-bit code page without a byte-order mark, CR LF after every
// line (the last one included), replaced atomically. Read with a mark selecting
// UTF-8 or UTF-16, otherwise the 8-bit code page.

#include <QString>
#include <QStringList>
#include <optional>

// The line the send exchange appends to the note before it saves and draws it.
inline constexpr const char* kCoverNoteEndLine = "    ";

// Appends the line of four spaces to the note (done once per send, before the
// note is saved and the cover page is drawn).
void appendCoverNoteEndLine(QStringList& note);

// Writes the note lines as they are (no line is added here).
// Throws AppError("Unable to write to <path>") on failure.
void writeCoverNote(const QString& path, const QStringList& note);
// Writes the note file of the fax with this correlation (UserFolder "temp/",
// made when missing) with writeCoverNote. Throws AppError for a correlation
// that names no file and when the file cannot be written.
void writeJobCoverNote(const QString& correlation, const QStringList& note);

// The largest note file read (a note fills one cover page).
inline constexpr qint64 kMaxCoverNoteBytes = qint64(1) * 1024 * 1024;
// The note lines of a file; nullopt when the file cannot be opened. Throws
// AppError when it is larger than kMaxCoverNoteBytes.
std::optional<QStringList> readCoverNote(const QString& path);
