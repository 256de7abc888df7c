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

// A folder that the running user cannot change for the life of the object, as
// an installed program's folder is for an ordinary user, also when the tests run
// as root (who ignores file modes): on POSIX its files and the folder itself are
// made immutable (chattr +i) when running as root, read-only by mode otherwise;
// on Windows its files get the read-only attribute. ok() is false where this
// system cannot do it, and says why in reason(); a test then skips.
class LockedFolder {
public:
    explicit LockedFolder(const QString& folder);
    ~LockedFolder();
    LockedFolder(const LockedFolder&) = delete;
    LockedFolder& operator=(const LockedFolder&) = delete;
    bool ok() const { return m_reason.isEmpty(); }
    QString reason() const { return m_reason; }

private:
    QString m_folder;
    QStringList m_files;
    QStringList m_immutable; // what chattr +i marked, undone in reverse
    QString m_reason;
};

// The name of a table row as a GoogleTest case name: the words of the row's
// description in CamelCase, letters and digits only ("over-long login reply"
// gives "OverLongLoginReply").
std::string caseName(const char* description);

} // namespace testutil
