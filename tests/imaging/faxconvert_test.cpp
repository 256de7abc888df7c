// Fax image conversion, page counting and page extraction.

#include "bmpimage.h"
#include "errorreport.h"
#include "errors.h"
#include "imaging/faxconvert.h"
#include "testutil.h"
#include "tiffutil.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <atomic>
#include <tiffio.h>

using tiffutil::PageToWrite;

namespace {

class FaxConvert : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        setErrorReportFolder(dir.filePath(QStringLiteral("error")) + QLatin1Char('/'));
    }
    void TearDown() override { setErrorReportFolder(QString()); }
    QString path(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }
    QStringList reports() const {
        return QDir(dir.filePath(QStringLiteral("error"))).entryList(QDir::Files);
    }

    QTemporaryDir dir;
};

// Every output page must be a one-bit Group 3 one-dimensional page that libtiff decodes.
void expectFaxPages(const std::vector<tiffutil::Page>& pages) {
    for (const auto& p : pages) {
        EXPECT_EQ(p.compression, COMPRESSION_CCITTFAX3);
        EXPECT_EQ(p.group3Options & GROUP3OPT_2DENCODING, 0u);
        EXPECT_EQ(p.bitsPerSample, 1);
        EXPECT_EQ(p.samplesPerPixel, 1);
        EXPECT_TRUE(p.decoded);
    }
}

struct SizeCase {
    const char* name;
    std::vector<std::pair<uint32_t, uint32_t>> in, out;
};

TEST_F(FaxConvert, FileRouteFitsEveryPageIntoTheFirstPagesBox) {
    const SizeCase cases[] = {
        // 8.27 x 11.69 inches at 300 dpi; at about 209 dpi after the conversion.
        {"wide A4 shrinks", {{2480, 3508}, {2480, 3508}}, {{1728, 2444}, {1728, 2444}}},
        {"narrow first page keeps its size",
         {{1700, 2200}, {1700, 1100}},
         {{1700, 2200}, {1728, 1118}}},
        {"fax-wide first page: nothing resampled",
         {{1728, 2200}, {1728, 1100}, {2000, 500}},
         {{1728, 2200}, {1728, 1100}, {2000, 500}}},
    };
    // Each row on its own: a failed assertion ends that row only.
    const auto row = [&](const SizeCase& c) {
        SCOPED_TRACE(c.name);
        std::vector<PageToWrite> specs;
        for (auto [w, h] : c.in) {
            PageToWrite s;
            s.width = w;
            s.height = h;
            s.compression = COMPRESSION_CCITTFAX4;
            s.ink = [](uint32_t x, uint32_t y) { return (x / 50 + y / 50) % 7 == 0; };
            specs.push_back(s);
        }
        tiffutil::writeTiff(path("in.tif"), specs);
        ASSERT_TRUE(ConvertFaxFile(path("in.tif"), path("out.tif")));
        const auto pages = tiffutil::readPages(path("out.tif"));
        ASSERT_EQ(pages.size(), c.out.size());
        for (size_t i = 0; i < pages.size(); ++i) {
            EXPECT_EQ(pages[i].width, c.out[i].first) << "page " << i;
            EXPECT_EQ(pages[i].height, c.out[i].second) << "page " << i;
            // Tagged with the resolution the page now has: the physical size
            // of the source page (at 300 dpi) is kept.
            EXPECT_NEAR(pages[i].width / pages[i].xres, c.in[i].first / 300.0, 0.002)
                << "page " << i;
            EXPECT_NEAR(pages[i].height / pages[i].yres, c.in[i].second / 300.0, 0.002)
                << "page " << i;
        }
        expectFaxPages(pages);
    };
    for (const SizeCase& c : cases)
        row(c);
    EXPECT_TRUE(reports().isEmpty());
}

