/*
 * Turns an image file into pages of rows ready for fax conversion: packed bits with 1 as black, or
 * 8-bit gray with 0 as black. openSource peeks at the first bytes and picks a libtiff reader or a
 * Qt reader behind the common PageSource interface. A caller alternates nextPage, which fixes the
 * size, row format and resolution, with nextRow, which hands out one row from a buffer the source
 * owns. The TIFF reader decodes rows or bands on demand, while the Qt reader holds a whole decoded
 * page. Bad input and reads past the last row end in fail or failTiff.
 */
#include "imaging/pagesource.h"

#include "imaging/faxconvert.h"
#include "imaging/tiffdevice.h"

#include <QIODevice>
#include <QImage>
#include <QImageReader>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

namespace faximage {
namespace {

// Reads a TIFF directory by directory. setUpPage picks a Mode for the page, and nextRow then
// either converts one scanline from m_raw into m_out or takes the row from a decoded RGBA band;
// both paths return m_out, so each row overwrites the one before.
class TiffPageSource final : public PageSource {
public:
    TiffPageSource(QIODevice& dev, const QString& name) : m_name(name) {
        m_tif = openTiff(dev, "r", m_diag, name);
        if (!m_tif)
            failTiff(m_diag, QStringLiteral("Cannot read the TIFF image %1").arg(name));
        m_pages = TIFFNumberOfDirectories(m_tif.get());
    }

    int pageCountHint() const override { return int(std::min<tdir_t>(m_pages, 65535)); }

    bool nextPage(PageInfo& info) override {
        if (!advance())
            return false;
        setUpPage(info);
        return true;
    }

    // Moves the directory without setting up buffers or resetting m_row, so nextPage must succeed
    // before nextRow is called again.
    bool skipPage() override { return advance(); }

    uint8_t* nextRow() override {
        if (m_row >= m_height)
            fail(QStringLiteral("Read past the last row of a page"));
        // Rows are asked for strictly from top to bottom, which is what libtiff's scanline reading
        // needs in compressed strips, where a row can be reached only through those before it.
        const uint32_t row = m_row++;
        if (m_mode == Mode::Rgba)
            return rgbaRow(row);
        if (TIFFReadScanline(m_tif.get(), m_raw.data(), row, 0) < 0)
            failTiff(m_diag,
                     QStringLiteral("Cannot decode page %1 of %2").arg(m_index).arg(m_name));
        convertRow();
        return m_out.data();
    }

    // The destructor body runs before the members are destroyed, so the RGBA state is released
    // while the TIFF it refers to is still open.
    ~TiffPageSource() override {
        if (m_rgbaActive)
            TIFFRGBAImageEnd(&m_rgba);
    }

private:
    enum class Mode { Bilevel, Gray, Palette, Rgb, Rgba };

    // An opened TIFF already stands on its first directory, so the first call only counts it;
    // later calls end any RGBA reading of the page being left and then read the next directory.
    bool advance() {
        if (m_index > 0) {
            if (m_rgbaActive) {
                TIFFRGBAImageEnd(&m_rgba);
                m_rgbaActive = false;
            }
            if (!TIFFReadDirectory(m_tif.get())) {
                // TIFFReadDirectory returns 0 both at the end and on a damaged directory. It
                // counts as an error only when libtiff reported one and the initial count promised
                // more: with 3 pages, a recorded failure after page 2 names page 3, while one
                // after page 3 is the normal end.
                if (!m_diag.lastError.isEmpty() && m_index < int(m_pages))
                    failTiff(
                        m_diag,
                        QStringLiteral("Cannot read page %1 of %2").arg(m_index + 1).arg(m_name));
                return false;
            }
        }
        ++m_index;
        return true;
    }

