// The per-user print spool: private folder checks, the one claim per job that
// keeps a job from being taken in twice, and the waiting jobs found at start.

#include "errors.h"
#include "printspool.h"
#include "scopedenv.h"
#include "testutil.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace {

class Spool : public ::testing::Test {
protected:
    // A complete job of the spool folder: image, then info file.
    SpoolJobFiles addJob() {
        const SpoolJobFiles job = newSpoolJob(openPrintSpool());
        testutil::writeFile(job.image, "II*\0");
        testutil::writeFile(job.info, "[TIFF]\r\nFile0=" + QFile::encodeName(job.image) + "\r\n");
        return job;
    }

    QTemporaryDir home;
    testutil::ScopedEnv homeFolder{"HOME", QFile::encodeName(home.path())};
};

TEST_F(Spool, FolderIsMadePrivateUnderTheHomeFolder) {
    const QString folder = openPrintSpool();
    EXPECT_EQ(folder, home.path() + QStringLiteral("/.cache/faxdesk/spool"));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(st.st_uid, ::getuid());
    EXPECT_EQ(openPrintSpool(), folder); // an existing private folder is fine
}

// Expects openPrintSpool to refuse with a message that contains `reason`.
void expectSpoolRefused(const char* reason) {
    try {
        openPrintSpool();
        ADD_FAILURE() << "accepted, expected: " << reason;
    } catch (const AppError& e) {
        EXPECT_TRUE(e.message().contains(QString::fromLatin1(reason))) << e.message().toStdString();
    }
}

TEST_F(Spool, FolderThatIsNotPrivateIsRefused) {
    const QString folder = printSpoolFolder();
    ASSERT_TRUE(QDir().mkpath(folder));

    ::chmod(QFile::encodeName(folder).constData(), 0755);
    expectSpoolRefused("open to other users");

    ::chmod(QFile::encodeName(folder).constData(), 0700);
    if (::getuid() == 0) { // only root can give a folder to another user
        ASSERT_EQ(::chown(QFile::encodeName(folder).constData(), 65534, 65534), 0);
        expectSpoolRefused("belongs to another user: refused");
        EXPECT_TRUE(claimWaitingSpoolJobs().isEmpty());
    }

    QDir().rmdir(folder);
    ASSERT_TRUE(QFile::link(home.path(), folder));
    EXPECT_THROW(openPrintSpool(), AppError);
    QFile::remove(folder);

    // The levels above are checked too: one that others can write, or a link,
    // would let them swap the spool folder. One they can only read is fine.
    const QString faxdesk = QFileInfo(folder).path();
    const QString cache = QFileInfo(faxdesk).path();
    ::chmod(QFile::encodeName(cache).constData(), 0755);
    EXPECT_EQ(openPrintSpool(), folder);
    ::chmod(QFile::encodeName(faxdesk).constData(), 0777);
    expectSpoolRefused("above the print spool");
    ::chmod(QFile::encodeName(faxdesk).constData(), 0700);
    const QString elsewhere = home.path() + QStringLiteral("/elsewhere");
    ASSERT_TRUE(QDir().rename(cache, elsewhere));
    ASSERT_TRUE(QFile::link(elsewhere, cache));
    expectSpoolRefused("above the print spool");
}

TEST_F(Spool, AJobIsClaimedOnceAndOtherNamesPassUnchanged) {
    const SpoolJobFiles job = addJob();
    const auto first = claimSpoolJob(job.info);
    ASSERT_TRUE(first.has_value());
    EXPECT_TRUE(first->endsWith(QStringLiteral(".taken.ini")));
    EXPECT_TRUE(QFile::exists(*first));
    EXPECT_FALSE(QFile::exists(job.info));
    // A second hand-over of the same job (forward and start-up scan) is dropped.
    EXPECT_FALSE(claimSpoolJob(job.info).has_value());

    // The folder is compared by device and inode: another spelling of it, or a
    // link to it, names the same job.
    const SpoolJobFiles second = addJob();
    const QString folder = QFileInfo(second.info).path();
    const QString link = home.path() + QStringLiteral("/spool-link");
    ASSERT_TRUE(QFile::link(folder, link));
    const QString name = QFileInfo(second.info).fileName();
    for (const QString& spelling : QStringList{link + u'/' + name, folder + u"/./" + name}) {
        SCOPED_TRACE(spelling.toStdString());
        QFile::rename(QFileInfo(second.info).path() + u'/' + second.id +
                          QStringLiteral(".taken.ini"),
                      second.info);
        const auto claimed = claimSpoolJob(spelling);
        ASSERT_TRUE(claimed.has_value());
        EXPECT_EQ(*claimed, folder + u'/' + second.id + QStringLiteral(".taken.ini"));
        EXPECT_FALSE(QFile::exists(second.info));
    }

    // Names that are not waiting jobs of this spool folder are handed on as they are.
    for (const QString& other :
         {QStringLiteral("/jobs/driver.ini"), *first, QStringLiteral("relative.ini"), job.image}) {
        const auto same = claimSpoolJob(other);
        ASSERT_TRUE(same.has_value());
        EXPECT_EQ(*same, other);
    }
}

