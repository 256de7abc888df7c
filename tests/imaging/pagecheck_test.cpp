// The pre-flight check of fax pages: what each kind of page must and must not
// give, bounded work on extreme pages, and the check on its own thread.

#include "coverrender.h"
#include "imaging/faxconvert.h"
#include "imaging/faxpagereader.h"
#include "imaging/pagecheck.h"
#include "pagesmodel.h"
#include "testutil.h"
#include "tiffutil.h"

#include <QImage>
#include <QPainter>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <set>
#include <tiffio.h>

using tiffutil::PageToWrite;
using Kind = PageFindingKind;

namespace {

// Fixture pages are fax-wide 1-bit scans at 200 dpi: the conversion passes
// them bit for bit, so what the test draws is what the check sees.
constexpr int kDpi = 200;
constexpr uint32_t kWidth = 1728, kHeight = 2200; // 8.64 x 11 inches

QImage whitePage(int height = int(kHeight)) {
    QImage img(int(kWidth), height, QImage::Format_Grayscale8);
    img.fill(Qt::white);
    return img;
}

// Lines of running text in the given size, over most of the page.
void drawText(QImage& img, double points, QRect area = {}) {
    ensureCoverFonts();
    QPainter p(&img);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(std::max(1, int(points / 72 * kDpi + 0.5)));
    p.setFont(font);
    p.setPen(Qt::black);
    if (area.isNull())
        area = QRect(100, 100, img.width() - 200, img.height() - 200);
    const int step = int(font.pixelSize() * 1.4);
    for (int y = area.top() + step; y < area.bottom(); y += step)
        p.drawText(area.left(), y,
                   QStringLiteral("Invoice 4711, delivery of goods as agreed: "
                                  "quantity, price and terms of payment are below. "
                                  "Please sign and return the copy."));
}

// An ordered (Bayer) dither of a grey ramp from light to dark, as a scanner
// in black-and-white mode makes of a photograph.
void drawDither(QImage& img, QRect area) {
    static const int bayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
    for (int y = area.top(); y <= area.bottom(); ++y) {
        uchar* row = img.scanLine(y);
        for (int x = area.left(); x <= area.right(); ++x) {
            const int level = 3 + 10 * (x - area.left()) / area.width(); // 3..12 of 16
            row[x] = bayer[y % 4][x % 4] < level ? 0 : 255;
        }
    }
}

PageToWrite toPage(const QImage& img) {
    PageToWrite s;
    s.width = uint32_t(img.width());
    s.height = uint32_t(img.height());
    s.dpi = kDpi;
    s.compression = COMPRESSION_CCITTFAX4;
    s.ink = [img](uint32_t x, uint32_t y) { return img.constScanLine(int(y))[x] < 128; };
    return s;
}

struct CheckCase {
    const char* name;
    std::function<std::vector<QImage>()> pages;
    std::set<Kind> must;    // findings the job must give
    std::set<Kind> mustNot; // findings it must not give
};

const std::set<Kind> kAll{Kind::Blank,       Kind::NearlyBlack, Kind::SmallText,
                          Kind::DitherNoise, Kind::Landscape,   Kind::MixedSizes};

std::set<Kind> allBut(std::set<Kind> keep) {
    std::set<Kind> out;
    for (Kind k : kAll)
        if (!keep.count(k))
            out.insert(k);
    return out;
}

std::vector<CheckCase> checkCases() {
    return {
        {"12 pt text",
         [] {
             QImage img = whitePage();
             drawText(img, 12);
             return std::vector<QImage>{img};
         },
         {},
         kAll},
        {"5 pt text",
         [] {
             QImage img = whitePage();
             drawText(img, 5);
             return std::vector<QImage>{img};
         },
         {Kind::SmallText},
         allBut({Kind::SmallText})},
        {"blank page with a few specks",
         [] {
             QImage img = whitePage();
             QPainter p(&img);
             for (int i = 0; i < 20; ++i)
                 p.fillRect(97 * i % 1600 + 50, 131 * i % 2000 + 50, 3, 3, Qt::black);
             return std::vector<QImage>{img};
         },
         {Kind::Blank},
         allBut({Kind::Blank})},
        {"dark scan behind text",
         [] {
             QImage img = whitePage();
             img.fill(Qt::black);
             QPainter p(&img);
             p.fillRect(300, 300, 600, 600, Qt::white);
             return std::vector<QImage>{img};
         },
         {Kind::NearlyBlack},
         allBut({Kind::NearlyBlack})},
        {"grey photograph area beside text",
         [] {
             QImage img = whitePage();
             drawText(img, 12, QRect(100, 100, 1500, 800));
             drawDither(img, QRect(200, 1000, 1200, 900));
             return std::vector<QImage>{img};
         },
         {Kind::DitherNoise},
         allBut({Kind::DitherNoise})},
        {"grey photograph area beside small text",
         [] {
             QImage img = whitePage();
             drawText(img, 5, QRect(100, 100, 1500, 800));
             drawDither(img, QRect(200, 1000, 1200, 900));
             return std::vector<QImage>{img};
         },
         {Kind::DitherNoise, Kind::SmallText},
         allBut({Kind::DitherNoise, Kind::SmallText})},
        {"landscape page",
         [] {
             QImage img = whitePage(1300);
             drawText(img, 12);
             return std::vector<QImage>{img};
         },
         {Kind::Landscape},
         allBut({Kind::Landscape})},
        {"mixed sizes",
         [] {
             QImage a = whitePage(), b = whitePage(1900);
             drawText(a, 12);
             drawText(b, 12);
             return std::vector<QImage>{a, b};
         },
         {Kind::MixedSizes},
         allBut({Kind::MixedSizes})},
    };
}

class PageCheck : public ::testing::Test {
protected:
    QString path(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }
    QTemporaryDir dir;
};

TEST_F(PageCheck, EachKindOfPageGivesItsFindingsAndNoOthers) {
    for (const CheckCase& c : checkCases()) {
        SCOPED_TRACE(c.name);
        std::vector<PageToWrite> specs;
        for (const QImage& img : c.pages())
            specs.push_back(toPage(img));
        tiffutil::writeTiff(path("in.tif"), specs);
        ASSERT_TRUE(ConvertFaxFile(path("in.tif"), path("fax.tif")));

        std::set<Kind> found;
        QStringList lines;
        for (const PageFinding& f : checkFaxImage(path("fax.tif"), 1)) {
            found.insert(f.kind);
            lines << f.text;
            EXPECT_TRUE(f.text.contains(QStringLiteral("Page %1").arg(f.page)))
                << f.text.toStdString();
        }
        for (Kind k : c.must)
            EXPECT_TRUE(found.count(k)) << "missing kind " << int(k);
        for (Kind k : c.mustNot)
            EXPECT_FALSE(found.count(k))
                << "unexpected kind " << int(k) << ": " << lines.join(u'|').toStdString();
    }
}

TEST_F(PageCheck, NumbersPagesAsTheReceiverCountsThem) {
    QImage text = whitePage(), shorter = whitePage(1900);
    drawText(text, 12);
    drawText(shorter, 12);
    tiffutil::writeTiff(path("fax.tif"), {toPage(text), toPage(whitePage()), toPage(shorter)});
    // A cover page goes first: the image's pages are 2, 3 and 4.
    const std::vector<PageFinding> found = checkFaxImage(path("fax.tif"), 2);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].page, 3);
    EXPECT_EQ(found[0].text, "Page 3 is blank: remove it, or check the scan");
    EXPECT_EQ(found[1].kind, Kind::MixedSizes);
    EXPECT_EQ(found[1].page, 4);
    EXPECT_EQ(found[1].text, "Page 4 is not the size of page 2 (8.6 x 9.5 in against 8.6 x 11.0 "
                             "in): print the document on one paper size");
}