    void setUpPage(PageInfo& info) {
        TIFF* t = m_tif.get();
        uint32_t w = 0, h = 0;
        TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &w);
        TIFFGetField(t, TIFFTAG_IMAGELENGTH, &h);
        // The size is checked before any buffer is dimensioned from it.
        checkPageSize(w, h);
        m_width = w;
        m_height = h;
        m_row = 0;

        // The layout comes first because asking for JPEG as RGB changes the scanline size that
        // beginScanlines uses for m_raw.
        const Layout layout = readLayout(t);
        m_bps = layout.bps;
        m_spp = layout.spp;
        m_minIsWhite = layout.photometric == PHOTOMETRIC_MINISWHITE;
        m_mode = modeFor(t, layout);
        if (m_mode == Mode::Rgba)
            beginRgba();
        else
            beginScanlines();

        info = PageInfo{};
        info.width = w;
        info.height = h;
        info.bilevel = m_mode == Mode::Bilevel;
        info.res = resolutionOf(t);
        // A bilevel row takes one bit per pixel rounded up to whole bytes, so 1728 pixels need 216
        // bytes; other rows take a byte per pixel.
        m_out.assign(info.bilevel ? (w + 7) / 8 : w, 0);
    }

    // How the samples of a page are laid out.
    struct Layout {
        uint16_t bps = 1, spp = 1, planar = PLANARCONFIG_CONTIG, format = SAMPLEFORMAT_UINT;
        uint16_t photometric = PHOTOMETRIC_MINISWHITE;
    };

    // The layout of the current page. JPEG-compressed YCbCr is asked of libtiff
    // as RGB.
    static Layout readLayout(TIFF* t) {
        Layout l;
        uint16_t compression = COMPRESSION_NONE;
        TIFFGetFieldDefaulted(t, TIFFTAG_BITSPERSAMPLE, &l.bps);
        TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLESPERPIXEL, &l.spp);
        TIFFGetFieldDefaulted(t, TIFFTAG_PLANARCONFIG, &l.planar);
        TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLEFORMAT, &l.format);
        TIFFGetFieldDefaulted(t, TIFFTAG_COMPRESSION, &compression);
        // Without a photometric tag, one-bit pages are taken as 0 = white and deeper ones as 0 =
        // black.
        if (!TIFFGetField(t, TIFFTAG_PHOTOMETRIC, &l.photometric))
            l.photometric = l.bps == 1 ? PHOTOMETRIC_MINISWHITE : PHOTOMETRIC_MINISBLACK;
        if (l.photometric == PHOTOMETRIC_YCBCR && compression == COMPRESSION_JPEG) {
            TIFFSetField(t, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
            l.photometric = PHOTOMETRIC_RGB;
        }
        return l;
    }

    // How rows of that layout are read: scanline by scanline for the common
    // layouts (a palette's gray levels looked up), through libtiff's RGBA
    // interface for any other.
    Mode modeFor(TIFF* t, const Layout& l) {
        // The direct modes step through a row with spp as the stride, so they need interleaved
        // samples; with a single sample per pixel the planar setting makes no difference. Tiled
        // pages cannot be read by scanline at all.
        const bool plain = !TIFFIsTiled(t) && (l.planar == PLANARCONFIG_CONTIG || l.spp == 1) &&
                           (l.format == SAMPLEFORMAT_UINT || l.format == SAMPLEFORMAT_VOID) &&
                           l.spp >= 1;
        const bool grayPhoto =
            l.photometric == PHOTOMETRIC_MINISWHITE || l.photometric == PHOTOMETRIC_MINISBLACK;
        const uint16_t bps = l.bps;
        uint16_t *red = nullptr, *green = nullptr, *blue = nullptr;
        if (plain && grayPhoto && bps == 1 && l.spp == 1)
            return Mode::Bilevel;
        // Extra samples are allowed here because convertRow reads just the first one of each
        // pixel. One-bit gray with extra samples matches no bps in this list and ends up in Rgba.
        if (plain && grayPhoto && (bps == 2 || bps == 4 || bps == 8 || bps == 16))
            return Mode::Gray;
        // The colour map is fetched last, after the depth is known to fit the 256 entries of
        // m_lut. The pointers belong to libtiff, so the table is built from them at once.
        if (plain && l.photometric == PHOTOMETRIC_PALETTE && l.spp == 1 &&
            (bps == 1 || bps == 2 || bps == 4 || bps == 8) &&
            TIFFGetField(t, TIFFTAG_COLORMAP, &red, &green, &blue)) {
            buildPaletteLut(bps, red, green, blue);
            return Mode::Palette;
        }
        if (plain && l.photometric == PHOTOMETRIC_RGB && l.spp >= 3 && (bps == 8 || bps == 16))
            return Mode::Rgb;
        return Mode::Rgba;
    }