TEST_F(FaxConvert, FaxWidePagesPassBitForBit) {
    PageToWrite s;
    s.width = 1728;
    s.height = 300;
    s.ink = [](uint32_t x, uint32_t y) { return (x * 7 + y * 13) % 11 < 3; };
    tiffutil::writeTiff(path("in.tif"), {s, s, s});
    ASSERT_TRUE(ConvertFaxFile(path("in.tif"), path("out.tif")));
    const auto pages = tiffutil::readPages(path("out.tif"));
    ASSERT_EQ(pages.size(), 3u);
    expectFaxPages(pages);
    for (uint32_t y = 0; y < 300; y += 37)
        for (uint32_t x = 0; x < 1728; x += 5)
            ASSERT_EQ(pages[2].black(x, y), s.ink(x, y)) << x << "," << y;
}

// Thin one-pixel rules at every phase must survive the shrink from 300 dpi A4.
TEST_F(FaxConvert, FileRouteKeepsOnePixelStrokes) {
    PageToWrite s;
    s.width = 2480;
    s.height = 3508;
    s.compression = COMPRESSION_CCITTFAX4;
    // Horizontal rules on every fourth row of 1000..1039 and vertical ones on every fourth
    // column of 500..539: each lands on a different phase of the shrink.
    s.ink = [](uint32_t x, uint32_t y) {
        const bool hrule = y >= 1000 && y < 1040 && (y - 1000) % 4 == 0 && x >= 200 && x < 2200;
        const bool vrule = x >= 500 && x < 540 && (x - 500) % 4 == 0 && y >= 2000 && y < 3000;
        return hrule || vrule;
    };
    tiffutil::writeTiff(path("in.tif"), {s});
    ASSERT_TRUE(ConvertFaxFile(path("in.tif"), path("out.tif")));
    const auto pages = tiffutil::readPages(path("out.tif"));
    ASSERT_EQ(pages.size(), 1u);
    const auto& p = pages[0];
    const double k = 1728.0 / 2480.0;
    for (uint32_t rule = 0; rule < 10; ++rule) {
        // Some output row near the rule must be black across its middle.
        const auto center = uint32_t((1000 + rule * 4 + 0.5) * k);
        bool found = false;
        for (uint32_t y = center - 1; y <= center + 1 && !found; ++y) {
            int black = 0;
            for (uint32_t x = 300; x < 1400; ++x)
                black += p.black(x, y);
            found = black > 1000;
        }
        EXPECT_TRUE(found) << "horizontal rule " << rule;
        const auto col = uint32_t((500 + rule * 4 + 0.5) * k);
        bool vfound = false;
        for (uint32_t x = col - 1; x <= col + 1 && !vfound; ++x) {
            int black = 0;
            for (uint32_t y = 1500; y < 2000; ++y)
                black += p.black(x, y);
            vfound = black > 450;
        }
        EXPECT_TRUE(vfound) << "vertical rule " << rule;
    }
}

// Every decoding route: a black square in the middle of a white page.
TEST_F(FaxConvert, ReadsEveryKindOfTiffPage) {
    struct Kind {
        const char* name;
        uint16_t bps, spp, photometric, compression;
        bool tiled;
    };
    const Kind kinds[] = {
        {"1-bit min-is-black", 1, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_NONE, false},
        {"2-bit gray", 2, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_NONE, false},
        {"4-bit gray packbits", 4, 1, PHOTOMETRIC_MINISWHITE, COMPRESSION_PACKBITS, false},
        {"8-bit gray lzw", 8, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_LZW, false},
        {"16-bit gray", 16, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_NONE, false},
        {"8-bit palette", 8, 1, PHOTOMETRIC_PALETTE, COMPRESSION_NONE, false},
        {"4-bit palette", 4, 1, PHOTOMETRIC_PALETTE, COMPRESSION_NONE, false},
        {"rgb deflate", 8, 3, PHOTOMETRIC_RGB, COMPRESSION_ADOBE_DEFLATE, false},
        {"rgba 16-bit", 16, 4, PHOTOMETRIC_RGB, COMPRESSION_NONE, false},
        {"rgb jpeg ycbcr", 8, 3, PHOTOMETRIC_YCBCR, COMPRESSION_JPEG, false},
        {"tiled gray", 8, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_NONE, true},
        {"tiled 1-bit", 1, 1, PHOTOMETRIC_MINISWHITE, COMPRESSION_CCITTFAX4, true},
    };
    // Each row on its own: a failed assertion ends that row only.
    const auto row = [&](const Kind& k) {
        SCOPED_TRACE(k.name);
        PageToWrite s;
        s.width = 2000;
        s.height = 1000;
        s.bitsPerSample = k.bps;
        s.samplesPerPixel = k.spp;
        s.photometric = k.photometric;
        s.compression = k.compression;
        s.tiled = k.tiled;
        s.ink = [](uint32_t x, uint32_t y) { return x >= 800 && x < 1200 && y >= 300 && y < 700; };
        tiffutil::writeTiff(path("in.tif"), {s});
        ASSERT_TRUE(ConvertFaxFile(path("in.tif"), path("out.tif")));
        const auto pages = tiffutil::readPages(path("out.tif"));
        ASSERT_EQ(pages.size(), 1u);
        expectFaxPages(pages);
        EXPECT_EQ(pages[0].width, 1728u);
        EXPECT_EQ(pages[0].height, 864u);
        EXPECT_TRUE(pages[0].black(864, 432));
        EXPECT_FALSE(pages[0].black(100, 100));
        EXPECT_FALSE(pages[0].black(1700, 800));
    };
    for (const Kind& k : kinds)
        row(k);
}

