// Writes benchmark inputs: multi-page TIFFs of a text page (body text, small
// print, one-pixel rules, a gray panel) in the forms a printer driver hands
// over.
//   bench_make_pages OUT KIND PAGES
//   KIND: gray  2480 x 3508, 8-bit gray, uncompressed (A4 at 300 dpi)
//         mono  2480 x 3508, 1-bit, Group 4
//         fax   1728 x 2292, 1-bit, Group 4 (already fax width)
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <tiffio.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Draws from top to bottom with y as the running position, each block moving it on by its own
// height. Sizes are given in points and scaled by px(), so both page widths get the same layout.
QImage renderPage(int w, int h) {
    QImage img(w, h, QImage::Format_Grayscale8);
    img.fill(255);
    QPainter p(&img);
    p.setRenderHint(QPainter::TextAntialiasing, true);
    // The width selects the resolution: 2480 gives 300 dpi, 1728 gives 204. The one value scales
    // both axes.
    const double dpi = w > 2000 ? 300.0 : 204.0;
    // Points to whole pixels, truncated: 10 pt is 41 pixels at 300 dpi and 28 at 204.
    const auto px = [dpi](double pt) { return int(pt * dpi / 72.0); };
    QFont body(QStringLiteral("DejaVu Sans"));
    body.setPixelSize(px(10));
    QFont small(QStringLiteral("DejaVu Sans"));
    small.setPixelSize(px(6));
    QFont title(QStringLiteral("DejaVu Serif"));
    title.setPixelSize(px(20));
    title.setBold(true);
    const int margin = px(54);
    // drawText() takes the baseline, so the title starts one title height below the margin.
    int y = margin + px(20);
    p.setFont(title);
    p.drawText(margin, y, QStringLiteral("Quarterly Statement of Account"));
    y += px(12);
    p.fillRect(margin, y, w - 2 * margin, 1, Qt::black); // one-pixel rule
    y += px(18);
    p.setFont(body);
    const QString line = QStringLiteral("The quick brown fox jumps over the lazy dog 0123456789, "
                                        "invoice no. 4711/2025, due 30 days net.");
    for (int i = 0; i < 28; ++i, y += px(13))
        p.drawText(margin, y, line);
    // Gray 220 lies above the threshold of 128 in main, so the panel turns white in the 1-bit
    // kinds and shows in the gray kind alone. y stays put, so the table starts at the panel's top
    // edge.
    p.fillRect(margin, y, w - 2 * margin, px(60), QColor(220, 220, 220)); // gray panel
    p.setPen(Qt::black);
    // Multiplying before dividing keeps rounding from adding up: at 2480 pixels the inner width is
    // 2030, so rule 1 is at offset 338 and rule 6 at exactly 2030.
    for (int c = 0; c <= 6; ++c) // table of one-pixel rules
        p.fillRect(margin + c * (w - 2 * margin) / 6, y, 1, px(160), Qt::black);
    for (int r = 0; r <= 8; ++r)
        p.fillRect(margin, y + r * px(20), w - 2 * margin, 1, Qt::black);
    y += px(180);
    p.setFont(small);
    // The bottom margin can end the loop early: 18 lines fit at 300 dpi, 15 on the fax page.
    for (int i = 0; i < 20 && y < h - margin; ++i, y += px(8))
        p.drawText(
            margin, y,
            QStringLiteral("Small print: terms and conditions apply; see clause %1(b) for details "
                           "of the arbitration procedure and the limits of liability.")
                .arg(i + 1));
    // Painting must end before the image is handed to the caller.
    p.end();
    return img;
}

} // namespace

// Returns 2 for bad arguments and 1 when the TIFF can't be opened or written. A KIND other than
// gray or fax is treated as mono.
int main(int argc, char** argv) {
    if (argc != 4) {
        std::fputs("usage: bench_make_pages OUT gray|mono|fax PAGES\n", stderr);
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const bool gray = std::strcmp(argv[2], "gray") == 0, fax = std::strcmp(argv[2], "fax") == 0;
    const int w = fax ? 1728 : 2480, h = fax ? 2292 : 3508;
    // atoi() gives 0 for text that is no number, which the next check turns away.
    const int pages = std::atoi(argv[3]);
    if (pages <= 0)
        return 2;
    // Rendered once; every page of the file repeats this image.
    const QImage page = renderPage(w, h);
    TIFF* t = TIFFOpen(argv[1], "w");
    if (!t)
        return 1;
    // One byte per pixel suits the gray kind; the 1-bit kinds use the first w / 8 bytes, 310 or
    // 216.
    std::vector<uint8_t> row(static_cast<size_t>(w), 0);
    for (int n = 0; n < pages; ++n) {
        // The tags are set again for each page because TIFFWriteDirectory() starts the next one
        // with a fresh directory.
        TIFFSetField(t, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
        TIFFSetField(t, TIFFTAG_IMAGEWIDTH, w);
        TIFFSetField(t, TIFFTAG_IMAGELENGTH, h);
        TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
        TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(t, TIFFTAG_XRESOLUTION, fax ? 204.f : 300.f);
        TIFFSetField(t, TIFFTAG_YRESOLUTION, fax ? 196.f : 300.f);
        TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
        TIFFSetField(t, TIFFTAG_PAGENUMBER, n, pages);
        if (gray) {
            TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
            TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
            TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
            TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 16);
        } else {
            TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 1);
            // With this photometric a 0 bit is white, so the packing below sets bits for dark
            // pixels.
            TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
            TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
            TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, h);
        }
        for (int y = 0; y < h; ++y) {
            const uchar* src = page.constScanLine(y);
            if (gray) {
                std::memcpy(row.data(), src, size_t(w));
            } else {
                // Bits are only OR-ed in, so the previous row's must be cleared first.
                std::fill(row.begin(), row.end(), 0);
                // Packs eight pixels to a byte, leftmost in the highest bit: a dark pixel at x =
                // 10 sets 0x20 in byte 1.
                for (int x = 0; x < w; ++x)
                    if (src[x] < 128)
                        row[size_t(x) / 8] |= uint8_t(0x80 >> (x % 8));
            }
            if (TIFFWriteScanline(t, row.data(), uint32_t(y), 0) < 0)
                return 1;
        }
        TIFFWriteDirectory(t);
    }
    TIFFClose(t);
    return 0;
}
