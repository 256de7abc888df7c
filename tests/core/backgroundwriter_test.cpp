#include "backgroundwriter.h"
#include "testutil.h"

#include <gtest/gtest.h>

#include <QObject>
#include <QRegularExpression>
#include <QTemporaryDir>

namespace {

// Each writer's worker thread matches a regular expression while it makes its
// file, and ends with its writer. On Windows the thread's end once ran a
// destructor of Qt's regular-expression engine on storage the runtime had
// already freed, which crashed the program now and then (a delivery report
// written by the cabinet did this); many threads make that show.
TEST(BackgroundFileWriter, WorkersThatMatchedPatternsEndCleanly) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (int i = 0; i < 40; ++i) {
        QObject context;
        BackgroundFileWriter writer(&context);
        const QString path = dir.filePath(QStringLiteral("fax%1.txt").arg(i));
        writer.write(path, [i] {
            static const QString text = QStringLiteral("fax %1 to 4930999");
            const QRegularExpression digits(QStringLiteral("\\d{4,}"));
            return digits.match(text.arg(i)).captured().toUtf8();
        });
        ASSERT_TRUE(writer.finish(std::chrono::seconds(20)));
        EXPECT_EQ(testutil::readFile(path), "4930999");
    }
}

} // namespace