TEST_F(Spool, WaitingJobsAreClaimedOldestFirstWithLeftOverClaims) {
    EXPECT_TRUE(claimWaitingSpoolJobs().isEmpty()); // no folder yet: nothing, no folder made
    EXPECT_FALSE(QFileInfo::exists(printSpoolFolder()));

    const SpoolJobFiles a = addJob();
    const SpoolJobFiles b = addJob();
    const SpoolJobFiles c = addJob();
    // b was claimed by a faxdesk that ended before its intake finished.
    const QString bTaken = *claimSpoolJob(b.info);
    // An image still being rendered (no info file yet) is left alone.
    const SpoolJobFiles rendering = newSpoolJob(printSpoolFolder());
    testutil::writeFile(rendering.image + QStringLiteral(".part"), "II*\0");

    const QStringList claimed = claimWaitingSpoolJobs();
    const QString base = printSpoolFolder() + u'/';
    QStringList expected{base + a.id + QStringLiteral(".taken.ini"), bTaken,
                         base + c.id + QStringLiteral(".taken.ini")};
    expected.sort(); // names start with the time of printing
    EXPECT_EQ(claimed, expected);
    EXPECT_TRUE(QFile::exists(rendering.image + QStringLiteral(".part")));
    EXPECT_TRUE(QFile::exists(a.image));
}

// What print runs that died left behind goes after a day; jobs and anything
// younger stay, and a link is removed without touching what it points at.
TEST_F(Spool, LeftoversOlderThanADayAreRemoved) {
    const QString folder = openPrintSpool();
    const auto age = [](const QString& path, std::chrono::hours hours) {
        std::filesystem::last_write_time(QFile::encodeName(path).toStdString(),
                                         std::filesystem::file_time_type::clock::now() - hours);
    };
    const auto file = [&](const QString& name, std::chrono::hours hours) {
        const QString path = folder + u'/' + name;
        testutil::writeFile(path, "x");
        age(path, hours);
        return path;
    };
    const auto workFolder = [&](const QString& name, std::chrono::hours hours) {
        const QString path = folder + u'/' + name;
        EXPECT_TRUE(QDir().mkpath(path + QStringLiteral("/inner")));
        testutil::writeFile(path + QStringLiteral("/inner/gs_temp"), "x");
        age(path, hours);
        return path;
    };
    const std::chrono::hours old(48), young(2);

    const SpoolJobFiles waiting = addJob();
    age(waiting.image, old);
    const SpoolJobFiles taken = addJob();
    ASSERT_TRUE(claimSpoolJob(taken.info));
    age(taken.image, old);
    QTemporaryDir outside;
    testutil::writeFile(outside.filePath(QStringLiteral("keep")), "x");
    age(outside.path(), old);
    const QString link = folder + QStringLiteral("/20260101-000000000-1.work-link");
    ASSERT_TRUE(QFile::link(outside.path(), link));

    const QStringList gone{
        file(QStringLiteral("document-AbCdEf"), old),
        file(QStringLiteral("20260101-000000000-2.tif.part"), old),
        file(QStringLiteral("20260101-000000000-3.tif"), old), // no info file names it
        workFolder(QStringLiteral("20260101-000000000-4.work-XyZ123"), old),
        link,
    };
    const QStringList kept{
        waiting.image,
        taken.image,
        file(QStringLiteral("document-GhIjKl"), young),
        file(QStringLiteral("20260101-000000000-5.tif.part"), young),
        file(QStringLiteral("20260101-000000000-6.tif"), young),
        workFolder(QStringLiteral("20260101-000000000-7.work-AbC456"), young),
    };

    removeSpoolLeftovers(folder);
    for (const QString& path : gone)
        EXPECT_FALSE(QFileInfo(path).exists() || QFileInfo(path).isSymLink()) << path.toStdString();
    for (const QString& path : kept)
        EXPECT_TRUE(QFileInfo::exists(path)) << path.toStdString();
    EXPECT_TRUE(QFileInfo::exists(outside.filePath(QStringLiteral("keep"))));
}

} // namespace
