#pragma once
// Test fixtures: small TIFF files made with libtiff, and a reader that decodes
// fax pages back for checks.

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <functional>
#include <vector>

namespace tiffutil {

// Pixel darkness source: true where the page is black.
using Ink = std::function<bool(uint32_t x, uint32_t y)>;

// One page to write: its size, sample layout, compression and what is black on it.
struct PageToWrite {
    uint32_t width = 0, height = 0;
    uint16_t bitsPerSample = 1;
    uint16_t samplesPerPixel = 1;
    uint16_t photometric = 0; // PHOTOMETRIC_MINISWHITE
    uint16_t compression = 1; // COMPRESSION_NONE
    bool tiled = false;
    uint32_t rowsPerStrip = 0; // 0: libtiff's default
    float dpi = 300.f;
    Ink ink; // null: all white
};

// Writes a multi-page TIFF; bigEndian selects "MM".
void writeTiff(const QString& path, const std::vector<PageToWrite>& pages, bool bigEndian = false);

struct Page {
    uint32_t width = 0, height = 0;
    uint16_t compression = 0, bitsPerSample = 0, samplesPerPixel = 0, photometric = 0;
    uint32_t group3Options = 0;
    float xres = 0, yres = 0;
    bool decoded = false;      // every row decoded without error
    std::vector<uint8_t> bits; // packed rows, 1 = black
    bool black(uint32_t x, uint32_t y) const {
        const uint32_t stride = (width + 7) / 8;
        return bits[size_t(y) * stride + x / 8] & (0x80 >> (x % 8));
    }
};

// Reads every page of a TIFF (1-bit pages only are decoded into bits).
std::vector<Page> readPages(const QString& path);
std::vector<Page> readPages(const QByteArray& bytes);

// The raw (still coded) bytes of strip 0 of every page.
std::vector<QByteArray> rawStrips(const QString& path);

} // namespace tiffutil