TEST_F(FaxConvert, StreamRouteKeepsAColourBitmapThatFitsTheBox) {
    QImage img(1000, 1400, QImage::Format_RGB32);
    img.fill(QColor(255, 250, 200));
    for (int y = 600; y < 800; ++y)
        for (int x = 400; x < 600; ++x)
            img.setPixel(x, y, qRgb(20, 0, 80));
    const QByteArray bmp = encodeBmp(img);

    // Read from the current position, write at the target's current position.
    QByteArray sourceBytes = QByteArray("junk") + bmp;
    QBuffer source(&sourceBytes);
    source.open(QIODevice::ReadOnly);
    source.seek(4);
    QByteArray targetBytes("XY");
    QBuffer target(&targetBytes);
    target.open(QIODevice::ReadWrite);
    target.seek(2);
    ASSERT_TRUE(ConvertFaxStream(source, target));
    ASSERT_TRUE(targetBytes.startsWith("XYII*"));
    const auto pages = tiffutil::readPages(targetBytes.mid(2));
    ASSERT_EQ(pages.size(), 1u);
    expectFaxPages(pages);
    EXPECT_EQ(pages[0].width, 1000u);
    EXPECT_EQ(pages[0].height, 1400u);
    EXPECT_TRUE(pages[0].black(500, 700));
    EXPECT_FALSE(pages[0].black(100, 100));
}

TEST_F(FaxConvert, StreamRouteResamplesLinearly) {
    QImage img(3000, 1000, QImage::Format_Grayscale8);
    img.fill(255);
    for (int y = 400; y < 600; ++y)
        for (int x = 1400; x < 1600; ++x)
            img.setPixel(x, y, qRgb(0, 0, 0));
    QByteArray png;
    QBuffer buf(&png);
    buf.open(QIODevice::WriteOnly);
    ASSERT_TRUE(img.save(&buf, "PNG"));
    QByteArray out;
    ASSERT_TRUE(ConvertFaxStream(png, out));
    const auto pages = tiffutil::readPages(out);
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0].width, 1728u);
    EXPECT_EQ(pages[0].height, 576u);
    EXPECT_TRUE(pages[0].black(864, 288));
    EXPECT_FALSE(pages[0].black(10, 10));
}

