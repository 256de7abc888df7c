// The bounded reader of a whole file's bytes.

#include "filebytes.h"
#include "testutil.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

namespace {

TEST(FileBytes, ReadsWholeFilesUpToTheBoundAndSaysWhyNot) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString four = dir.filePath("four");
    // The explicit length keeps the zero byte and the d after it: built from the literal alone,
    // the array would end at "ab" and binary data would go untested.
    testutil::writeFile(four, QByteArray("ab\0d", 4));
    const QString empty = dir.filePath("empty");
    testutil::writeFile(empty, {});
    QDir(dir.path()).mkdir("folder");
    const struct {
        const char* name;
        QString path;
        // The bound is inclusive: the four-byte file passes with a bound of 4 and is TooLarge with
        // 3, and the empty file passes with 0.
        qint64 bound;
        FileBytes::Error error;
        QByteArray bytes;
        const char* reasonPart;
    } cases[] = {
        {"whole file", four, 100, FileBytes::Error::None, QByteArray("ab\0d", 4), ""},
        {"exactly the bound", four, 4, FileBytes::Error::None, QByteArray("ab\0d", 4), ""},
        {"empty file", empty, 0, FileBytes::Error::None, {}, ""},
        {"one byte over", four, 3, FileBytes::Error::TooLarge, {}, "is larger than 3 bytes"},
        {"missing", dir.filePath("gone"), 100, FileBytes::Error::NotFound, {}, "does not exist"},
        {"folder", dir.filePath("folder"), 100, FileBytes::Error::NotAFile, {}, "not a file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const FileBytes got = readFileBytes(c.path, c.bound);
        EXPECT_EQ(got.error, c.error);
        EXPECT_EQ(got.ok(), c.error == FileBytes::Error::None);
        EXPECT_EQ(got.bytes, c.bytes);
        // An empty reasonPart stands for success, where the reason must be empty too; a failure
        // has to name both the cause and the path.
        if (*c.reasonPart) {
            EXPECT_TRUE(got.reason.contains(QLatin1String(c.reasonPart)))
                << got.reason.toStdString();
            EXPECT_TRUE(got.reason.contains(QDir::toNativeSeparators(c.path)));
        } else {
            EXPECT_TRUE(got.reason.isEmpty());
        }
    }
}

#ifdef Q_OS_UNIX
TEST(FileBytes, APipeIsRefusedWithoutWaitingForAWriter) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString fifo = dir.filePath("fifo");
    // Opening a pipe for reading normally blocks until someone opens it for writing, and nobody
    // does here: a reader that opened it that way would hang the test instead of failing it.
    ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    EXPECT_EQ(readFileBytes(fifo, 100).error, FileBytes::Error::NotAFile);
}
#endif

} // namespace