    // The gray level of each palette entry; 8-bit palettes are taken as they
    // are, though the format asks for 16 bits.
    void buildPaletteLut(uint16_t bps, const uint16_t* red, const uint16_t* green,
                         const uint16_t* blue) {
        const int n = 1 << bps;
        bool sixteenBit = false;
        // One value above 255 in any channel proves 16-bit entries; the whole palette is then
        // shifted down by 8, never single entries, so that the colours keep their proportions.
        for (int i = 0; i < n; ++i)
            sixteenBit = sixteenBit || red[i] > 255 || green[i] > 255 || blue[i] > 255;
        const int shift = sixteenBit ? 8 : 0;
        // The weights 77, 150 and 29 add up to 256, so white stays 255 after the shift by 8, and
        // pure red gives 255 * 77 >> 8 = 76. The other colour conversions here use the same
        // weights.
        for (int i = 0; i < n; ++i)
            m_lut[i] = uint8_t(
                ((red[i] >> shift) * 77 + (green[i] >> shift) * 150 + (blue[i] >> shift) * 29) >>
                8);
    }

    // Reading through libtiff's RGBA interface, a band of rows (a strip or a
    // tile row, at most 16 MiB) at a time.
    void beginRgba() {
        TIFF* t = m_tif.get();
        char emsg[1024] = {};
        if (!TIFFRGBAImageOK(t, emsg) || !TIFFRGBAImageBegin(&m_rgba, t, 0, emsg))
            fail(QStringLiteral("Unsupported image on page %1 of %2: %3")
                     .arg(m_index)
                     .arg(m_name, QString::fromLocal8Bit(emsg)));
        // Set only once TIFFRGBAImageBegin has succeeded, so that advance and the destructor never
        // end a state that was not begun.
        m_rgbaActive = true;
        // Begin presets a bottom-left origin, so this has to follow it; otherwise the rows of a
        // band would come out upside down.
        m_rgba.req_orientation = ORIENTATION_TOPLEFT;
        uint32_t band = 1;
        if (TIFFIsTiled(t))
            TIFFGetField(t, TIFFTAG_TILELENGTH, &band);
        else
            TIFFGetFieldDefaulted(t, TIFFTAG_ROWSPERSTRIP, &band);
        // At 4 bytes per pixel, a page 2000 pixels wide gets at most 16777216 / 8000 = 2097 rows
        // per band. A missing rows-per-strip tag defaults to a huge number, which the clamp cuts
        // to this limit or the page height.
        const uint32_t maxBand = std::max<uint32_t>(1, (16u << 20) / (4u * m_width));
        m_band = std::clamp<uint32_t>(band, 1, std::min(maxBand, m_height));
        m_rgbaBuf.assign(size_t(m_band) * m_width, 0);
        // An empty band, so the first rgbaRow call of the page decodes instead of using rows of
        // the previous page.
        m_bandStart = UINT32_MAX;
        m_bandRows = 0;
    }

    void beginScanlines() {
        const tmsize_t lineSize = TIFFScanlineSize(m_tif.get());
        if (lineSize <= 0)
            failTiff(m_diag,
                     QStringLiteral("Cannot decode page %1 of %2").arg(m_index).arg(m_name));
        m_raw.assign(size_t(lineSize), 0);
    }

