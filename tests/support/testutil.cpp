#include "testutil.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>

namespace testutil {

void writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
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
        const bool started = p.state() != QProcess::NotRunning;
        const QString failure = started ? QStringLiteral("killed after 30 s")
                                        : QStringLiteral("did not start: ") + p.errorString();
        p.kill();
        p.waitForFinished(5000);
        return {-1, p.readAllStandardOutput(), p.readAllStandardError(), failure};
    }
    const bool crashed = p.exitStatus() != QProcess::NormalExit;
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
    return qEnvironmentVariable("FAXDESK_SOURCE_DIR");
}

std::string caseName(const char* description) {
    std::string name;
    bool wordStart = true;
    for (const char* p = description; *p; ++p) {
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
