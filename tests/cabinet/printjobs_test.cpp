// The print-job list without a window: what the intake converts, what it
// deletes and keeps, the state of each job, and the order of the pick-up.
#include "correlation.h"
#include "platform.h"
#include "printjobs.h"
#include "printspool.h"
#include "roots.h"
#include "scopedenv.h"
#include "scopeexit.h"
#include "testutil.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QMutex>
#include <QProcess>
#include <QSemaphore>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <gtest/gtest.h>

#include <algorithm>
#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <atomic>
#include <memory>

namespace {

#ifdef _WIN32
constexpr const char* kNoPipe = "Windows has no named pipes in the file system";
constexpr const char* kNoOtherUser = "the test cannot give a file to another Windows user";
bool makePipe(const QString&) {
    return false;
}
bool giveToAnotherUser(const QString&) {
    return false;
}
#else
constexpr const char* kNoPipe = "cannot make a named pipe here";
constexpr const char* kNoOtherUser = "files of another user need root to make";
bool makePipe(const QString& file) {
    return ::mkfifo(QFile::encodeName(file).constData(), 0600) == 0;
}
bool giveToAnotherUser(const QString& file) {
    return ::chown(QFile::encodeName(file).constData(), 65534, 65534) == 0;
}
#endif

// A converter that records its calls (it runs on the worker thread) and
// answers with a fixed result, writing a stand-in image on success.
struct FakeConverter {
    struct Call {
        QString source, target;
    };
    QMutex mutex;
    QList<Call> calls;
    bool result = true;
    std::function<void()> duringConversion; // run on the worker while converting

    PrintJobList::Converter function() {
        return [this](const QString& source, const QString& target) {
            QMutexLocker lock(&mutex);
            calls.append({source, target});
            if (duringConversion)
                duringConversion();
            if (result && !source.isEmpty()) {
                QFile out(target);
                if (out.open(QIODevice::WriteOnly))
                    out.write("II*\0", 4);
            }
            return result && !source.isEmpty();
        };
    }
    QList<Call> takeCalls() {
        QMutexLocker lock(&mutex);
        return std::exchange(calls, {});
    }
};

class PrintJobs : public ::testing::Test {
protected:
    QTemporaryDir dir;
    testutil::ScopedEnv home{"HOME", QFile::encodeName(dir.filePath(QStringLiteral("home")))};
    FakeConverter converter;
    PrintJobList jobs;
    QString spool;

    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        setRoots(path(QStringLiteral("prog")), path(QStringLiteral("Telvanta/")), QString());
        QDir().mkpath(path(QStringLiteral("Telvanta/temp")));
        QDir().mkpath(path(QStringLiteral("home")));
        spool = openPrintSpool();
        jobs.setConverter(converter.function());
    }

    QString path(const QString& name) const { return dir.filePath(name); }

    // A claimed job of the print spool: the document and the info file naming it.
    QString writeDriverFiles(const QString& stem) {
        const SpoolJobFiles job = newSpoolJob(spool);
        const QString tiff = job.image;
        testutil::writeFile(tiff, QByteArray("II*\0 rendered pages", 20));
        const QString info = spool + u'/' + job.id + QStringLiteral(".taken.ini");
        testutil::writeFile(info, "[TIFF]\r\nFile0=" + QFile::encodeName(tiff) + "\r\n");
        m_stems.insert(stem, info);
        return info;
    }
    QString driverInfo(const QString& stem) const { return m_stems.value(stem); }

private:
    QHash<QString, QString> m_stems;

protected:
    bool waitGenerated(qsizetype index) {
        return QTest::qWaitFor([&] { return jobs.at(index).State == TState::Generated; }, 10000);
    }
};

TEST_F(PrintJobs, JobStringOfEachState) {
    TPrintJob job;
    job.DocName = QStringLiteral("C:\\print\\job 1.ini");
    const std::pair<TState, const char*> rows[] = {
        {TState::Printing, "C:\\print\\job 1.ini(Printing)"},
        {TState::Generated, "C:\\print\\job 1.ini(Generated)"},
        {TState::Queued, "C:\\print\\job 1.ini(Queued)"},
        {TState::Sent, "C:\\print\\job 1.ini(Sent)"},
    };
    for (const auto& [state, text] : rows) {
        job.State = state;
        EXPECT_EQ(job.JobString(), QString::fromLatin1(text));
    }
}