// The pages of a TIFF file are converted on several threads: the result is
// what each page gives converted on its own, numbered in order, and the first
// page that fails fails the whole conversion.
TEST_F(FaxConvert, PagesConvertedTogetherEqualEachPageConvertedAlone) {
    constexpr int kPages = 7;
    std::vector<PageToWrite> specs;
    for (int i = 0; i < kPages; ++i) {
        PageToWrite s;
        s.width = 2480;
        s.height = 600 + 40 * uint32_t(i);
        s.compression = COMPRESSION_CCITTFAX4;
        s.ink = [i](uint32_t x, uint32_t y) { return (x / (9 + i) + y / 13) % (3 + i) == 0; };
        specs.push_back(s);
    }
    tiffutil::writeTiff(path("in.tif"), specs);
    ASSERT_TRUE(ConvertFaxFile(path("in.tif"), path("out.tif")));
    const auto together = tiffutil::readPages(path("out.tif"));
    ASSERT_EQ(together.size(), size_t(kPages));
    expectFaxPages(together);
    for (int i = 0; i < kPages; ++i) {
        SCOPED_TRACE(i);
        // Alone, a page is fitted into a box of its own size; the pages are
        // equally wide and no taller than the first one's box allows, so each
        // is scaled as it is together.
        tiffutil::writeTiff(path("one.tif"), {specs[size_t(i)]});
        ASSERT_TRUE(ConvertFaxFile(path("one.tif"), path("alone.tif")));
        const auto single = tiffutil::readPages(path("alone.tif"));
        ASSERT_EQ(single.size(), 1u);
        EXPECT_EQ(single[0].width, together[size_t(i)].width);
        EXPECT_EQ(single[0].height, together[size_t(i)].height);
        EXPECT_EQ(single[0].xres, together[size_t(i)].xres);
        EXPECT_TRUE(single[0].bits == together[size_t(i)].bits);
    }
    TIFF* t = TIFFOpen(path("out.tif").toLocal8Bit().constData(), "r");
    ASSERT_NE(t, nullptr);
    int dir = 0;
    do {
        uint16_t number = 0, total = 0;
        ASSERT_TRUE(TIFFGetField(t, TIFFTAG_PAGENUMBER, &number, &total));
        EXPECT_EQ(number, dir);
        EXPECT_EQ(total, kPages);
        ++dir;
    } while (TIFFReadDirectory(t));
    TIFFClose(t);
    EXPECT_EQ(dir, kPages);

    // A page past the first that cannot be converted fails the whole file.
    PageToWrite tooWide;
    tooWide.width = kMaxPageSide + 1;
    tooWide.height = 1;
    specs.insert(specs.begin() + 4, tooWide);
    tiffutil::writeTiff(path("in.tif"), specs);
    EXPECT_FALSE(ConvertFaxFile(path("in.tif"), path("bad.tif")));
    EXPECT_FALSE(QFile::exists(path("bad.tif")));
    EXPECT_TRUE(testutil::readFile(lastErrorReportPath()).contains("too large"));
    EXPECT_TRUE(reports().size() == 1);
}

TEST_F(FaxConvert, AStoppedConversionKeepsTheTargetAndWritesNoReport) {
    tiffutil::PageToWrite s;
    s.width = 1728;
    s.height = 100;
    tiffutil::writeTiff(path("in.tif"), {s, s, s});
    testutil::writeFile(path("out.tif"), "before");
    const std::atomic<bool> stop{true};
    EXPECT_FALSE(ConvertFaxFileUntilStopped(path("in.tif"), path("out.tif"), stop));
    EXPECT_EQ(testutil::readFile(path("out.tif")), QByteArray("before"));
    EXPECT_TRUE(reports().isEmpty());
}

