#pragma once
#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <string>

namespace testutil {

// Whether files carry POSIX mode bits. Windows keeps none (a private file or
// folder is private through its access list, which the platform layer's own
// tests check), so a test's checks of mode bits are POSIX's only.
#ifdef _WIN32
inline constexpr bool kPosixModeBits = false;
#else
inline constexpr bool kPosixModeBits = true;
#endif

// Writes bytes to a file, creating its folder; fails the test on error.
void writeFile(const QString& path, const QByteArray& bytes);
// Reads a whole file; empty when missing.
QByteArray readFile(const QString& path);
// Folder of the built executables (faxdesk, tools).
QString binDir();
// Root of the source tree.
QString sourceDir();

// A run of one of the command-line tools.
struct ToolRun {
    int exitCode = -1; // -1: did not start, crashed, or killed after the time-out
    QByteArray out, err;
    QString failure; // why there is no exit code: what QProcess saw
};
// Runs the tool `name` of binDir() with args (at most 30 s) and returns its
// exit code and output, with a Windows tool's CR LF line ends read as LF.
ToolRun runTool(const QString& name, const QStringList& args,
                const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment());

// The name of a table row as a GoogleTest case name: the words of the row's
// description in CamelCase, letters and digits only ("over-long login reply"
// gives "OverLongLoginReply").
std::string caseName(const char* description);

} // namespace testutil