// Extreme pages are read and measured with bounded work: a page of more than
// kMaxFaxPagePixels is read at a step, a single row is a page like any other.
TEST_F(PageCheck, ExtremePagesStayBounded) {
    PageToWrite huge;
    huge.width = 9000;
    huge.height = 3500; // 31.5 megapixels: four times what a page is read into
    huge.dpi = kDpi;
    huge.compression = COMPRESSION_CCITTFAX4;
    huge.ink = [](uint32_t x, uint32_t y) { return (x / 8 + y / 8) % 2 == 0; };
    PageToWrite blackRow;
    blackRow.width = kWidth;
    blackRow.height = 1;
    blackRow.ink = [](uint32_t, uint32_t) { return true; };
    PageToWrite whiteRow = blackRow;
    whiteRow.ink = nullptr;
    tiffutil::writeTiff(path("fax.tif"), {huge, blackRow, whiteRow});

    FaxPageReader reader(path("fax.tif"));
    ASSERT_EQ(reader.pageCount(), 3);
    const FaxPage big = reader.read(0);
    EXPECT_EQ(big.width, 9000);
    EXPECT_GT(big.step, 1);
    EXPECT_LE(qint64(big.image.width()) * big.image.height(), kMaxFaxPagePixels);
    EXPECT_NEAR(measurePage(big).blackShare, 0.5, 0.05);
    EXPECT_NEAR(measurePage(reader.read(1)).blackShare, 1.0, 1e-9);
    EXPECT_EQ(measurePage(reader.read(2)).blackShare, 0.0);

    std::set<std::pair<int, Kind>> found;
    for (const PageFinding& f : checkFaxImage(path("fax.tif"), 1))
        found.insert({f.page, f.kind});
    EXPECT_TRUE(found.count({2, Kind::NearlyBlack}));
    EXPECT_TRUE(found.count({3, Kind::Blank}));
}

