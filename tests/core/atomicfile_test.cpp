// The atomic writer: a target the user marked read-only is refused and kept.
#include "atomicfile.h"
#include "errors.h"
#include "testutil.h"

#include <QDir>
#include <QFile>
#include <QIODevice>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>

namespace {

TEST(AtomicWriter, ReadOnlyTargetIsRefusedAndKept) {
    const std::pair<const char*, std::function<void(const QString&)>> forms[] = {
        {"bytes", [](const QString& path) { writeFileAtomically(path, QByteArrayView("new")); }},
        {"fill",
         [](const QString& path) {
             writeFileAtomically(path, [](QIODevice& dev) { dev.write("new"); });
         }},
    };
    for (const auto& [name, write] : forms) {
        SCOPED_TRACE(name);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("target.txt"));
        testutil::writeFile(path, "old");
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::ReadGroup);
        try {
            write(path);
            ADD_FAILURE() << "a read-only file was replaced";
        } catch (const AppError& e) {
            EXPECT_EQ(e.message(),
                      QStringLiteral("Unable to write to ") + QDir::toNativeSeparators(path));
        }
        EXPECT_EQ(testutil::readFile(path), "old");
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
                  QStringList{QStringLiteral("target.txt")});

        // Writable again: replaced.
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        write(path);
        EXPECT_EQ(testutil::readFile(path), "new");
    }
}

} // namespace
