#pragma once
// Error reports: one text file per failure that the program does not show
// (image conversions), written into the server installation's error folder.
//
// A report lists the note (when given), the error's class name and message,
// and the call stack where the error was thrown. The file is named
// <executable file name>-yyyy-mm-dd-hhnnsszzz.txt (local time, 24-hour clock,
// milliseconds in three digits).

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <exception>
#include <functional>

// Writes one report for an error being handled. Never throws: when the report
// folder cannot be written, the report goes to "error/" in the user folder, a
// folder only this user can enter (never a shared one such as the temporary
// folder), and when that fails too it is dropped with a warning on the
// faxdesk.config log category. A link at a report's name is never followed.
void WriteErrorReport(const std::exception& E, const QString& Note = QString()) noexcept;

// The folder reports go to (ends with a separator); the server configuration
// sets it to its ErrorDir at start. Empty until then: reports then go to the
// user folder's "error/".
void setErrorReportFolder(const QString& folder);
QString errorReportFolder();

// The file name (without folder) of a report written at the given local time.
QString errorReportFileName(const QDateTime& localTime);
// The lines of a report.
QStringList errorReportLines(const std::exception& E, const QString& Note);
// The path of the last report written (empty when none); for tests and logs.
QString lastErrorReportPath();

// When a sink is set, reports are handed to it instead of being written to a
// file (command-line tools print them; fuzzing drops them). An empty function
// restores files.
using ErrorReportSink = std::function<void(const QStringList& lines)>;
void setErrorReportSink(ErrorReportSink sink);