TEST_F(PageCheck, RunsOnItsOwnThreadAndReportsAnUnreadableFile) {
    tiffutil::writeTiff(path("fax.tif"), {toPage(whitePage()), toPage(whitePage())});
    PageCheckRun run(path("fax.tif"), 1);
    QSignalSpy pages(&run, &PageCheckRun::pageChecked);
    QSignalSpy done(&run, &PageCheckRun::finished);
    run.start();
    ASSERT_TRUE(done.wait(10000));
    EXPECT_EQ(pages.size(), 2);
    EXPECT_TRUE(run.isFinished());
    EXPECT_EQ(run.findings().size(), 2);
    EXPECT_TRUE(done.at(0).at(1).toString().isEmpty());

    testutil::writeFile(path("bad.tif"), QByteArray("not an image"));
    PageCheckRun bad(path("bad.tif"), 1);
    QSignalSpy badDone(&bad, &PageCheckRun::finished);
    bad.start();
    ASSERT_TRUE(badDone.wait(10000));
    EXPECT_FALSE(badDone.at(0).at(1).toString().isEmpty());
    EXPECT_TRUE(bad.findings().isEmpty());
}

// Destroying a run that is still checking stops it between pages.
TEST_F(PageCheck, ARunDestroyedEarlyStops) {
    std::vector<PageToWrite> pages(200, toPage(whitePage(200)));
    tiffutil::writeTiff(path("fax.tif"), pages);
    auto run = std::make_unique<PageCheckRun>(path("fax.tif"), 1);
    run->start();
    run.reset(); // joins; must not hang or deliver to a dead object
    SUCCEED();
}

// The preview's model: every row at once (a cover page first), thumbnails
// filled in on its thread, a full page on request, findings by the receiver's
// page number; a page it cannot show is reported.
TEST_F(PageCheck, PagesModelRendersOnItsThreadAndReportsWhatItCannotShow) {
    tiffutil::writeTiff(path("fax.tif"), {toPage(whitePage()), toPage(whitePage(1900))});
    QImage cover(1728, 2150, QImage::Format_RGB32);
    cover.fill(Qt::white);
    PagesModel model;
    QSignalSpy ready(&model, &PagesModel::pageReady);
    model.open(path("fax.tif"), cover);
    ASSERT_EQ(model.rowCount(), 3);
    EXPECT_EQ(model.index(0).data().toString(), "Cover page");
    EXPECT_EQ(model.index(2).data().toString(), "Page 3");
    EXPECT_EQ(model.page(0).format(), QImage::Format_Mono); // the cover as it is sent
    EXPECT_TRUE(model.page(2).isNull());                    // asked for; comes on its thread
    ASSERT_TRUE(ready.wait(10000));
    EXPECT_EQ(ready.at(0).at(0).toInt(), 2);
    EXPECT_EQ(model.page(2).size(), QSize(1728, 1900));
    ASSERT_TRUE(QTest::qWaitFor([&] { return model.allThumbnailsReady(); }, 10000));
    EXPECT_EQ(model.index(1).data(Qt::DecorationRole).value<QImage>().width(),
              PagesModel::kThumbnailWidth);

    model.addFindings({{2, Kind::Blank, "Page 2 is blank: remove it, or check the scan"}});
    EXPECT_EQ(model.findings(1), QStringList{"Page 2 is blank: remove it, or check the scan"});
    EXPECT_EQ(model.index(1).data(Qt::ToolTipRole).toString(),
              "Page 2 is blank: remove it, or check the scan");

    // An 8-bit page is no fax page: the rows are there, the pictures are not.
    PageToWrite gray = toPage(whitePage());
    gray.bitsPerSample = 8;
    gray.photometric = PHOTOMETRIC_MINISBLACK;
    gray.compression = COMPRESSION_NONE;
    tiffutil::writeTiff(path("gray.tif"), {gray});
    QSignalSpy failed(&model, &PagesModel::failed);
    model.open(path("gray.tif"));
    EXPECT_EQ(model.rowCount(), 1);
    ASSERT_TRUE(failed.wait(10000));
    EXPECT_TRUE(failed.at(0).at(0).toString().contains("not a one-bit fax page"))
        << failed.at(0).at(0).toString().toStdString();
    EXPECT_TRUE(model.findings(1).isEmpty()); // the earlier image's findings are gone
}

} // namespace