    // The page's resolution when it gives a usable one.
    static Resolution resolutionOf(TIFF* t) {
        // Missing, non-finite, zero or negative values give a Resolution with known = false. The
        // unit is passed on as stored, so x and y need not be per inch.
        float xr = 0, yr = 0;
        uint16_t unit = RESUNIT_INCH;
        if (TIFFGetField(t, TIFFTAG_XRESOLUTION, &xr) &&
            TIFFGetField(t, TIFFTAG_YRESOLUTION, &yr) && std::isfinite(xr) && std::isfinite(yr) &&
            xr > 0 && yr > 0) {
            TIFFGetFieldDefaulted(t, TIFFTAG_RESOLUTIONUNIT, &unit);
            return Resolution{true, xr, yr, unit};
        }
        return {};
    }

    // Brings the scanline in m_raw to the polarity and depth that PageInfo announced, writing to
    // m_out.
    void convertRow() {
        const uint8_t* in = m_raw.data();
        uint8_t* out = m_out.data();
        const uint32_t w = m_width;
        switch (m_mode) {
        case Mode::Bilevel: {
            const size_t bytes = (w + 7) / 8;
            if (m_minIsWhite)
                std::memcpy(out, in, bytes);
            else
                for (size_t i = 0; i < bytes; ++i)
                    out[i] = uint8_t(~in[i]);
            // Clears the unused bits after the last pixel, which the inversion above may have
            // turned black. For w = 1730, w % 8 is 2 and 0xFF00 >> 2 ends in the byte 0xC0, which
            // keeps the two real pixels.
            if (w % 8)
                out[bytes - 1] &= uint8_t(0xFF00 >> (w % 8));
            break;
        }
        case Mode::Gray: {
            const uint32_t spp = m_spp;
            if (m_bps == 8) {
                for (uint32_t x = 0; x < w; ++x)
                    out[x] = in[size_t(x) * spp];
            } else if (m_bps == 16) {
                // libtiff delivers 16-bit samples in the machine's byte order, so the shift by 8
                // keeps the more significant half.
                const auto* in16 = reinterpret_cast<const uint16_t*>(in);
                for (uint32_t x = 0; x < w; ++x)
                    out[x] = uint8_t(in16[size_t(x) * spp] >> 8);
            } else {
                // Samples of 2 or 4 bits never straddle a byte. With 4 bits and one sample, pixel
                // 3 starts at bit 12, the low half of byte 1; a value of 10 is stretched to 10 *
                // 255 / 15 = 170.
                const uint32_t bps = m_bps, maxv = (1u << bps) - 1;
                for (uint32_t x = 0; x < w; ++x) {
                    const size_t bit = size_t(x) * spp * bps;
                    const uint32_t v = (in[bit / 8] >> (8 - bps - bit % 8)) & maxv;
                    out[x] = uint8_t(v * 255 / maxv);
                }
            }
            // Inverting after the scaling to 8 bits lets one loop serve all depths.
            if (m_minIsWhite)
                for (uint32_t x = 0; x < w; ++x)
                    out[x] = uint8_t(255 - out[x]);
            break;
        }
        case Mode::Palette: {
            const uint32_t bps = m_bps, mask = (1u << bps) - 1;
            for (uint32_t x = 0; x < w; ++x) {
                const size_t bit = size_t(x) * bps;
                out[x] = m_lut[(in[bit / 8] >> (8 - bps - bit % 8)) & mask];
            }
            break;
        }
        case Mode::Rgb: {
            const uint32_t spp = m_spp;
            if (m_bps == 8) {
                for (uint32_t x = 0; x < w; ++x) {
                    const uint8_t* p = in + size_t(x) * spp;
                    out[x] = uint8_t((p[0] * 77 + p[1] * 150 + p[2] * 29) >> 8);
                }
            } else {
                const auto* in16 = reinterpret_cast<const uint16_t*>(in);
                for (uint32_t x = 0; x < w; ++x) {
                    const uint16_t* p = in16 + size_t(x) * spp;
                    out[x] =
                        uint8_t(((p[0] >> 8) * 77 + (p[1] >> 8) * 150 + (p[2] >> 8) * 29) >> 8);
                }
            }
            break;
        }
        // Not reached from nextRow, which returns through rgbaRow before any scanline is read.
        case Mode::Rgba:
            break;
        }
    }

