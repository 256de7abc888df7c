// "Send a document..." where the program has no renderer (Windows): a TIFF,
// PNG, JPEG or BMP image becomes a job of its own and ends in the Send Fax
// dialog with its pages; anything else (a PDF among it) is told, names the fax
// printer where printing is the way, and leaves nothing behind.
#include "documenttest.h"
#include "tiffutil.h"

#include <QFileInfo>
#include <gtest/gtest.h>
#include <tiffio.h>

namespace {

using QueueDocumentImages = DocumentTest;

// A two-page TIFF with a black box on each page, JPEG-compressed as scanners
// write them.
QString scannedTiff(const QString& file) {
    tiffutil::PageToWrite page;
    page.width = 1000;
    page.height = 1400;
    page.bitsPerSample = 8;
    page.samplesPerPixel = 3;
    page.photometric = PHOTOMETRIC_YCBCR;
    page.compression = COMPRESSION_JPEG;
    page.ink = [](uint32_t x, uint32_t y) { return x >= 200 && x < 600 && y >= 300 && y < 700; };
    tiffutil::writeTiff(file, {page, page});
    return file;
}

TEST_F(QueueDocumentImages, EachImageKindEndsInTheSendFaxDialogWithItsPages) {
    const struct {
        QString file;
        int pages;
    } cases[] = {
        {png(QStringLiteral("photo.png")), 1},
        {image(QStringLiteral("photo.jpg"), "JPEG"), 1},
        {image(QStringLiteral("photo.bmp"), "BMP"), 1},
        {scannedTiff(path(QStringLiteral("scan.tif"))), 2},
    };
    TfrmQueue w;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file.toStdString());
        Dialogs::queueFileName(c.file);
        EXPECT_EQ(pagesInSendFaxDialog(w, [&] { ui(w).btnSendDocument->trigger(); }), c.pages);
        EXPECT_TRUE(QFileInfo::exists(c.file)) << "the user's file stays";
    }
}

TEST_F(QueueDocumentImages, AFileThatCannotBeSentIsToldAndLeavesNothingBehind) {
    QDir().mkpath(path(QStringLiteral("folder")));
    testutil::writeFile(path(QStringLiteral("empty.png")), "");
    testutil::writeFile(path(QStringLiteral("unknown.bin")), QByteArray("\x01\x02\x03\x00\xff", 5));
    const QString letter = pdf(QStringLiteral("letter.pdf"), 1);
    const struct {
        QStringList files;
        QString told; // a part of the message
    } cases[] = {
        {{letter}, QStringLiteral("print it to the fax printer \"Fax\"")},
        {{path(QStringLiteral("unknown.bin"))}, QStringLiteral("is not a TIFF, PNG, JPEG or BMP")},
        {{path(QStringLiteral("empty.png"))}, QStringLiteral("is empty")},
        {{path(QStringLiteral("folder"))}, QStringLiteral("is not a document")},
        {{path(QStringLiteral("missing.png"))}, QStringLiteral("does not exist")},
        {{png(QStringLiteral("a.png")), png(QStringLiteral("b.png"))},
         QStringLiteral("one image at a time")},
    };
    TfrmQueue w;
    // The folders are the user's own here (no HOME of the test's on Windows):
    // nothing may be added to what they held before.
    const QStringList before = leftovers();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.told.toStdString());
        w.sendDocuments(c.files);
        QList<Dialogs::Shown> shown;
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return !(shown += Dialogs::takeShown()).isEmpty(); }, 60000));
        ASSERT_EQ(shown.size(), 1);
        EXPECT_EQ(shown[0].icon, Dialogs::Icon::Warning);
        EXPECT_TRUE(shown[0].text.contains(c.told, Qt::CaseInsensitive))
            << shown[0].text.toStdString();
        EXPECT_TRUE(w.parts().printJobs->isEmpty());
        EXPECT_EQ(leftovers(), before);
    }
}

} // namespace
