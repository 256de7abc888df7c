// Writes small seed inputs for the fuzz targets into the folder given on the
// command line: TIFFs of every decoding route, one and several pages, both
// byte orders, and a few other image formats.
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>

#include <tiffio.h>

#include <cstdio>
#include <vector>

namespace {

// One TIFF to generate. The w, bps, spp and compression values must suit each other, as they go to
// libtiff unchanged; w is the width of the first page only.
struct Seed {
    const char* name;
    uint32_t w, h;
    uint16_t bps, spp, photometric, compression;
    bool tiled, bigEndian;
    int pages;
};

bool writeSeed(const QString& path, const Seed& s) {
    // The mode's second letter fixes the byte order of the file: "b" big-endian, "l"
    // little-endian.
    TIFF* t = TIFFOpen(QFile::encodeName(path).constData(), s.bigEndian ? "wb" : "wl");
    if (!t)
        return false;
    for (int p = 0; p < s.pages; ++p) {
        // Each page is 8 pixels wider than the one before, so a file of several pages has
        // differing sizes: g4-3pages.tif gets widths 48, 56 and 64.
        const uint32_t w = s.w + uint32_t(p) * 8, h = s.h;
        TIFFSetField(t, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
        TIFFSetField(t, TIFFTAG_IMAGEWIDTH, w);
        TIFFSetField(t, TIFFTAG_IMAGELENGTH, h);
        TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, s.bps);
        TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, s.spp);
        TIFFSetField(t, TIFFTAG_PHOTOMETRIC, s.photometric);
        TIFFSetField(t, TIFFTAG_COMPRESSION, s.compression);
        TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(t, TIFFTAG_XRESOLUTION, 204.f);
        TIFFSetField(t, TIFFTAG_YRESOLUTION, 196.f);
        TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
        // Lets libtiff take plain RGB rows and convert them to the YCbCr the file declares. This
        // setting belongs to the JPEG codec, so it is valid only after the compression has been
        // set.
        if (s.compression == COMPRESSION_JPEG)
            TIFFSetField(t, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
        // One entry per sample value, 16 for a 4-bit palette. libtiff derives the same count from
        // BITSPERSAMPLE, which therefore has to be set before the colour map.
        std::vector<uint16_t> map(size_t(1) << s.bps);
        if (s.photometric == PHOTOMETRIC_PALETTE) {
            for (size_t i = 0; i < map.size(); ++i)
                map[i] = uint16_t(i * 65535 / (map.size() - 1));
            // The same ramp for red, green and blue makes a grey palette.
            TIFFSetField(t, TIFFTAG_COLORMAP, map.data(), map.data(), map.data());
        }
        if (s.tiled) {
            TIFFSetField(t, TIFFTAG_TILEWIDTH, 16);
            TIFFSetField(t, TIFFTAG_TILELENGTH, 16);
            // The size follows from the tile, sample and compression tags, so it can be asked for
            // only after they are set.
            std::vector<uint8_t> tile(size_t(TIFFTileSize(t)));
            for (size_t i = 0; i < tile.size(); ++i)
                tile[i] = uint8_t((i * 37) >> 3);
            // Tiles at the right and bottom may reach past the image: 40 x 40 pixels take 3 x 3
            // tiles, the last starting at 32 and ending at 47.
            for (uint32_t y = 0; y < h; y += 16)
                for (uint32_t x = 0; x < w; x += 16)
                    TIFFWriteTile(t, tile.data(), x, y, 0, 0);
        } else {
            // Images taller than 16 rows get more than one strip; 24 rows make strips of 16 and 8.
            TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 16);
            std::vector<uint8_t> row(size_t(TIFFScanlineSize(t)));
            for (uint32_t y = 0; y < h; ++y) {
                for (size_t i = 0; i < row.size(); ++i)
                    row[i] = uint8_t(((i + y) % 5 == 0) ? 0xF0 : (i * y) & 0x0F);
                TIFFWriteScanline(t, row.data(), y, 0);
            }
        }
        // Ends the page and starts an empty directory, which is why the loop sets all tags again
        // for each page.
        TIFFWriteDirectory(t);
    }
    TIFFClose(t);
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: fuzz_make_seeds FOLDER\n", stderr);
        return 2;
    }
    const QString dir = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(dir);
    const Seed seeds[] = {
        {"g3-1bit.tif", 64, 24, 1, 1, PHOTOMETRIC_MINISWHITE, COMPRESSION_CCITTFAX3, false, false,
         1},
        {"g4-3pages.tif", 48, 16, 1, 1, PHOTOMETRIC_MINISWHITE, COMPRESSION_CCITTFAX4, false, false,
         3},
        {"mm-raw-2pages.tif", 40, 16, 1, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_NONE, false, true,
         2},
        {"gray8-lzw.tif", 40, 20, 8, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_LZW, false, false, 1},
        {"gray4-packbits.tif", 40, 20, 4, 1, PHOTOMETRIC_MINISWHITE, COMPRESSION_PACKBITS, false,
         false, 1},
        {"gray16.tif", 20, 10, 16, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_NONE, false, true, 1},
        {"palette4.tif", 32, 16, 4, 1, PHOTOMETRIC_PALETTE, COMPRESSION_NONE, false, false, 1},
        {"rgb-deflate.tif", 24, 12, 8, 3, PHOTOMETRIC_RGB, COMPRESSION_ADOBE_DEFLATE, false, false,
         1},
        {"rgb-jpeg.tif", 32, 16, 8, 3, PHOTOMETRIC_YCBCR, COMPRESSION_JPEG, false, false, 1},
        {"tiled-gray.tif", 40, 40, 8, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_NONE, true, false, 1},
        {"tiled-1bit-g4.tif", 40, 40, 1, 1, PHOTOMETRIC_MINISWHITE, COMPRESSION_CCITTFAX4, true,
         false, 1},
    };
    // A failed seed is counted and the rest are still written; the exit code is 1 if there was any
    // failure.
    int failures = 0;
    for (const Seed& s : seeds)
        failures += writeSeed(dir + QLatin1Char('/') + QString::fromLatin1(s.name), s) ? 0 : 1;
    QImage img(30, 20, QImage::Format_ARGB32);
    // Half-transparent, so a format that stores alpha, such as PNG, yields a seed with
    // transparency.
    img.fill(qRgba(200, 30, 30, 128));
    for (const char* fmt : {"BMP", "PNG", "PBM", "JPEG"}) {
        const QString path = dir + QStringLiteral("/image.") + QString::fromLatin1(fmt).toLower();
        // Also fails when Qt has no writer for the format, for instance without its JPEG plugin.
        failures += img.save(path, fmt) ? 0 : 1;
    }
    return failures == 0 ? 0 : 1;
}
