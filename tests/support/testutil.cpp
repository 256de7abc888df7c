/*
 * Sets up what tests need around them: files, paths into the build and source trees, tool runs and
 * case names. A tool run goes through one private helper that turns a normal exit, a crash, a
 * time-out or a failed start into a ToolRun; the public wrapper may repeat it once on Windows.
 * LockedFolder takes write access away in its constructor, proves it by trying to write, and gives
 * access back in its destructor.
 */
#include "testutil.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>

#ifndef _WIN32
#include <unistd.h>
#endif

namespace testutil {

LockedFolder::LockedFolder(const QString& folder) : m_folder(folder) {
    const QDir dir(folder);
    // Only the folder's direct files are listed, hidden ones included; files in subfolders keep
    // their access.
    for (const QString& name : dir.entryList(QDir::Files | QDir::Hidden))
        m_files << dir.filePath(name);
    const QFileDevice::Permissions readOnly = QFileDevice::ReadOwner | QFileDevice::ReadUser |
                                              QFileDevice::ReadGroup | QFileDevice::ReadOther;
#ifdef _WIN32
    for (const QString& file : std::as_const(m_files))
        QFile::setPermissions(file, readOnly);
#else
    // Files are marked first and the folder last. The first refusal ends the constructor, and
    // m_immutable then holds just the paths marked so far, which the destructor clears.
    if (::getuid() == 0) {
        for (const QString& path : m_files + QStringList{folder}) {
            if (QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("+i"), path}) != 0) {
                m_reason = QStringLiteral("chattr +i is refused here (no immutable files on this "
                                          "filesystem, or no right to set them)");
                return;
            }
            m_immutable << path;
        }
    } else {
        for (const QString& file : std::as_const(m_files))
            QFile::setPermissions(file, readOnly);
        // The execute bits stay, since without them the files in the folder could not be reached
        // by path.
        QFile::setPermissions(folder, readOnly | QFileDevice::ExeOwner | QFileDevice::ExeUser |
                                          QFileDevice::ExeGroup | QFileDevice::ExeOther);
    }
#endif
    // Proof that it binds the running user: no file opens for writing, and
    // (outside Windows) no new file can be made in the folder.
    for (const QString& file : std::as_const(m_files)) {
        QFile probe(file);
        // Append leaves the content alone should the open succeed, where plain WriteOnly would
        // truncate the file.
        if (probe.open(QIODevice::Append)) {
            m_reason = QStringLiteral("%1 can still be written").arg(file);
            return;
        }
    }
#ifndef _WIN32
    QFile probe(dir.filePath(QStringLiteral(".probe")));
    if (probe.open(QIODevice::WriteOnly)) {
        probe.remove();
        m_reason = QStringLiteral("files can still be made in %1").arg(folder);
    }
#endif
}

LockedFolder::~LockedFolder() {
    // The immutable flag goes first, because the mode changes below are refused while it is set.
    // Those modes are fixed ones, not the ones the constructor found.
    for (auto it = m_immutable.crbegin(); it != m_immutable.crend(); ++it)
        QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("-i"), *it});
    const QFileDevice::Permissions usual = QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                           QFileDevice::ReadUser | QFileDevice::WriteUser;
    QFile::setPermissions(m_folder, usual | QFileDevice::ExeOwner | QFileDevice::ExeUser);
    for (const QString& file : std::as_const(m_files))
        QFile::setPermissions(file, usual);
}

void writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    // ASSERT_TRUE returns from this function only, so the caller runs on after a failure.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(f.write(bytes), bytes.size());
}

QByteArray readFile(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

QString binDir() {
    const QString build = qEnvironmentVariable("FAXDESK_BUILD_DIR");
    if (!build.isEmpty())
        return build + QStringLiteral("/bin");
    return QCoreApplication::applicationDirPath();
}

namespace {

ToolRun runToolOnce(const QString& name, const QStringList& args, const QProcessEnvironment& env) {
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(binDir() + u'/' + name, args);
    if (!p.waitForFinished(30000)) {
        // A false wait means a time-out or a failed start; the state tells them apart and has to
        // be read before kill().
        const bool started = p.state() != QProcess::NotRunning;
        const QString failure = started ? QStringLiteral("killed after 30 s")
                                        : QStringLiteral("did not start: ") + p.errorString();
        p.kill();
        p.waitForFinished(5000);
        return {-1, p.readAllStandardOutput(), p.readAllStandardError(), failure};
    }
    const bool crashed = p.exitStatus() != QProcess::NormalExit;
    // A crash code goes into the failure text as unsigned hex: -1073741819 reads 0xc0000005.
    ToolRun run{crashed ? -1 : p.exitCode(), p.readAllStandardOutput(), p.readAllStandardError(),
                crashed ? QStringLiteral("crashed, exit code 0x%1")
                              .arg(static_cast<unsigned>(p.exitCode()), 0, 16)
                        : QString()};
    run.out.replace("\r\n", "\n");
    run.err.replace("\r\n", "\n");
    return run;
}

} // namespace

ToolRun runTool(const QString& name, const QStringList& args, const QProcessEnvironment& env) {
    ToolRun run = runToolOnce(name, args, env);
#ifdef Q_OS_WIN
    // Under Wine a tool's run has, once in CI, ended at once with neither an
    // exit code nor output; the same run passes hundreds of times in a row.
    // Such a run is repeated once, and said on standard error, so a tool that
    // fails every time still fails its test.
    if (run.exitCode == -1 && run.out.isEmpty() &&
        !run.failure.startsWith(QLatin1String("killed"))) {
        std::fprintf(stderr, "[test] %s %s: %s; running it once more\n", qPrintable(name),
                     qPrintable(args.join(u' ')), qPrintable(run.failure));
        run = runToolOnce(name, args, env);
    }
#endif
    return run;
}

QString sourceDir() {
    // Empty when the variable is unset, with no fallback as in binDir(); a path appended to it
    // would then begin at the root.
    return qEnvironmentVariable("FAXDESK_SOURCE_DIR");
}

// Letters after a word's first keep their case. Descriptions that differ only in separators
// collide, as "a-b" and "a b" both give "AB", and GoogleTest wants unique names within a suite.
std::string caseName(const char* description) {
    std::string name;
    bool wordStart = true;
    for (const char* p = description; *p; ++p) {
        // isalnum and toupper are undefined for negative values, which a plain char can hold for a
        // non-ASCII byte.
        const auto c = static_cast<unsigned char>(*p);
        if (std::isalnum(c) == 0) {
            wordStart = true;
            continue;
        }
        name += wordStart ? static_cast<char>(std::toupper(c)) : static_cast<char>(c);
        wordStart = false;
    }
    return name.empty() ? std::string("Unnamed") : name;
}

} // namespace testutil
