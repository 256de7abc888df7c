#include "testutil.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <gtest/gtest.h>

#include <cctype>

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

ToolRun runTool(const QString& name, const QStringList& args, const QProcessEnvironment& env) {
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(binDir() + u'/' + name, args);
    if (!p.waitForFinished(30000)) {
        p.kill();
        p.waitForFinished(5000);
        return {};
    }
    ToolRun run{p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
                p.readAllStandardOutput(), p.readAllStandardError()};
    run.out.replace("\r\n", "\n");
    run.err.replace("\r\n", "\n");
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
