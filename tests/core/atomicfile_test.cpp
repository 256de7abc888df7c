// The atomic writer: a target the user marked read-only, or a link at the
// target's name, is refused and kept; a replaced file keeps its rights.
#include "atomicfile.h"
#include "errors.h"
#include "testutil.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

namespace {

using WriteForm = std::pair<const char*, std::function<void(const QString&)>>;
const WriteForm kForms[] = {
    {"bytes", [](const QString& path) { writeFileAtomically(path, QByteArrayView("new")); }},
    {"fill",
     [](const QString& path) {
         writeFileAtomically(path, [](QIODevice& dev) { dev.write("new"); });
     }},
};

void expectRefused(const std::function<void(const QString&)>& write, const QString& path) {
    try {
        write(path);
        ADD_FAILURE() << "the target was written";
    } catch (const AppError& e) {
        EXPECT_EQ(e.message(),
                  QStringLiteral("Unable to write to ") + QDir::toNativeSeparators(path));
    }
}

TEST(AtomicWriter, ReadOnlyTargetIsRefusedAndKept) {
    for (const auto& [name, write] : kForms) {
        SCOPED_TRACE(name);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("target.txt"));
        testutil::writeFile(path, "old");
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::ReadGroup);
        expectRefused(write, path);
        EXPECT_EQ(testutil::readFile(path), "old");
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
                  QStringList{QStringLiteral("target.txt")});

        // Writable again: replaced.
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        write(path);
        EXPECT_EQ(testutil::readFile(path), "new");
    }
}

// A link planted at the target's name (to another file, or leading nowhere) is
// never written through: the write fails, the linked file and the link stay as
// they were, and no temporary is left.
TEST(AtomicWriter, LinkAtTheTargetIsRefusedNeverFollowed) {
#ifdef _WIN32
    GTEST_SKIP() << "links need a privilege on Windows";
#endif
    for (const auto& [name, write] : kForms) {
        for (const bool dangling : {false, true}) {
            SCOPED_TRACE(std::string(name) + (dangling ? ", dangling link" : ", link to a file"));
            QTemporaryDir dir;
            const QString victim = dir.filePath(QStringLiteral("victim"));
            if (!dangling)
                testutil::writeFile(victim, "private");
            const QString path = dir.filePath(QStringLiteral("report.txt"));
            std::filesystem::create_symlink(victim.toStdString(), path.toStdString());
            expectRefused(write, path);
            EXPECT_TRUE(QFileInfo(path).isSymLink());
            EXPECT_EQ(QFileInfo::exists(victim), !dangling);
            if (!dangling) {
                EXPECT_EQ(testutil::readFile(victim), "private");
            }
            EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System).size(),
                      dangling ? 1 : 2);
        }
    }
}

// A replaced file keeps its rights; a private one is private from the start.
TEST(AtomicWriter, RightsOfTheReplacedFile) {
    if (!testutil::kPosixModeBits)
        GTEST_SKIP() << "no POSIX mode bits";
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("shared.txt"));
    testutil::writeFile(path, "old");
    const auto shared = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser |
                        QFileDevice::WriteUser | QFileDevice::ReadGroup | QFileDevice::ReadOther;
    QFile::setPermissions(path, shared);
    for (const auto& [name, write] : kForms) {
        SCOPED_TRACE(name);
        write(path);
        EXPECT_EQ(QFile::permissions(path), shared);
    }
    writeFileAtomically(path, QByteArrayView("new"), FileAccess::OwnerOnly);
    EXPECT_EQ(QFile::permissions(path), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                            QFileDevice::ReadUser | QFileDevice::WriteUser);
}

} // namespace