    // Keeps one decoded band and fetches another when the row lies outside it. As rows come in
    // order, bands start at multiples of m_band; with bands of 100 rows on a page of 250, row 200
    // fetches the remaining 50.
    uint8_t* rgbaRow(uint32_t row) {
        if (row < m_bandStart || row >= m_bandStart + m_bandRows) {
            m_bandStart = row;
            m_bandRows = std::min(m_band, m_height - row);
            m_rgba.row_offset = int(row);
            m_rgba.col_offset = 0;
            if (!TIFFRGBAImageGet(&m_rgba, m_rgbaBuf.data(), m_width, m_bandRows))
                failTiff(m_diag,
                         QStringLiteral("Cannot decode page %1 of %2").arg(m_index).arg(m_name));
        }
        const uint32_t* px = m_rgbaBuf.data() + size_t(row - m_bandStart) * m_width;
        uint8_t* out = m_out.data();
        for (uint32_t x = 0; x < m_width; ++x) {
            const uint32_t p = px[x];
            // libtiff delivers premultiplied colour: composite on white.
            const uint32_t lum = (TIFFGetR(p) * 77 + TIFFGetG(p) * 150 + TIFFGetB(p) * 29) >> 8;
            // The colour is already scaled by alpha, so only the paper's share is added: black at
            // alpha 128 gives 0 + 127. The minimum stops a pixel whose colour exceeds its alpha
            // from wrapping round to dark.
            out[x] = uint8_t(std::min<uint32_t>(255, lum + (255 - TIFFGetA(p))));
        }
        return out;
    }

    QString m_name;
    // Declared before m_tif so that it is destroyed after it and outlives the open TIFF.
    TiffDiagnostics m_diag;
    TiffPtr m_tif;
    tdir_t m_pages = 0;
    // The current page counted from 1, as the error messages show it; 0 until the first advance.
    int m_index = 0;
    Mode m_mode = Mode::Gray;
    uint32_t m_width = 0, m_height = 0, m_row = 0;
    uint16_t m_bps = 1, m_spp = 1;
    bool m_minIsWhite = false;
    std::array<uint8_t, 256> m_lut{};
    std::vector<uint8_t> m_raw, m_out;
    TIFFRGBAImage m_rgba{};
    bool m_rgbaActive = false;
    std::vector<uint32_t> m_rgbaBuf;
    uint32_t m_band = 1, m_bandStart = UINT32_MAX, m_bandRows = 0;
};

// Any other format Qt reads (BMP, PNG, JPEG, GIF, PBM, ...), one decoded image
// at a time.
class QtPageSource final : public PageSource {
public:
    // Nothing but the device's content tells the format here. The count is forced into 1 to 1000,
    // so a format that reports no usable count still gets one read attempt.
    QtPageSource(QIODevice& dev, const QString& name) : m_reader(&dev), m_name(name) {
        m_reader.setDecideFormatFromContent(true);
        m_count = std::clamp(m_reader.imageCount(), 1, 1000);
    }
    QtPageSource(const QString& fileName) : m_reader(fileName), m_name(fileName) {
        m_count = std::clamp(m_reader.imageCount(), 1, 1000);
    }

    // An upper bound: nextPage may end earlier when a later image cannot be read.
    int pageCountHint() const override { return m_count; }

