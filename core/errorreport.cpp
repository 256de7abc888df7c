#include "errorreport.h"

#include "ansicodec.h"
#include "clock.h"
#include "errors.h"
#include "folders.h"
#include "fspath.h"
#include "logging.h"
#include "platform.h"
#include "textfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>

#include <boost/core/demangle.hpp>
#include <boost/stacktrace.hpp>

#include <typeinfo>

struct ThrowStack {
    boost::stacktrace::stacktrace frames;
};

std::shared_ptr<const ThrowStack> captureThrowStack() noexcept {
    try {
        // Skip this function and the error's constructor.
        return std::make_shared<const ThrowStack>(ThrowStack{boost::stacktrace::stacktrace(2, 64)});
    } catch (...) {
        return {};
    }
}

namespace {

const QString kDashes = QStringLiteral("----------------------------");

QMutex& folderMutex() {
    static QMutex m;
    return m;
}
QString& folderValue() {
    static QString folder;
    return folder;
}
ErrorReportSink& sinkValue() {
    static ErrorReportSink sink;
    return sink;
}
QString& lastPathValue() {
    static QString path;
    return path;
}

QString hex(quintptr v) {
    return QStringLiteral("%1").arg(v, int(sizeof(void*) * 2), 16, QLatin1Char('0'));
}

// One line per frame: the address's offset inside its module, the virtual
// address, and the routine's name when the symbol table has it.
QStringList stackLines(const ThrowStack& stack) {
    QStringList lines;
    for (const boost::stacktrace::frame& f : stack.frames) {
        const auto address = reinterpret_cast<quintptr>(f.address());
        const std::uintptr_t base = platform::moduleBaseOf(f.address());
        const quintptr offset = base != 0 ? address - base : address;
        QString line = QStringLiteral("(%1){%2}").arg(hex(offset), hex(address));
        const std::string name = f.name();
        if (!name.empty())
            line += QLatin1Char(' ') + QString::fromStdString(name);
        lines << line;
    }
    return lines;
}

// The report in the 8-bit code page, CR LF after every line, written whole or
// not at all, and readable by its owner only: it holds paths and addresses,
// and its folder may be shared.
bool writeReport(const QString& path, const QStringList& lines) {
    try {
        writeTextFile(path, lines, TextEncoding::Ansi, FileAccess::OwnerOnly);
        return true;
    } catch (const AppError&) {
        return false;
    }
}

} // namespace

void setErrorReportSink(ErrorReportSink sink) {
    QMutexLocker lock(&folderMutex());
    sinkValue() = std::move(sink);
}

void setErrorReportFolder(const QString& folder) {
    QMutexLocker lock(&folderMutex());
    folderValue() = folder;
}

QString errorReportFolder() {
    QMutexLocker lock(&folderMutex());
    return folderValue();
}

QString lastErrorReportPath() {
    QMutexLocker lock(&folderMutex());
    return lastPathValue();
}

QString errorReportFileName(const QDateTime& localTime) {
    const QString exe = fromFsPath(platform::executablePath().filename());
    return exe + localTime.toString(QStringLiteral("-yyyy-MM-dd-HHmmsszzz")) +
           QStringLiteral(".txt");
}

QStringList errorReportLines(const std::exception& E, const QString& Note) {
    QStringList lines;
    if (!Note.isEmpty())
        lines << Note << kDashes;
    const auto* app = dynamic_cast<const AppError*>(&E);
    const QString className = app ? QString::fromLatin1(app->className())
                                  : QString::fromStdString(boost::core::demangle(typeid(E).name()));
    const QString message = app ? app->message() : fromAnsi(E.what());
    lines << className + QStringLiteral(": ") + message << kDashes;
    if (app && app->stack())
        lines << stackLines(*app->stack());
    return lines;
}

void WriteErrorReport(const std::exception& E, const QString& Note) noexcept {
    try {
        const QStringList lines = errorReportLines(E, Note);
        ErrorReportSink sink;
        {
            QMutexLocker lock(&folderMutex());
            sink = sinkValue();
        }
        if (sink) {
            sink(lines);
            return;
        }
        const QString name = errorReportFileName(Clock::now());
        QStringList folders;
        const QString configured = errorReportFolder();
        if (!configured.isEmpty())
            folders << configured;
        folders << QDir::tempPath() + QLatin1Char('/');
        for (const QString& folder : folders) {
            makeFolderPath(folder);
            const QString path = QDir(folder).filePath(name);
            if (writeReport(path, lines)) {
                QMutexLocker lock(&folderMutex());
                lastPathValue() = path;
                if (folder != folders.front())
                    qCWarning(lcConfig) << "error report folder" << configured
                                        << "not writable; report written to" << path;
                return;
            }
        }
        qCWarning(lcConfig) << "could not write an error report:"
                            << lines.value(Note.isEmpty() ? 0 : 2);
    } catch (...) {
        // A report that cannot be made must never disturb the caller.
    }
}