TEST_F(FaxConvert, FailuresThrowTheReasonOrAreReportedByTheWrappers) {
    struct Bad {
        const char* name;
        QByteArray bytes; // empty: the file does not exist
    };
    // A TIFF header declaring 100000 x 100000 pixels with no data behind it.
    QByteArray huge("II*\0\x08\0\0\0", 8);
    const auto entry = [](uint16_t tag, uint16_t type, uint32_t count, uint32_t value) {
        QByteArray e;
        e.append(char(tag & 0xFF)).append(char(tag >> 8)).append(char(type)).append('\0');
        for (int i = 0; i < 4; ++i)
            e.append(char((count >> (8 * i)) & 0xFF));
        for (int i = 0; i < 4; ++i)
            e.append(char((value >> (8 * i)) & 0xFF));
        return e;
    };
    huge.append(char(6)).append('\0');
    huge += entry(256, 4, 1, 100000) + entry(257, 4, 1, 100000) + entry(258, 3, 1, 1) +
            entry(259, 3, 1, 1) + entry(273, 4, 1, 200) + entry(279, 4, 1, 100);
    huge.append(QByteArray(4, '\0'));
    PageToWrite good;
    good.width = 2000;
    good.height = 100;
    tiffutil::writeTiff(path("good.tif"), {good});
    const QByteArray goodBytes = testutil::readFile(path("good.tif"));
    const Bad cases[] = {
        {"missing source", {}},         {"not an image", QByteArray("hello, this is text")},
        {"huge dimensions", huge},      {"truncated tiff", goodBytes.left(goodBytes.size() / 3)},
        {"empty file", QByteArray("")},
    };
    int n = 0;
    for (const Bad& c : cases) {
        SCOPED_TRACE(c.name);
        const QString in = path("bad.tif");
        QFile::remove(in);
        if (std::string(c.name) != "missing source")
            testutil::writeFile(in, c.bytes);
        // Reports written within the same millisecond share a name, so the
        // folder is emptied before each case instead of counting files.
        QDir(dir.filePath(QStringLiteral("error"))).removeRecursively();
        // The throwing core tells its caller and writes no report.
        EXPECT_THROW(convertToFaxFile(in, path("out.tif")), AppError);
        EXPECT_THROW(convertToFaxImage(c.bytes), AppError);
        EXPECT_TRUE(reports().isEmpty());
        // The intake's wrappers report and give false.
        EXPECT_FALSE(ConvertFaxFile(in, path("out.tif")));
        EXPECT_FALSE(QFile::exists(path("out.tif")));
        QByteArray sink;
        if (!c.bytes.isEmpty() || std::string(c.name) == "empty file") {
            EXPECT_FALSE(ConvertFaxStream(c.bytes, sink));
            EXPECT_TRUE(sink.isEmpty());
        }
        EXPECT_FALSE(reports().isEmpty());
        ++n;
    }
    const QString report = lastErrorReportPath();
    ASSERT_FALSE(report.isEmpty());
}

TEST_F(FaxConvert, MissingSourceReportNamesTheFile) {
    EXPECT_FALSE(ConvertFaxFile(path("nothing.tif"), path("out.tif")));
    const QString report = lastErrorReportPath();
    ASSERT_TRUE(report.startsWith(dir.filePath(QStringLiteral("error"))));
    const QByteArray text = testutil::readFile(report);
    const QByteArray first = text.left(text.indexOf("\r\n"));
    EXPECT_TRUE(first.startsWith("EFaxImageError: Cannot open file")) << first.constData();
    EXPECT_TRUE(first.contains("nothing.tif"));
}

TEST_F(FaxConvert, CountsAndExtractsPagesByRawCopy) {
    // Each row on its own: a failed assertion ends that row only.
    const auto row = [&](bool bigEndian) {
        SCOPED_TRACE(bigEndian ? "MM" : "II");
        std::vector<PageToWrite> specs;
        for (uint32_t i = 0; i < 5; ++i) {
            PageToWrite s;
            s.width = 1728;
            s.height = 200 + i * 10;
            s.compression = COMPRESSION_CCITTFAX3;
            s.ink = [i](uint32_t x, uint32_t y) { return (x + y * (i + 1)) % 17 == 0; };
            specs.push_back(s);
        }
        tiffutil::writeTiff(path("five.tif"), specs, bigEndian);
        EXPECT_EQ(CountTiffPages(path("five.tif")), 5);

        ExtractTiffPage(path("five.tif"), path("page.tif"), 4);
        const QByteArray page = testutil::readFile(path("page.tif"));
        ASSERT_TRUE(page.startsWith(bigEndian ? "MM" : "II"));
        EXPECT_EQ(CountTiffPages(path("page.tif")), 1);
        const auto pages = tiffutil::readPages(path("page.tif"));
        ASSERT_EQ(pages.size(), 1u);
        EXPECT_EQ(pages[0].height, 240u);
        EXPECT_TRUE(pages[0].decoded);
        const auto src = tiffutil::rawStrips(path("five.tif"));
        const auto dst = tiffutil::rawStrips(path("page.tif"));
        ASSERT_EQ(src.size(), 5u);
        ASSERT_EQ(dst.size(), 1u);
        EXPECT_EQ(dst[0], src[4]);

        // A page the file does not have is an error; the target stays as it was.
        const QByteArray before = testutil::readFile(path("page.tif"));
        for (const int index : {5, -1})
            EXPECT_THROW(ExtractTiffPage(path("five.tif"), path("page.tif"), index), AppError);
        EXPECT_EQ(testutil::readFile(path("page.tif")), before);
    };
    for (bool bigEndian : {false, true})
        row(bigEndian);
}