    bool nextPage(PageInfo& info) override {
        if (m_index >= m_count)
            return false;
        // The size from the header, where the format gives one, is checked before the costly
        // decoding; the decoded image is checked again below because this size can be missing or
        // differ.
        const QSize declared = m_reader.size();
        if (declared.isValid())
            checkPageSize(quint64(std::max(0, declared.width())),
                          quint64(std::max(0, declared.height())));
        QImage img;
        if (!m_reader.read(&img)) {
            // Failing on the first image is an error, but after at least one good page it just
            // ends the sequence.
            if (m_index == 0)
                fail(QStringLiteral("Cannot read the image %1: %2")
                         .arg(m_name, m_reader.errorString()));
            return false;
        }
        ++m_index;
        checkPageSize(quint64(img.width()), quint64(img.height()));
        if (img.hasAlphaChannel()) {
            // Transparent parts show the white paper.
            QImage argb = img.convertToFormat(QImage::Format_ARGB32);
            m_gray = QImage(argb.size(), QImage::Format_Grayscale8);
            for (int y = 0; y < argb.height(); ++y) {
                const auto* src = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
                uint8_t* dst = m_gray.scanLine(y);
                for (int x = 0; x < argb.width(); ++x) {
                    const int a = qAlpha(src[x]);
                    const int lum =
                        (qRed(src[x]) * 77 + qGreen(src[x]) * 150 + qBlue(src[x]) * 29) >> 8;
                    // ARGB32 colour is not premultiplied, so it is weighted by alpha here: black
                    // at alpha 128 becomes 255 * 127 / 255 = 127, the same gray as in the TIFF
                    // reader.
                    dst[x] = uint8_t((lum * a + 255 * (255 - a)) / 255);
                }
            }
        } else {
            m_gray = img.convertToFormat(QImage::Format_Grayscale8);
        }
        if (m_gray.isNull())
            fail(QStringLiteral("Not enough memory to convert the image %1").arg(m_name));
        m_row = 0;
        info = PageInfo{};
        info.width = uint32_t(m_gray.width());
        info.height = uint32_t(m_gray.height());
        info.bilevel = false;
        // An inch is 0.0254 m, so 7874 dots per metre become about 200 per inch. Without positive
        // values in both directions the resolution stays unknown.
        if (img.dotsPerMeterX() > 0 && img.dotsPerMeterY() > 0)
            info.res = Resolution{true, float(img.dotsPerMeterX() * 0.0254),
                                  float(img.dotsPerMeterY() * 0.0254), RESUNIT_INCH};
        return true;
    }

    uint8_t* nextRow() override {
        if (m_row >= m_gray.height())
            fail(QStringLiteral("Read past the last row of a page"));
        // Points straight into m_gray, so the row is gone once nextPage replaces that image.
        return m_gray.scanLine(m_row++);
    }

private:
    QImageReader m_reader;
    QString m_name;
    int m_count = 1;
    int m_index = 0;
    int m_row = 0;
    QImage m_gray;
};

} // namespace

std::unique_ptr<PageSource> openTiffPages(QIODevice& dev, const QString& name) {
    return std::make_unique<TiffPageSource>(dev, name);
}

std::unique_ptr<PageSource> openImagePages(const QString& fileName) {
    return std::make_unique<QtPageSource>(fileName);
}

std::unique_ptr<PageSource> openSource(QIODevice& dev, const QString& name,
                                       const QString& fileName) {
    // Peeking leaves the device position alone, so the chosen reader still sees the file from the
    // same first byte.
    const QByteArray head = dev.peek(4);
    if (looksLikeTiff(head))
        return std::make_unique<TiffPageSource>(dev, name);
    // With a file name, Qt opens the file itself and dev is not used any further.
    if (!fileName.isEmpty())
        return std::make_unique<QtPageSource>(fileName);
    return std::make_unique<QtPageSource>(dev, name);
}

} // namespace faximage
