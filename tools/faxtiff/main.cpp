// faxtiff: the fax image operations from the command line, for scripts and
// benchmarks.
//   faxtiff convert IN OUT          file route (thin strokes kept)
//   faxtiff convert-stream IN OUT   stream route (linear filter), file in, file out
//   faxtiff count FILE              prints the number of pages
//   faxtiff extract IN OUT INDEX    raw copy of page INDEX (from 0)
// Exit status 0 on success; otherwise 1 (failure) or 2 (usage) with one line
// on stderr.

#include "errorreport.h"
#include "errors.h"
#include "faxconvert.h"

#include <QCoreApplication>
#include <QFile>
#include <QStringList>

#include <cstdio>

namespace {

QString g_failure;

int failWith(const QString& message) {
    std::fprintf(stderr, "faxtiff: %s\n", message.toLocal8Bit().constData());
    return 1;
}

int usage() {
    std::fputs("usage: faxtiff convert IN OUT | convert-stream IN OUT | count FILE | extract IN OUT INDEX\n",
               stderr);
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    // A report's first line is "<class>: <message>"; the message is the error.
    setErrorReportSink([](const QStringList& lines) {
        const QString first = lines.value(0);
        const qsizetype colon = first.indexOf(QStringLiteral(": "));
        g_failure = colon < 0 ? first : first.mid(colon + 2);
    });
    if (args.isEmpty())
        return usage();
    const QString& cmd = args[0];
    try {
        if (cmd == QLatin1String("convert") && args.size() == 3) {
            return ConvertFaxFile(args[1], args[2]) ? 0 : failWith(g_failure);
        }
        if (cmd == QLatin1String("convert-stream") && args.size() == 3) {
            QFile in(args[1]);
            if (!in.open(QIODevice::ReadOnly))
                return failWith(QStringLiteral("cannot open %1: %2").arg(args[1], in.errorString()));
            QFile out(args[2]);
            if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
                return failWith(QStringLiteral("cannot write %1: %2").arg(args[2], out.errorString()));
            if (!ConvertFaxStream(in, out)) {
                out.remove();
                return failWith(g_failure);
            }
            return out.flush() ? 0 : failWith(QStringLiteral("cannot write %1").arg(args[2]));
        }
        if (cmd == QLatin1String("count") && args.size() == 2) {
            std::printf("%d\n", CountTiffPages(args[1]));
            return 0;
        }
        if (cmd == QLatin1String("extract") && args.size() == 4) {
            bool ok = false;
            const int index = args[3].toInt(&ok);
            if (!ok)
                return usage();
            ExtractTiffPage(args[1], args[2], index);
            return 0;
        }
    } catch (const AppError& e) {
        return failWith(e.message());
    } catch (const std::exception& e) {
        return failWith(QString::fromLocal8Bit(e.what()));
    }
    return usage();
}