// Files that are not a readable TIFF, each with the start of the error it gives.
struct BadImage {
    const char* name;
    QByteArray bytes; // empty with missing: the file does not exist
    bool missing;
    const char* error;
    int brokenPage = 0; // the first page index whose extraction fails
};

// A two-page TIFF and the bytes of its first directory's entries.
QByteArray twoPageTiff(const QString& file) {
    PageToWrite s;
    s.width = 100;
    s.height = 10;
    s.compression = COMPRESSION_CCITTFAX3;
    s.ink = [](uint32_t x, uint32_t) { return x % 3 == 0; };
    tiffutil::writeTiff(file, {s, s});
    return testutil::readFile(file);
}

uint32_t le32(const QByteArray& b, qsizetype at) {
    return uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8 |
           uint32_t(uint8_t(b[at + 2])) << 16 | uint32_t(uint8_t(b[at + 3])) << 24;
}
void putLe32(QByteArray& b, qsizetype at, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b[at + i] = char((v >> (8 * i)) & 0xFF);
}
// Offset of the entry for tag in the directory at dir (classic little-endian TIFF).
qsizetype entryOf(const QByteArray& b, uint32_t dir, uint16_t tag) {
    const int n = uint8_t(b[dir]) | uint8_t(b[dir + 1]) << 8;
    for (int i = 0; i < n; ++i) {
        const qsizetype e = dir + 2 + i * 12;
        if ((uint8_t(b[e]) | uint8_t(b[e + 1]) << 8) == tag)
            return e;
    }
    return -1;
}

// A readable TIFF whose directory chain loops back to its first directory
// after the last one: libtiff stops where the loop starts.
QByteArray loopingTiff(const QString& scratch) {
    QByteArray loop = twoPageTiff(scratch);
    const uint32_t first = le32(loop, 4);
    const int n0 = uint8_t(loop[first]) | uint8_t(loop[first + 1]) << 8;
    const uint32_t second = le32(loop, first + 2 + n0 * 12);
    const int n1 = uint8_t(loop[second]) | uint8_t(loop[second + 1]) << 8;
    putLe32(loop, second + 2 + n1 * 12, first);
    return loop;
}

std::vector<BadImage> badImages(const QString& scratch) {
    const QByteArray good = twoPageTiff(scratch);
    const uint32_t first = le32(good, 4);
    const int n0 = uint8_t(good[first]) | uint8_t(good[first + 1]) << 8;
    const qsizetype nextAt = first + 2 + n0 * 12;

    QByteArray dataPastEnd = good; // the first page's strip runs past the end of the file
    const qsizetype counts = entryOf(good, first, TIFFTAG_STRIPBYTECOUNTS);
    putLe32(dataPastEnd, counts + 8, uint32_t(good.size()) * 2);

    QByteArray chainPastEnd = good; // the next directory lies outside the file
    putLe32(chainPastEnd, nextAt, uint32_t(good.size()) + 100);

    return {
        {"missing file", {}, true, "Cannot open file"},
        {"empty file", {}, false, "The file"},
        {"plain text", "plain text, no TIFF", false, "The file"},
        {"PNG", QByteArray::fromHex("89504e470d0a1a0a0000000d49484452"), false, "The file"},
        {"header only", QByteArray("II*\0\0\0\0\0", 8), false, "The TIFF file"},
        {"cut in the middle", good.left(good.size() / 2), false, "The TIFF file", 1},
        {"cut inside the last directory", good.left(good.size() - 40), false, "The TIFF file", 1},
        {"image data past the end", dataPastEnd, false, "The TIFF file"},
        {"next directory past the end", chainPastEnd, false, "The TIFF file", 1},
    };
}

