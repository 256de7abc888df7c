// The cabinet window's print-job intake: a real conversion, the hidden job
// list, and what the user is told when a document cannot be converted.
#include "../sending/tiffutil.h"
#include "dialogs.h"
#include "queue.h"
#include "roots.h"
#include "testutil.h"

#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace {

class QueueIntake : public ::testing::Test {
protected:
    QTemporaryDir dir;
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        setRoots(path(QStringLiteral("prog")), path(QStringLiteral("Telvanta/")), QString());
    }
    QString path(const QString& name) const { return dir.filePath(name); }

    // What the driver leaves: rendered pages wider than a fax line, and the info file.
    QString printDocument(const QString& stem, int pages = 1) {
        const QString tiff = path(stem + QStringLiteral(".tif"));
        tiffutil::PageSpec page;
        page.width = 2592; // fitted to 1728 at two thirds
        page.height = 900;
        page.ink = [](uint32_t x, uint32_t y) { return (x / 40 + y / 40) % 2 == 0; };
        tiffutil::writeTiff(tiff,
                            std::vector<tiffutil::PageSpec>(static_cast<size_t>(pages), page));
        const QString info = path(stem + QStringLiteral(".ini"));
        testutil::writeFile(info, "[TIFF]\r\nFile0=" + QFile::encodeName(tiff) + "\r\n");
        return info;
    }

    static QStringList listTexts(const TfrmQueue& w) {
        QStringList texts;
        for (int i = 0; i < w.ListBox1->count(); ++i)
            texts << w.ListBox1->item(i)->text();
        return texts;
    }
};

TEST_F(QueueIntake, ConvertsTheDocumentAndDeletesTheDriversFiles) {
    TfrmQueue w;
    const QString info = printDocument(QStringLiteral("letter"), 2);
    w.ReceivedBIFile(info);
    EXPECT_EQ(listTexts(w), QStringList{info + QStringLiteral("(Printing)")});
    ASSERT_EQ(w.printJobs.count(), 1);
    EXPECT_EQ(w.Correlation, w.printJobs.at(0).Correlation);
    EXPECT_EQ(w.APFImageName,
              path(QStringLiteral("Telvanta/temp/")) + w.Correlation + QStringLiteral(".TIF"));

    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return listTexts(w) == QStringList{info + QStringLiteral("(Generated)")}; }, 10000));
    EXPECT_FALSE(QFile::exists(info));
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("letter.tif"))));
    const auto pages = tiffutil::readPages(w.APFImageName);
    ASSERT_EQ(pages.size(), 2u);
    for (const auto& page : pages) {
        EXPECT_EQ(page.width, 1728u);
        EXPECT_EQ(page.bitsPerSample, 1);
        EXPECT_EQ(page.compression, 3); // CCITT Group 3
    }
    EXPECT_TRUE(Dialogs::takeBalloons().isEmpty());
}

TEST_F(QueueIntake, AFailedConversionKeepsTheDocumentAndTellsTheUser) {
    TfrmQueue w;
    const QString document = path(QStringLiteral("report.pdf"));
    testutil::writeFile(document, "%PDF-1.7\n%\xe2\xe3\xcf\xd3\n1 0 obj\n<<>>\nendobj\n");
    const QString info = path(QStringLiteral("job.ini"));
    testutil::writeFile(info, "[TIFF]\r\nFile0=" + QFile::encodeName(document) + "\r\n");

    w.ReceivedBIFile(info);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return listTexts(w) == QStringList{info + QStringLiteral("(Generated)")}; }, 10000));
    EXPECT_TRUE(QFile::exists(document));
    EXPECT_FALSE(QFile::exists(w.APFImageName));
    const auto balloons = Dialogs::takeBalloons();
    ASSERT_EQ(balloons.size(), 1);
    EXPECT_TRUE(balloons[0].text.contains(QDir::toNativeSeparators(document)))
        << balloons[0].text.toStdString();
}

} // namespace
