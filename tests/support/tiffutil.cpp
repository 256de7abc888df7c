/*
 * Makes TIFF files from a description of each page and reads such files back for checks. On
 * writing, each page's tags are set first, then its ink function is turned into packed sample rows
 * that go out as tiles or scanlines, and a directory write closes the page. Reading walks the
 * directories in the same order and yields one entry per page, either decoded to 1 = black or as
 * coded bytes. No state is kept between calls: each opens the file by its path.
 */
#include "tiffutil.h"

#include <QFile>
#include <QTemporaryFile>
#include <gtest/gtest.h>
#include <tiffio.h>

namespace tiffutil {

void writeTiff(const QString& path, const std::vector<PageToWrite>& pages, bool bigEndian) {
    TIFF* t = TIFFOpen(QFile::encodeName(path).constData(), bigEndian ? "wb" : "wl");
    ASSERT_NE(t, nullptr);
    for (const PageToWrite& p : pages) {
        TIFFSetField(t, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
        TIFFSetField(t, TIFFTAG_IMAGEWIDTH, p.width);
        TIFFSetField(t, TIFFTAG_IMAGELENGTH, p.height);
        TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, p.bitsPerSample);
        TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, p.samplesPerPixel);
        TIFFSetField(t, TIFFTAG_PHOTOMETRIC, p.photometric);
        TIFFSetField(t, TIFFTAG_COMPRESSION, p.compression);
        TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(t, TIFFTAG_XRESOLUTION, p.dpi);
        TIFFSetField(t, TIFFTAG_YRESOLUTION, p.dpi);
        TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
        // With this mode libtiff takes RGB rows and converts them to YCbCr itself, so the samples
        // below can be plain black and white. The setting belongs to the JPEG codec and therefore
        // has to follow TIFFTAG_COMPRESSION.
        if (p.compression == COMPRESSION_JPEG && p.photometric == PHOTOMETRIC_YCBCR)
            TIFFSetField(t, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
        // libtiff reads 2^bitsPerSample entries from each column, so 256 are enough for palette
        // pages of up to 8 bits.
        uint16_t palette[3][256];
        if (p.photometric == PHOTOMETRIC_PALETTE) {
            for (int i = 0; i < 256; ++i) {
                // Entry 0 black, every other entry a light colour.
                palette[0][i] = i == 0 ? 0 : 0xF000;
                palette[1][i] = i == 0 ? 0 : 0xE000;
                palette[2][i] = i == 0 ? 0 : 0xFF00;
            }
            TIFFSetField(t, TIFFTAG_COLORMAP, palette[0], palette[1], palette[2]);
        }
        const uint32_t bps = p.bitsPerSample, spp = p.samplesPerPixel;
        // Gives the sample value for black or white. At 4 bits black is 15 for MINISWHITE and 0
        // for MINISBLACK or RGB; a palette page uses index 0 or 1.
        const auto sampleOf = [&](bool ink) -> uint32_t {
            const uint32_t maxv = (1u << bps) - 1;
            if (p.photometric == PHOTOMETRIC_PALETTE)
                return ink ? 0 : 1;
            if (p.photometric == PHOTOMETRIC_MINISWHITE)
                return ink ? maxv : 0;
            return ink ? 0 : maxv;
        };
        // Packs w pixels of page row y, starting at page column x0. Columns past the page's width,
        // as in a right-hand tile, come out white without a call to ink.
        const auto fillRow = [&](std::vector<uint8_t>& row, uint32_t y, uint32_t x0, uint32_t w) {
            // Samples under 8 bits are ORed in below, so bits of the previous row have to be
            // cleared.
            std::fill(row.begin(), row.end(), 0);
            for (uint32_t x = 0; x < w; ++x) {
                const bool ink = p.ink && x0 + x < p.width && p.ink(x0 + x, y);
                for (uint32_t s = 0; s < spp; ++s) {
                    const uint32_t v = (s == 3) ? (1u << bps) - 1 : sampleOf(ink); // alpha opaque
                    const size_t bit = (size_t(x) * spp + s) * bps;
                    if (bps == 16) {
                        // Stored in the machine's byte order; libtiff swaps it when the file's
                        // order differs.
                        reinterpret_cast<uint16_t*>(row.data())[size_t(x) * spp + s] = uint16_t(v);
                    } else if (bps == 8) {
                        row[bit / 8] = uint8_t(v);
                    } else {
                        // The first pixel takes the highest bits. At 1 bit and one sample, x = 10
                        // gives bit 10: byte 1, shift 8 - 1 - 2 = 5, so mask 0x20. This holds for
                        // 1, 2 and 4 bits, where no sample crosses a byte.
                        row[bit / 8] |= uint8_t(v << (8 - bps - bit % 8));
                    }
                }
            }
        };
        if (p.tiled) {
            // TIFF requires tile sides to be multiples of 16.
            const uint32_t tw = 64, th = 64;
            TIFFSetField(t, TIFFTAG_TILEWIDTH, tw);
            TIFFSetField(t, TIFFTAG_TILELENGTH, th);
            std::vector<uint8_t> tile(size_t(TIFFTileSize(t)));
            const size_t rowBytes = size_t(TIFFTileRowSize(t));
            std::vector<uint8_t> row(rowBytes);
            for (uint32_t ty = 0; ty < p.height; ty += th)
                for (uint32_t tx = 0; tx < p.width; tx += tw) {
                    for (uint32_t y = 0; y < th; ++y) {
                        // Tiles are written whole, so rows below the page are padded with zeros: a
                        // page 100 high has a second tile row at 64, of which 36 rows are real.
                        if (ty + y < p.height)
                            fillRow(row, ty + y, tx, tw);
                        else
                            std::fill(row.begin(), row.end(), 0);
                        std::copy(row.begin(), row.end(), tile.begin() + ptrdiff_t(y * rowBytes));
                    }
                    ASSERT_GE(TIFFWriteTile(t, tile.data(), tx, ty, 0, 0), 0);
                }
        } else {
            // The default strip size is worked out from the row size, so width, bits and samples
            // have to be set by now.
            TIFFSetField(t, TIFFTAG_ROWSPERSTRIP,
                         p.rowsPerStrip ? p.rowsPerStrip : TIFFDefaultStripSize(t, 0));
            std::vector<uint8_t> row(size_t(TIFFScanlineSize(t)));
            for (uint32_t y = 0; y < p.height; ++y) {
                fillRow(row, y, 0, p.width);
                ASSERT_GE(TIFFWriteScanline(t, row.data(), y, 0), 0);
            }
        }
        // Ends this page and starts an empty directory, which is why every tag is set anew for
        // each page.
        ASSERT_TRUE(TIFFWriteDirectory(t));
    }
    TIFFClose(t);
}

std::vector<Page> readPages(const QString& path) {
    std::vector<Page> pages;
    TIFF* t = TIFFOpen(QFile::encodeName(path).constData(), "r");
    if (!t)
        return pages;
    do {
        Page p;
        // A missing tag leaves the field at its initial value, while the Defaulted calls fill in
        // the TIFF default, such as 1 bit per sample.
        TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &p.width);
        TIFFGetField(t, TIFFTAG_IMAGELENGTH, &p.height);
        TIFFGetFieldDefaulted(t, TIFFTAG_COMPRESSION, &p.compression);
        TIFFGetFieldDefaulted(t, TIFFTAG_BITSPERSAMPLE, &p.bitsPerSample);
        TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLESPERPIXEL, &p.samplesPerPixel);
        TIFFGetField(t, TIFFTAG_PHOTOMETRIC, &p.photometric);
        TIFFGetField(t, TIFFTAG_GROUP3OPTIONS, &p.group3Options);
        TIFFGetField(t, TIFFTAG_XRESOLUTION, &p.xres);
        TIFFGetField(t, TIFFTAG_YRESOLUTION, &p.yres);
        if (p.bitsPerSample == 1 && p.samplesPerPixel == 1) {
            const size_t stride = (p.width + 7) / 8;
            p.bits.assign(stride * p.height, 0);
            p.decoded = true;
            // Stops at the first row that fails; the rows after it stay 0, which reads as white,
            // so check decoded before trusting bits.
            for (uint32_t y = 0; y < p.height && p.decoded; ++y) {
                if (TIFFReadScanline(t, p.bits.data() + y * stride, y, 0) < 0)
                    p.decoded = false;
                // Inverts whole bytes, so the unused bits at a row's end become 1 where they were
                // 0. At width 1730 the stride is 217 and the last 6 bits are such padding.
                if (p.photometric == PHOTOMETRIC_MINISBLACK)
                    for (size_t i = 0; i < stride; ++i)
                        p.bits[y * stride + i] = uint8_t(~p.bits[y * stride + i]);
            }
        }
        pages.push_back(std::move(p));
    } while (TIFFReadDirectory(t));
    TIFFClose(t);
    return pages;
}

std::vector<Page> readPages(const QByteArray& bytes) {
    QTemporaryFile f;
    if (!f.open())
        return {};
    f.write(bytes);
    // Closing flushes the data before libtiff opens the file by name; the file itself lasts until
    // f goes out of scope.
    f.close();
    return readPages(f.fileName());
}

std::vector<QByteArray> rawStrips(const QString& path) {
    std::vector<QByteArray> strips;
    TIFF* t = TIFFOpen(QFile::encodeName(path).constData(), "r");
    if (!t)
        return strips;
    do {
        // The array belongs to libtiff and must not be freed; it is used only before the next
        // directory is read.
        uint64_t* counts = nullptr;
        QByteArray b;
        if (TIFFGetField(t, TIFFTAG_STRIPBYTECOUNTS, &counts) && counts) {
            b.resize(qsizetype(counts[0]));
            TIFFReadRawStrip(t, 0, b.data(), b.size());
        }
        // A page without byte counts still adds an empty entry, so an index here is the page's
        // number.
        strips.push_back(b);
    } while (TIFFReadDirectory(t));
    TIFFClose(t);
    return strips;
}

} // namespace tiffutil
