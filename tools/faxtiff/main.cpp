// faxtiff: the fax image operations from the command line, for scripts and
// benchmarks. Run "faxtiff --help" for the commands and exit codes.

#include "errors.h"
#include "errortext.h"
#include "imaging/faxconvert.h"
#include "imaging/pagecheck.h"
#include "platform.h"
#include "version.h"

#include <QCoreApplication>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include <cstdio>

namespace {

// sysexits.h's EX_USAGE: the command line itself is wrong.
constexpr int kExitUsage = 64;

// Printed on standard output by --help alone; a wrong command line gets the shorter text in
// usage(). A new command needs its branch in run() and an entry in both texts.
const char* const kHelp =
    "usage: faxtiff COMMAND ...\n"
    "\n"
    "Fax image operations: every converted page is one bit per pixel, CCITT Group 3\n"
    "one-dimensional, fitted to 1728 pixels wide.\n"
    "\n"
    "commands:\n"
    "  convert IN OUT           file route: any image to a fax image (thin strokes kept)\n"
    "  convert-stream IN OUT    stream route (linear filter), file in, file out\n"
    "  count FILE               prints the number of pages of a TIFF\n"
    "  extract IN OUT INDEX     raw copy of page INDEX (from 0) into a one-page TIFF\n"
    "  check FILE               converts FILE as a print job is converted (any image the\n"
    "                           program reads) and prints what will arrive badly, a line\n"
    "                           per finding\n"
    "  --help                   this text\n"
    "  --version                the version\n"
    "\n"
    "A file that is not a readable TIFF is an error for count and extract.\n"
    "\n"
    "exit status:\n"
    "   0  done\n"
    "   1  the operation failed (one line on standard error says why)\n"
    "  64  usage error\n";

// Returns the exit status 1 so that a caller can report and leave in one statement. The message is
// converted to the local 8-bit encoding because it goes to a terminal or a log.
int failWith(const QString& message) {
    std::fprintf(stderr, "faxtiff: %s\n", message.toLocal8Bit().constData());
    return 1;
}

// Writes to standard error, so a script that captures the output of count never takes this text
// for a result.
int usage(const char* problem) {
    std::fprintf(stderr, "faxtiff: %s\n", problem);
    std::fputs(
        "usage: faxtiff convert IN OUT | convert-stream IN OUT | count FILE | extract IN OUT "
        "INDEX | check FILE (faxtiff --help)\n",
        stderr);
    return kExitUsage;
}

int convertStream(const QString& source, const QString& target) {
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        return failWith(QStringLiteral("cannot open %1: %2").arg(source, in.errorString()));
    // The conversion is finished before the target is opened: if it throws, an existing target
    // keeps its contents, and source and target may be the same file.
    const QByteArray fax = convertToFaxImage(in.readAll());
    QFile out(target);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return failWith(QStringLiteral("cannot write %1: %2").arg(target, out.errorString()));
    // QFile buffers writes, so a full disk may show only at the flush; without it a truncated
    // image could end with status 0. On failure the partial target stays on disk.
    return out.write(fax) == fax.size() && out.flush()
               ? 0
               : failWith(QStringLiteral("cannot write %1").arg(target));
}

// The check runs on what would be sent: the file converted as the print-job
// intake converts it, so a page not yet in fax form is checked, not refused.
int check(const QString& source) {
    // The folder and the converted copy go when this object is destroyed, also when the conversion
    // or the check throws.
    QTemporaryDir work;
    if (!work.isValid())
        return failWith(QStringLiteral("cannot create a temporary folder: ") + work.errorString());
    const QString fax = work.filePath(QStringLiteral("fax.tif"));
    convertToFaxFile(source, fax);
    for (const PageFinding& finding : checkFaxImage(fax, 1))
        std::printf("%s\n", finding.text.toLocal8Bit().constData());
    // Findings don't change the status: a script has to look for lines on standard output, since 0
    // means only that the check ran.
    return 0;
}

// Each command with operands matches only with its exact argument count, so "count a.tif b.tif"
// falls through to the usage error at the end. Exceptions from the image operations pass through
// to main().
int run(const QStringList& args) {
    if (args.isEmpty())
        return usage("no command");
    const QString& cmd = args[0];
    if (cmd == QLatin1String("--help") || cmd == QLatin1String("-h")) {
        std::fputs(kHelp, stdout);
        return 0;
    }
    if (cmd == QLatin1String("--version")) {
        std::printf("faxtiff %s\n", faxdeskVersion().toLatin1().constData());
        return 0;
    }
    if (cmd == QLatin1String("convert") && args.size() == 3) {
        convertToFaxFile(args[1], args[2]);
        return 0;
    }
    if (cmd == QLatin1String("convert-stream") && args.size() == 3)
        return convertStream(args[1], args[2]);
    if (cmd == QLatin1String("count") && args.size() == 2) {
        std::printf("%d\n", CountTiffPages(args[1]));
        return 0;
    }
    if (cmd == QLatin1String("extract") && args.size() == 4) {
        bool ok = false;
        const int index = args[3].toInt(&ok);
        // Both tests are needed: "abc" or a number too big for int gives 0 with ok false, which
        // would otherwise extract the first page, while "-1" parses well and is caught by its
        // sign.
        if (!ok || index < 0)
            return usage("INDEX must be a page number from 0");
        ExtractTiffPage(args[1], args[2], index);
        return 0;
    }
    if (cmd == QLatin1String("check") && args.size() == 2)
        return check(args[1]);
    return usage("unknown command or wrong number of arguments");
}

} // namespace

int main(int argc, char** argv) {
    platform::prepareWorkerThreads();
    QCoreApplication app(argc, argv);
    try {
        // mid(1) drops the program name: "faxtiff count a.tif" arrives in run() as two arguments,
        // with the command at index 0.
        return run(app.arguments().mid(1));
    } catch (const std::exception& e) {
        return failWith(errorText(e));
    }
}