// ---- What the intake deletes and keeps ----------------------------------------

enum class Info { NamesDocument, WithoutFile0, Missing, Pipe, OtherUsersInfo };
enum class Document {
    Tiff,
    Folder,
    Pipe,
    OtherUsersTiff,
    TiffInAnotherFolder,
    LinkToAnotherFolder, // a link in the image's place to a TIFF elsewhere
};
// Where the driver's files lie: a claimed job of the print spool, or a pair
// anywhere else.
enum class Place { Spool, Elsewhere };
// What the converter does while it runs, as a watcher that swaps links would.
enum class Swap {
    None,
    DocumentForALink, // the image becomes a link to a private file of the user
    SpoolForALink,    // the spool folder becomes a link to a private folder with the same names
};

struct IntakeCase {
    const char* name;
    Place place;
    Info info;
    Document document;
    bool converts;
    // Expected:
    bool converterCalled;
    bool infoKept;
    bool documentKept;
    bool failureReported;
    // The reason logged for keeping a job's files; nullptr when none is logged.
    const char* keptBecause = nullptr;
    Swap swap = Swap::None;
};

constexpr const char* kNotTheSpools = "not a claimed job of the print spool";

// With a print spool (POSIX) a pair from anywhere else is left alone; without
// one (Windows) the driver's pair side by side is deleted, as the intake
// always did there.
const bool kOutsideKept = platform::hasPrintSpool();

const IntakeCase kIntakeCases[] = {
    {"Converted", Place::Spool, Info::NamesDocument, Document::Tiff, true, true, false, false,
     false},
    {"ConversionFailedKeepsTheDocument", Place::Spool, Info::NamesDocument, Document::Tiff, false,
     true, false, true, true},
    // Only the spool's own files are deleted: a pair from anywhere else is
    // converted and left alone (deleted where there is no print spool).
    {"ConvertedOutsideTheSpool", Place::Elsewhere, Info::NamesDocument, Document::Tiff, true, true,
     kOutsideKept, kOutsideKept, false, kOutsideKept ? kNotTheSpools : nullptr},
    // "faxdesk report.pdf": a file that is not an info file is never deleted.
    {"NotAnInfoFile", Place::Elsewhere, Info::WithoutFile0, Document::Tiff, true, false, true, true,
     true},
    {"MissingInfoFile", Place::Elsewhere, Info::Missing, Document::Tiff, true, false, false, true,
     true},
    // An info file that is a pipe is never opened: the window would wait for a writer.
    {"InfoFileIsAPipe", Place::Elsewhere, Info::Pipe, Document::Tiff, true, false, true, true,
     true},
    // Never opened: a folder cannot be converted, a pipe would block.
    {"File0NamesAFolder", Place::Spool, Info::NamesDocument, Document::Folder, true, false, false,
     true, true},
    {"File0NamesAPipe", Place::Spool, Info::NamesDocument, Document::Pipe, true, false, false, true,
     true},
    // Converted, but another user's file is not deleted.
    {"File0NamesAnotherUsersFile", Place::Spool, Info::NamesDocument, Document::OtherUsersTiff,
     true, true, false, true, false, "not a file of this user"},
    {"InfoFileOfAnotherUser", Place::Spool, Info::OtherUsersInfo, Document::Tiff, true, true, true,
     true, false, "not a file of this user"},
    {"File0InAnotherFolder", Place::Spool, Info::NamesDocument, Document::TiffInAnotherFolder, true,
     true, true, true, false, kNotTheSpools},
    {"File0IsALinkToAnotherFolder", Place::Spool, Info::NamesDocument,
     Document::LinkToAnotherFolder, true, true, false, true, false, "it is a link"},
    // Links swapped in while the job converts are never followed.
    {"DocumentSwappedForALinkWhileConverting", Place::Spool, Info::NamesDocument, Document::Tiff,
     true, true, false, true, false, "it is a link", Swap::DocumentForALink},
    {"SpoolSwappedForALinkWhileConverting", Place::Spool, Info::NamesDocument, Document::Tiff, true,
     true, true, true, false, "the folder is a link or no folder", Swap::SpoolForALink},
};

// Collects what the intake logs while it lives.
class IntakeLog {
public:
    IntakeLog() {
        s_lines = &m_lines;
        m_previous = qInstallMessageHandler(&IntakeLog::handler);
    }
    ~IntakeLog() {
        qInstallMessageHandler(m_previous);
        s_lines = nullptr;
    }
    IntakeLog(const IntakeLog&) = delete;
    IntakeLog& operator=(const IntakeLog&) = delete;