// Counting and extracting something that is not a readable TIFF is an error:
// never a count of 0 or an empty page that would go out as a fax of no pages.
TEST_F(FaxConvert, CountAndExtractRefuseWhatIsNotAReadableTiff) {
    for (const BadImage& c : badImages(path("good.tif"))) {
        SCOPED_TRACE(c.name);
        QFile::remove(path("bad.tif"));
        if (!c.missing)
            testutil::writeFile(path("bad.tif"), c.bytes);
        testutil::writeFile(path("page.tif"), "old content");
        try {
            CountTiffPages(path("bad.tif"));
            ADD_FAILURE() << "counted";
        } catch (const AppError& e) {
            EXPECT_TRUE(e.message().startsWith(QLatin1String(c.error)))
                << e.message().toStdString();
        }
        // Extraction reads the file up to the page it copies.
        EXPECT_THROW(ExtractTiffPage(path("bad.tif"), path("page.tif"), c.brokenPage), AppError);
        EXPECT_EQ(testutil::readFile(path("page.tif")), "old content");
    }
    EXPECT_EQ(CountTiffPages(path("good.tif")), 2);

    // Each directory of a looping chain counts once.
    testutil::writeFile(path("loop.tif"), loopingTiff(path("good.tif")));
    EXPECT_EQ(CountTiffPages(path("loop.tif")), 2);
    EXPECT_THROW(ExtractTiffPage(path("loop.tif"), path("page.tif"), 2), AppError);
}

} // namespace

