#include "errorreport.h"

#include "clock.h"
#include "errors.h"
#include "errortext.h"
#include "folders.h"
#include "fspath.h"
#include "logging.h"
#include "platform.h"
#include "roots.h"
#include "stack.h"
#include "textfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>

// Routine names and demangled type names come from Boost where the build has
// it; the MinGW build of Windows has no symbolising library, so its reports
// give each frame's offset inside its module, which the build's map resolves.
#if defined(__MINGW32__)
#define FAXDESK_FRAME_NAMES 0
#include <cstdlib>
#include <cxxabi.h>
#else
#define FAXDESK_FRAME_NAMES 1
#include <boost/core/demangle.hpp>
#include <boost/stacktrace/frame.hpp>
#endif

#include <typeinfo>

struct ThrowStack {
    std::vector<const void*> frames;
};

std::shared_ptr<const ThrowStack> captureThrowStack() noexcept {
    try {
        // Skip this function and the error's constructor.
        return std::make_shared<const ThrowStack>(ThrowStack{platform::captureStack(2, 64)});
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
    for (const void* frame : stack.frames) {
        const auto address = reinterpret_cast<quintptr>(frame);
        const std::uintptr_t base = platform::moduleBaseOf(frame);
        const quintptr offset = base != 0 ? address - base : address;
        QString line = QStringLiteral("(%1){%2}").arg(hex(offset), hex(address));
#if FAXDESK_FRAME_NAMES
        const std::string name = boost::stacktrace::frame(frame).name();
        if (!name.empty())
            line += QLatin1Char(' ') + QString::fromStdString(name);
#endif
        lines << line;
    }
    return lines;
}

// The report in the 8-bit code page, CR LF after every line, written whole or
// not at all, and readable by its owner only: it holds paths and addresses,
// and its folder may be shared.
// The path written is remembered (lastErrorReportPath). A link at the name is
// never followed: the write fails (logged) and the next folder is tried.
bool writeReport(const QString& path, const QStringList& lines) {
    try {
        writeTextFile(path, lines, TextEncoding::Ansi, FileAccess::OwnerOnly);
    } catch (const AppError&) {
        return false;
    }
    QMutexLocker lock(&folderMutex());
    lastPathValue() = path;
    return true;
}

// The C++ name of a type, as the compiler's own demangler gives it.
QString demangledTypeName(const std::type_info& type) {
#if FAXDESK_FRAME_NAMES
    return QString::fromStdString(boost::core::demangle(type.name()));
#else
    int status = 0;
    char* name = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
    const QString text = QString::fromLatin1(status == 0 && name ? name : type.name());
    std::free(name);
    return text;
#endif
}

// Where reports go when the report folder cannot take them: "error/" in the
// user folder, a folder of this user that nobody else can enter. Never a
// shared folder such as the temporary one, where another user could plant a
// link at the predictable name. Empty when it cannot be made private.
QString fallbackReportFolder() {
    const QString& user = UserFolder();
    if (user.isEmpty())
        return {};
    makeFolderPath(user);
    QString folder = user + QStringLiteral("error/");
    try {
        platform::makePrivateFolder(toFsPath(folder));
        if (platform::checkPrivateFolder(toFsPath(folder)).verdict ==
            platform::PrivateFolderCheck::Verdict::Private)
            return folder;
    } catch (const platform::SystemError& e) {
        qCWarning(lcConfig) << "no private folder for error reports:" << folder << e.what();
        return {};
    }
    qCWarning(lcConfig) << "the error report folder" << folder
                        << "is not a private folder of this user: not used";
    return {};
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
    const QString className =
        app ? QString::fromLatin1(app->className()) : demangledTypeName(typeid(E));
    lines << className + QStringLiteral(": ") + errorText(E) << kDashes;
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
        const QString configured = errorReportFolder();
        if (!configured.isEmpty()) {
            makeFolderPath(configured);
            if (writeReport(QDir(configured).filePath(name), lines))
                return;
        }
        if (const QString fallback = fallbackReportFolder(); !fallback.isEmpty()) {
            const QString path = QDir(fallback).filePath(name);
            if (writeReport(path, lines)) {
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