    bool contains(const QString& text) const {
        return std::any_of(m_lines.begin(), m_lines.end(),
                           [&](const QString& line) { return line.contains(text); });
    }
    QString all() const { return m_lines.join(QLatin1Char('\n')); }

private:
    static void handler(QtMsgType, const QMessageLogContext& context, const QString& message) {
        if (s_lines && context.category && QByteArrayView(context.category) == "faxdesk.intake")
            s_lines->append(message);
    }
    static inline QStringList* s_lines = nullptr;
    QStringList m_lines;
    QtMessageHandler m_previous = nullptr;
};

class IntakeFiles : public PrintJobs, public ::testing::WithParamInterface<IntakeCase> {};

TEST_P(IntakeFiles, DeletesOnlyWhatWasConverted) {
    const IntakeCase& c = GetParam();
    converter.result = c.converts;

    const SpoolJobFiles spoolJob = newSpoolJob(spool);
    const bool inSpool = c.place == Place::Spool;
    QString document = inSpool ? spoolJob.image : path(QStringLiteral("rendered.tif"));
    const QString info = inSpool ? spool + u'/' + spoolJob.id + QStringLiteral(".taken.ini")
                                 : path(QStringLiteral("job.ini"));
    switch (c.document) {
    case Document::Tiff:
        testutil::writeFile(document, QByteArray("II*\0", 4));
        break;
    case Document::Folder:
        ASSERT_TRUE(QDir().mkpath(document));
        break;
    case Document::Pipe:
        if (!makePipe(document))
            GTEST_SKIP() << kNoPipe;
        break;
    case Document::OtherUsersTiff:
        testutil::writeFile(document, QByteArray("II*\0", 4));
        if (!giveToAnotherUser(document))
            GTEST_SKIP() << kNoOtherUser;
        break;
    case Document::TiffInAnotherFolder:
        document = path(QStringLiteral("elsewhere/contract.tif"));
        testutil::writeFile(document, QByteArray("II*\0", 4));
        break;
    case Document::LinkToAnotherFolder:
#ifdef _WIN32
        GTEST_SKIP() << "a link made by QFile::link on Windows is a shell shortcut (.lnk), which "
                        "the file system does not follow";
#endif
        testutil::writeFile(path(QStringLiteral("elsewhere/contract.tif")), QByteArray("II*\0", 4));
        ASSERT_TRUE(QFile::link(path(QStringLiteral("elsewhere/contract.tif")), document));
        break;
    }
    if (c.info == Info::NamesDocument || c.info == Info::OtherUsersInfo)
        testutil::writeFile(info, "[TIFF]\nFile0=" + QFile::encodeName(document) + "\n");
    if (c.info == Info::OtherUsersInfo && !giveToAnotherUser(info))
        GTEST_SKIP() << kNoOtherUser;
    else if (c.info == Info::WithoutFile0)
        testutil::writeFile(info, QByteArray("%PDF-1.7\n\0\xff binary [TIFF]\n", 28));
    else if (c.info == Info::Pipe && !makePipe(info))
        GTEST_SKIP() << kNoPipe;

    // The user's private files that a swapped link leads to: never deleted.
    const QString privateFolder = path(QStringLiteral("home/private"));
    QStringList privateFiles;
    if (c.swap != Swap::None) {
#ifdef _WIN32
        GTEST_SKIP() << "links need a privilege on Windows";
#endif
        QDir().mkpath(privateFolder);
        for (const QString& name : {QFileInfo(info).fileName(), QFileInfo(document).fileName()}) {
            privateFiles << privateFolder + u'/' + name;
            testutil::writeFile(privateFiles.last(), "private");
        }
        converter.duringConversion = [&, swap = c.swap] {
            if (swap == Swap::DocumentForALink) {
                QFile::remove(document);
                QFile::link(privateFiles.last(), document);
            } else {
                QDir().rename(spool, spool + QStringLiteral(".moved"));
                QFile::link(privateFolder, spool);
            }
        };
    }

    QSignalSpy failures(&jobs, &PrintJobList::conversionFailed);
    const IntakeLog log;
    const TPrintJob& job = jobs.ReceivedBIFile(info);
    EXPECT_EQ(job.State, TState::Printing);
    ASSERT_TRUE(waitGenerated(0));

    const auto calls = converter.takeCalls();
    EXPECT_EQ(!calls.isEmpty(), c.converterCalled);
    if (!calls.isEmpty()) {
        EXPECT_EQ(calls[0].target, jobs.at(0).APFImageName);
    }
    EXPECT_EQ(QFileInfo::exists(info), c.info != Info::Missing && c.infoKept);
    EXPECT_EQ(QFileInfo::exists(document), c.documentKept);
    ASSERT_EQ(failures.size(), c.failureReported ? 1 : 0);
    if (c.failureReported) {
        const bool documentKept = c.document == Document::Tiff && c.info == Info::NamesDocument;
        EXPECT_EQ(failures[0][1].toString(), documentKept ? document : QString());
    }
    EXPECT_EQ(jobs.at(0).JobString(), info + QStringLiteral("(Generated)"));
    if (c.keptBecause) {
        EXPECT_TRUE(log.contains(QString::fromLatin1(c.keptBecause))) << log.all().toStdString();
    }
    for (const QString& file : privateFiles)
        EXPECT_EQ(testutil::readFile(file), "private") << file.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Cases, IntakeFiles, ::testing::ValuesIn(kIntakeCases),
                         [](const auto& row) { return std::string(row.param.name); });