namespace {

using testutil::ToolRun;

ToolRun runFaxtiff(const QStringList& args) {
    return testutil::runTool(QStringLiteral("faxtiff"), args);
}

TEST_F(FaxConvert, CommandLineTool) {
    PageToWrite s;
    s.width = 2000;
    s.height = 500;
    tiffutil::writeTiff(path("in.tif"), {s, s});
    EXPECT_EQ(runFaxtiff({QStringLiteral("convert"), path("in.tif"), path("out.tif")}).exitCode, 0);
    const ToolRun count = runFaxtiff({QStringLiteral("count"), path("out.tif")});
    EXPECT_EQ(count.exitCode, 0);
    EXPECT_EQ(count.out, "2\n");
    EXPECT_EQ(
        runFaxtiff({QStringLiteral("extract"), path("out.tif"), path("p.tif"), QStringLiteral("1")})
            .exitCode,
        0);
    EXPECT_EQ(CountTiffPages(path("p.tif")), 1);
    EXPECT_EQ(
        runFaxtiff({QStringLiteral("convert-stream"), path("in.tif"), path("s.tif")}).exitCode, 0);
    EXPECT_EQ(CountTiffPages(path("s.tif")), 2);
    // Two white landscape pages: four findings, one line each, and still exit status 0.
    const ToolRun check = runFaxtiff({QStringLiteral("check"), path("out.tif")});
    EXPECT_EQ(check.exitCode, 0);
    const QByteArray landscape = " is landscape, shrunk to the width of a portrait page: turn it "
                                 "upright if it reads that way\n";
    EXPECT_EQ(check.out, "Page 1 is blank: remove it, or check the scan\nPage 1" + landscape +
                             "Page 2 is blank: remove it, or check the scan\nPage 2" + landscape);
    // A document not yet in fax form (8-bit gray) is checked as it will be sent.
    PageToWrite gray = s;
    gray.bitsPerSample = 8;
    gray.photometric = 1; // PHOTOMETRIC_MINISBLACK
    tiffutil::writeTiff(path("gray.tif"), {gray, gray});
    const ToolRun grayCheck = runFaxtiff({QStringLiteral("check"), path("gray.tif")});
    EXPECT_EQ(grayCheck.exitCode, 0) << grayCheck.err.constData();
    EXPECT_EQ(grayCheck.out, check.out);

    const ToolRun bad =
        runFaxtiff({QStringLiteral("convert"), path("missing.tif"), path("out2.tif")});
    EXPECT_EQ(bad.exitCode, 1);
    EXPECT_TRUE(bad.err.startsWith("faxtiff: Cannot open file")) << bad.err.constData();
    EXPECT_EQ(bad.err.count('\n'), 1);
    EXPECT_TRUE(reports().isEmpty()); // the tool prints instead of writing reports

    const ToolRun help = runFaxtiff({QStringLiteral("--help")});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_TRUE(help.out.contains("extract IN OUT INDEX"));
    EXPECT_TRUE(help.out.contains("64  usage error"));
    const ToolRun version = runFaxtiff({QStringLiteral("--version")});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_TRUE(version.out.startsWith("faxtiff ")) << version.out.constData();
}

// The tool's exit codes and messages: usage errors are 64, failures 1 with one
// line on standard error and nothing on standard output.
TEST_F(FaxConvert, CommandLineToolRefusesBadImagesAndBadUsage) {
    for (const BadImage& c : badImages(path("good.tif"))) {
        SCOPED_TRACE(c.name);
        QFile::remove(path("bad.tif"));
        if (!c.missing)
            testutil::writeFile(path("bad.tif"), c.bytes);
        const ToolRun count = runFaxtiff({QStringLiteral("count"), path("bad.tif")});
        EXPECT_EQ(count.exitCode, 1);
        EXPECT_TRUE(count.out.isEmpty()) << count.out.constData();
        EXPECT_TRUE(count.err.startsWith(QByteArray("faxtiff: " + QByteArray(c.error))))
            << count.err.constData();
        EXPECT_EQ(count.err.count('\n'), 1);
        const ToolRun extract = runFaxtiff({QStringLiteral("extract"), path("bad.tif"),
                                            path("p.tif"), QString::number(c.brokenPage)});
        EXPECT_EQ(extract.exitCode, 1);
        EXPECT_FALSE(QFile::exists(path("p.tif")));
        // check converts first: it accepts exactly what convert accepts (a
        // damaged chain whose readable pages convert is checked, not refused).
        // A damaged PNG makes libpng write a line of its own before the tool's.
        const ToolRun convert =
            runFaxtiff({QStringLiteral("convert"), path("bad.tif"), path("c.tif")});
        const ToolRun check = runFaxtiff({QStringLiteral("check"), path("bad.tif")});
        EXPECT_EQ(check.exitCode, convert.exitCode);
        if (check.exitCode != 0) {
            EXPECT_EQ(check.err.split('\n').value(check.err.count('\n') - 1),
                      convert.err.split('\n').value(convert.err.count('\n') - 1));
        }
    }
    const ToolRun past = runFaxtiff(
        {QStringLiteral("extract"), path("good.tif"), path("p.tif"), QStringLiteral("2")});
    EXPECT_EQ(past.exitCode, 1);
    EXPECT_TRUE(past.err.contains("has no page 3")) << past.err.constData();
    EXPECT_FALSE(QFile::exists(path("p.tif")));

    const QList<QStringList> usage{
        {},
        {QStringLiteral("bogus")},
        {QStringLiteral("count")},
        {QStringLiteral("count"), path("good.tif"), path("x")},
        {QStringLiteral("extract"), path("good.tif"), path("p.tif"), QStringLiteral("one")},
        {QStringLiteral("extract"), path("good.tif"), path("p.tif"), QStringLiteral("-1")},
    };
    for (const QStringList& args : usage) {
        SCOPED_TRACE(args.join(u' ').toStdString());
        const ToolRun r = runFaxtiff(args);
        EXPECT_EQ(r.exitCode, 64);
        EXPECT_TRUE(r.err.startsWith("faxtiff: ")) << r.err.constData();
    }
}

} // namespace