// A driver file that cannot be deleted is logged; the job is Generated and the
// next job is taken in as usual.
TEST_F(PrintJobs, UndeletableDriverFilesDoNotHoldTheList) {
    const QString locked = path(QStringLiteral("locked"));
    ASSERT_TRUE(QDir().mkpath(locked));
    const QString info = locked + QStringLiteral("/job.ini");
    const QString tiff = locked + QStringLiteral("/job.tif");
    testutil::writeFile(tiff, QByteArray("II*\0", 4));
    testutil::writeFile(info, "[TIFF]\nFile0=" + QFile::encodeName(tiff) + "\n");
#ifdef _WIN32
    // On Windows a file that another process holds open without sharing its
    // deletion cannot be deleted.
    const auto hold = [](const QString& file) {
        return ::CreateFileW(reinterpret_cast<const wchar_t*>(file.utf16()), GENERIC_READ,
                             FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                             nullptr);
    };
    const HANDLE heldInfo = hold(QDir::toNativeSeparators(info));
    const HANDLE heldTiff = hold(QDir::toNativeSeparators(tiff));
    const auto unlock = onScopeExit([&] {
        ::CloseHandle(heldInfo);
        ::CloseHandle(heldTiff);
    });
    ASSERT_NE(heldInfo, INVALID_HANDLE_VALUE);
    ASSERT_NE(heldTiff, INVALID_HANDLE_VALUE);
    if (QFile::remove(tiff))
        GTEST_SKIP() << "this system deletes a file that another process holds open";
#else
    // A folder whose entries cannot be removed: read-only for a user, immutable for root.
    bool immutable = false;
    if (::getuid() == 0)
        immutable =
            QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("+i"), locked}) == 0;
    else
        QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    const auto unlock = onScopeExit([&] {
        if (immutable)
            QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("-i"), locked});
        QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                          QFileDevice::ExeOwner);
    });
    if (QFile(info).copy(locked + QStringLiteral("/probe")))
        GTEST_SKIP() << "cannot make a folder whose files cannot be deleted here";

#endif
    jobs.ReceivedBIFile(info);
    jobs.ReceivedBIFile(writeDriverFiles(QStringLiteral("next")));
    ASSERT_TRUE(waitGenerated(0));
    ASSERT_TRUE(waitGenerated(1));
    EXPECT_TRUE(QFileInfo::exists(info));
    EXPECT_TRUE(QFileInfo::exists(tiff));
    EXPECT_FALSE(QFileInfo::exists(driverInfo(QStringLiteral("next"))));
    EXPECT_TRUE(jobs.takeHeadForDialog().has_value());
}

// ---- Jobs in a burst and the pick-up order ------------------------------------

TEST_F(PrintJobs, BurstOfTwentyKeepsEachJobsOwnCorrelationAndOrder) {
    QStringList infos;
    for (int i = 0; i < 20; ++i)
        infos << writeDriverFiles(QStringLiteral("job%1").arg(i, 2, 10, QLatin1Char('0')));
    for (const QString& info : infos)
        jobs.ReceivedBIFile(info);
    ASSERT_EQ(jobs.count(), 20);
    ASSERT_TRUE(waitGenerated(19));
    EXPECT_FALSE(jobs.converting());

    QSet<QString> correlations;
    for (int i = 0; i < 20; ++i) {
        const TPrintJob& job = jobs.at(i);
        EXPECT_EQ(job.DocName, infos[i]);
        EXPECT_EQ(job.State, TState::Generated) << i;
        EXPECT_TRUE(isValidCorrelation(job.Correlation));
        EXPECT_EQ(job.APFImageName, jobFilePath(job.Correlation, JobFile::Image).value());
        EXPECT_TRUE(QFileInfo::exists(job.APFImageName));
        correlations.insert(job.Correlation);
    }
    EXPECT_EQ(correlations.size(), 20);
    // Each conversion went to its own job's image.
    const auto calls = converter.takeCalls();
    ASSERT_EQ(calls.size(), 20);
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(calls[i].target, jobs.at(i).APFImageName);

    // The pick-up hands them out in order of arrival, one per tick.
    const QList<TPrintJob> expected = [&] {
        QList<TPrintJob> all;
        for (int i = 0; i < 20; ++i)
            all << jobs.at(i);
        return all;
    }();
    for (int i = 0; i < 20; ++i) {
        const auto job = jobs.takeHeadForDialog();
        ASSERT_TRUE(job.has_value()) << i;
        EXPECT_EQ(job->Correlation, expected[i].Correlation);
        EXPECT_EQ(job->APFImageName, expected[i].APFImageName);
    }
    EXPECT_FALSE(jobs.takeHeadForDialog().has_value());
    EXPECT_TRUE(jobs.isEmpty());
}

TEST_F(PrintJobs, PickUpWaitsForGeneratedAndTheSentHeadLeavesWithItsAtom) {
    QSignalSpy removed(&jobs, &PrintJobList::jobRemoved);
    // A converter that holds the first job in Printing until the test lets it go.
    QSemaphore go;
    jobs.setConverter([&go](const QString&, const QString&) { return go.tryAcquire(1, 10000); });
    jobs.ReceivedBIFile(writeDriverFiles(QStringLiteral("first")));
    jobs.ReceivedBIFile(writeDriverFiles(QStringLiteral("second")));
    EXPECT_TRUE(jobs.converting());
    EXPECT_FALSE(jobs.takeHeadForDialog().has_value());
    EXPECT_EQ(jobs.at(0).State, TState::Printing);

    go.release(2);
    ASSERT_TRUE(waitGenerated(1));
    const auto first = jobs.takeHeadForDialog();
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(jobs.at(0).State, TState::Sent);
    EXPECT_EQ(jobs.at(0).JobString(),
              driverInfo(QStringLiteral("first")) + QStringLiteral("(Sent)"));
    EXPECT_EQ(first->AtomText(), first->DocName + QChar(27) + first->FileName);
    ASSERT_NE(first->JobAtom, 0);
    EXPECT_EQ(platform::globalFindAtom(first->AtomText().toStdU16String()), first->JobAtom);
    EXPECT_EQ(removed.size(), 0);

    // The next tick: the Sent head leaves and gives its atom back; the second
    // job's dialog follows in the same tick.
    const auto second = jobs.takeHeadForDialog();
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(second->DocName, driverInfo(QStringLiteral("second")));
    EXPECT_EQ(removed.size(), 1);
    EXPECT_EQ(platform::globalFindAtom(first->AtomText().toStdU16String()), 0);
    EXPECT_EQ(jobs.count(), 1);
}

TEST_F(PrintJobs, DestroyingTheListStopsTheConversionThatRuns) {
    // The converter runs until the list asks it to stop (or 10 s pass).
    auto list = std::make_unique<PrintJobList>();
    QSemaphore started;
    std::atomic<bool> sawStop{false};
    list->setConverter(
        [&started, &sawStop, &stop = list->stopFlag()](const QString&, const QString&) {
            started.release();
            QElapsedTimer waited;
            waited.start();
            while (!stop.load() && waited.elapsed() < 10000)
                QThread::yieldCurrentThread();
            sawStop = stop.load();
            return false;
        });
    list->ReceivedBIFile(writeDriverFiles(QStringLiteral("long")));
    ASSERT_TRUE(started.tryAcquire(1, 10000));
    list.reset();
    EXPECT_TRUE(sawStop);
}

} // namespace
