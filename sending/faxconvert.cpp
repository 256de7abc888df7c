/*
 * Turns an image of one or more pages into a one-bit Group 3 fax TIFF, and counts or copies out
 * pages of an existing TIFF without recoding them. A PageSource describes a page and then yields
 * its rows, convertPage passes them to a FaxWriter directly or through a Resampler, and the first
 * page's size decides how the later pages are fitted. Multi-page TIFF files may instead go to
 * worker threads that run the same chain in memory while the caller writes the coded strips in
 * page order. The conversion functions report failures and return false, while CountTiffPages and
 * ExtractTiffPage throw.
 */
#include "faxconvert.h"

#include "atomicfile.h"
#include "errorreport.h"
#include "errors.h"
#include "logging.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>

#include <tiffio.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace {

// ---- libtiff on a QIODevice ------------------------------------------------

// Collects libtiff's messages for one handle, so a failure carries libtiff's
// own text instead of going to stderr.
struct TiffDiagnostics {
    // Holds the latest message, since a new error overwrites the one before. Empty means libtiff
    // has reported nothing, which the page readers use to tell the normal end of a directory chain
    // from a broken one.
    QString lastError;
};

// The user pointer is the TiffDiagnostics that openTiff registered, so that object has to live as
// long as the handle. Text beyond 511 characters is cut by vsnprintf rather than overflowing the
// buffer.
int tiffErrorHandler(TIFF*, void* user, const char* module, const char* fmt, va_list ap) {
    char text[512];
    std::vsnprintf(text, sizeof text, fmt, ap);
    if (auto* diag = static_cast<TiffDiagnostics*>(user)) {
        diag->lastError = QString::fromLocal8Bit(text);
        // The module goes in front when libtiff names one, giving "module: message"; otherwise the
        // bare message stays.
        if (module && *module)
            diag->lastError =
                QString::fromLocal8Bit(module) + QStringLiteral(": ") + diag->lastError;
    }
    return 1; // handled: nothing reaches the global handler
}

// Returning 1 marks the warning as handled and drops it. Warnings must not land in lastError,
// where TiffInput::nextPage would take one for a damaged file.
int tiffWarningHandler(TIFF*, void*, const char*, const char*, va_list) {
    return 1;
}

// The global handlers are state shared by the whole process, and conversion workers open files at
// the same time, so call_once makes the change a single time. The handlers set per handle still
// receive that handle's messages.
void silenceGlobalTiffHandlers() {
    static std::once_flag once;
    std::call_once(once, [] {
        TIFFSetErrorHandler(nullptr);
        TIFFSetWarningHandler(nullptr);
    });
}

// The handle libtiff passes back is the QIODevice given to openTiff. A failed read comes back as
// -1 and a short one as a smaller count; libtiff compares either with the size it asked for.
tmsize_t devRead(thandle_t h, void* buf, tmsize_t size) {
    return static_cast<tmsize_t>(static_cast<QIODevice*>(h)->read(static_cast<char*>(buf), size));
}
tmsize_t devWrite(thandle_t h, void* buf, tmsize_t size) {
    return static_cast<tmsize_t>(
        static_cast<QIODevice*>(h)->write(static_cast<const char*>(buf), size));
}
// Gives the new absolute position, or -1 cast to toff_t on failure. The offset is read as signed,
// so a backward step from the current position works. A read-only device refuses a target beyond
// its end: with 1000 bytes, 1000 is accepted and 1001 is not. A writable device is left to decide
// for itself, because a writer may have to go past the present end.
toff_t devSeek(thandle_t h, toff_t off, int whence) {
    auto* dev = static_cast<QIODevice*>(h);
    qint64 base = 0;
    if (whence == SEEK_CUR)
        base = dev->pos();
    else if (whence == SEEK_END)
        base = dev->size();
    const qint64 target = base + static_cast<qint64>(off);
    if (target < 0 || (target > dev->size() && !dev->isWritable()) || !dev->seek(target))
        return static_cast<toff_t>(-1);
    return static_cast<toff_t>(target);
}
// The device belongs to the caller, so closing the TIFF leaves it open; codePage relies on this
// when it rewinds its buffer and reads back what was just written.
int devClose(thandle_t) {
    return 0;
}
toff_t devSize(thandle_t h) {
    return static_cast<toff_t>(static_cast<QIODevice*>(h)->size());
}
// Zero tells libtiff that the device cannot be mapped into memory, so it goes through devRead and
// devSeek instead, and devUnmap has nothing to undo.
int devMap(thandle_t, void**, toff_t*) {
    return 0;
}
void devUnmap(thandle_t, void*, toff_t) {}

// Largest single allocation libtiff may make for one of our handles.
constexpr tmsize_t kTiffMaxSingleAlloc = tmsize_t(256) * 1024 * 1024;

// Closing a handle opened for writing also flushes it, but TIFFClose returns no result;
// FaxWriter::close therefore flushes first. unique_ptr does not call this for a null handle.
struct TiffCloser {
    void operator()(TIFF* t) const { TIFFClose(t); }
};
using TiffPtr = std::unique_ptr<TIFF, TiffCloser>;

// Opens libtiff on a Qt device, with the memory limit and message handlers set for this handle
// alone. The handle keeps the addresses of dev and diag, so both must outlive it; the options and
// the name are copied by libtiff and may go at once. A failed open gives a null pointer, and the
// caller is expected to report it with the text left in diag.
TiffPtr openTiff(QIODevice& dev, const char* mode, TiffDiagnostics& diag, const QString& name) {
    silenceGlobalTiffHandlers();
    TIFFOpenOptions* opts = TIFFOpenOptionsAlloc();
    TIFFOpenOptionsSetMaxSingleMemAlloc(opts, kTiffMaxSingleAlloc);
    TIFFOpenOptionsSetErrorHandlerExtR(opts, tiffErrorHandler, &diag);
    TIFFOpenOptionsSetWarningHandlerExtR(opts, tiffWarningHandler, nullptr);
    const QByteArray n = name.toLocal8Bit();
    TIFF* t = TIFFClientOpenExt(n.constData(), mode, &dev, devRead, devWrite, devSeek, devClose,
                                devSize, devMap, devUnmap, opts);
    TIFFOpenOptionsFree(opts);
    return TiffPtr(t);
}

// Because this does not return, the code after a failed check may rely on the checked condition
// without an else branch.
[[noreturn]] void fail(const QString& message) {
    throw AppError(message, "EFaxImageError");
}

// Appends libtiff's own text after a colon when there is any, so what should read as a complete
// message by itself.
[[noreturn]] void failTiff(const TiffDiagnostics& diag, const QString& what) {
    fail(diag.lastError.isEmpty() ? what : what + QStringLiteral(": ") + diag.lastError);
}

// The first two bytes give the byte order, and the next two hold 42 ('*', classic TIFF) or 43
// ('+', BigTIFF) in that order. QByteArrayLiteral keeps the embedded zero byte as part of the four
// compared; a plain C string would end there. Fewer than four bytes is never a TIFF.
bool looksLikeTiff(const QByteArray& head) {
    return head.size() >= 4 && (head.startsWith(QByteArrayLiteral("II*\0")) ||
                                head.startsWith(QByteArrayLiteral("MM\0*")) ||
                                head.startsWith(QByteArrayLiteral("II+\0")) ||
                                head.startsWith(QByteArrayLiteral("MM\0+")));
}

// Runs before page buffers are allocated from these numbers. The product is evaluated last, once
// both sides are known to be within kMaxPageSide, so huge declared sizes are refused before they
// are multiplied.
void checkPageSize(quint64 w, quint64 h) {
    if (w == 0 || h == 0)
        fail(QStringLiteral("The image is empty"));
    if (w > kMaxPageSide || h > kMaxPageSide || w * h > kMaxPagePixels)
        fail(QStringLiteral("The image is too large (%1 x %2 pixels)").arg(w).arg(h));
}

// ---- Page sources --------------------------------------------------------------

struct Resolution {
    // When false, x and y mean nothing and beginPage leaves the resolution tags out of the fax
    // page.
    bool known = false;
    float x = 0, y = 0;
    // A TIFF resolution unit code. It travels unchanged to the output, so x and y are scaled but
    // not converted between units.
    uint16_t unit = RESUNIT_INCH;
};

// The sources fill this in after checkPageSize has passed, so width and height are at least 1 and
// later code divides by them without a test.
struct PageInfo {
    uint32_t width = 0, height = 0;
    bool bilevel = false; // rows are packed bits, 1 = black; else 8-bit gray, 0 = black
    Resolution res;
};

// Delivers the pages of an image one after another, each row by row from the top.
class PageSource {
public:
    virtual ~PageSource() = default;
    // Moves to the next page and describes it; false when there is none.
    virtual bool nextPage(PageInfo& info) = 0;
    // The next row of the current page (valid until the next call).
    virtual uint8_t* nextRow() = 0;
    // Number of pages when known in advance, else 0.
    virtual int pageCountHint() const { return 0; }
};

// Reads common layouts one scanline at a time and leaves the rest to libtiff's RGBA conversion,
// which works in bands of rows. setUpPage chooses the way once per page, and nextRow then follows
// that choice.
class TiffPageSource final : public PageSource {
public:
    // Opening leaves libtiff on the first directory. The count is taken here so that it can be
    // stored in the output pages and so that advance can tell a missing page from the end of the
    // file.
    TiffPageSource(QIODevice& dev, const QString& name) : m_name(name) {
        m_tif = openTiff(dev, "r", m_diag, name);
        if (!m_tif)
            failTiff(m_diag, QStringLiteral("Cannot read the TIFF image %1").arg(name));
        m_pages = TIFFNumberOfDirectories(m_tif.get());
    }

    // Capped because beginPage stores the total in a 16-bit tag; 70000 pages would be given as
    // 65535.
    int pageCountHint() const override { return int(std::min<tdir_t>(m_pages, 65535)); }

    // Moving and preparing are separate steps so that skipPage can pass over a page without
    // checking its layout or allocating its buffers.
    bool nextPage(PageInfo& info) override {
        if (!advance())
            return false;
        setUpPage(info);
        return true;
    }

    // Moves past the next page without preparing it for reading (another
    // reader of the same file converts it); false when there is none.
    bool skipPage() { return advance(); }

    // Rows come strictly in order, which suits compressed strips that can only be decoded from
    // their start. The result points into m_out, so the next call overwrites it.
    uint8_t* nextRow() override {
        if (m_row >= m_height)
            fail(QStringLiteral("Read past the last row of a page"));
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
    // while the handle it refers to is still open.
    ~TiffPageSource() override {
        if (m_rgbaActive)
            TIFFRGBAImageEnd(&m_rgba);
    }

private:
    // Bilevel delivers packed bits and the others one gray byte per pixel. Rgba is the fallback
    // for whatever the four direct modes do not cover.
    enum class Mode { Bilevel, Gray, Palette, Rgb, Rgba };

    // The first call moves nothing, because the handle already stands on its first directory.
    // Later calls release the RGBA state of the page being left before reading the next directory.
    // Afterwards m_index is the number of the current page, counted from 1.
    bool advance() {
        if (m_index > 0) {
            if (m_rgbaActive) {
                TIFFRGBAImageEnd(&m_rgba);
                m_rgbaActive = false;
            }
            if (!TIFFReadDirectory(m_tif.get())) {
                // libtiff returns 0 both at the end and on an unreadable directory. With 5 pages
                // counted and m_index at 3, a reported error stops the conversion at page 4; with
                // m_index at 5, the same return is simply the end.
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
        // A missing size tag leaves its variable at 0, which is refused here as an empty image.
        checkPageSize(w, h);
        m_width = w;
        m_height = h;
        m_row = 0;

        uint16_t bps = 1, spp = 1, planar = PLANARCONFIG_CONTIG, format = SAMPLEFORMAT_UINT;
        uint16_t photometric = PHOTOMETRIC_MINISWHITE, compression = COMPRESSION_NONE;
        TIFFGetFieldDefaulted(t, TIFFTAG_BITSPERSAMPLE, &bps);
        TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLESPERPIXEL, &spp);
        TIFFGetFieldDefaulted(t, TIFFTAG_PLANARCONFIG, &planar);
        TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLEFORMAT, &format);
        TIFFGetFieldDefaulted(t, TIFFTAG_COMPRESSION, &compression);
        // This tag has no default in libtiff. Without it, one-bit data is taken the fax way, 0 as
        // white, and deeper data with 0 as black.
        if (!TIFFGetField(t, TIFFTAG_PHOTOMETRIC, &photometric))
            photometric = bps == 1 ? PHOTOMETRIC_MINISWHITE : PHOTOMETRIC_MINISBLACK;
        // Asks the JPEG codec to hand out RGB instead of YCbCr, so the page can be read by the
        // direct Rgb mode. It has to come before TIFFScanlineSize below, because the line size
        // depends on this setting.
        if (photometric == PHOTOMETRIC_YCBCR && compression == COMPRESSION_JPEG) {
            TIFFSetField(t, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
            photometric = PHOTOMETRIC_RGB;
        }
        m_bps = bps;
        m_spp = spp;
        m_minIsWhite = photometric == PHOTOMETRIC_MINISWHITE;

        // True when one scanline holds complete pixels of unsigned samples. Tiles, separate colour
        // planes, and signed or floating-point samples do not fit convertRow and go to the RGBA
        // fallback.
        const bool plain = !TIFFIsTiled(t) && (planar == PLANARCONFIG_CONTIG || spp == 1) &&
                           (format == SAMPLEFORMAT_UINT || format == SAMPLEFORMAT_VOID) && spp >= 1;
        // The direct gray mode takes several samples per pixel and uses the first: 8-bit gray with
        // an extra channel has spp 2, so pixel x is read at byte 2x. One-bit data with more than
        // one sample goes to Rgba instead.
        const bool grayPhoto =
            photometric == PHOTOMETRIC_MINISWHITE || photometric == PHOTOMETRIC_MINISBLACK;
        uint16_t *red = nullptr, *green = nullptr, *blue = nullptr;
        if (plain && grayPhoto && bps == 1 && spp == 1)
            m_mode = Mode::Bilevel;
        else if (plain && grayPhoto && (bps == 2 || bps == 4 || bps == 8 || bps == 16))
            m_mode = Mode::Gray;
        else if (plain && photometric == PHOTOMETRIC_PALETTE && spp == 1 &&
                 (bps == 1 || bps == 2 || bps == 4 || bps == 8) &&
                 TIFFGetField(t, TIFFTAG_COLORMAP, &red, &green, &blue))
            m_mode = Mode::Palette;
        else if (plain && photometric == PHOTOMETRIC_RGB && spp >= 3 && (bps == 8 || bps == 16))
            m_mode = Mode::Rgb;
        else
            m_mode = Mode::Rgba;

        if (m_mode == Mode::Palette) {
            const int n = 1 << bps;
            // Colour maps should hold 16-bit values, but some files store 8-bit ones. A map with
            // no entry above 255 is taken as 8-bit and left unshifted; shifting it by 8 would turn
            // the whole palette black.
            bool sixteenBit = false;
            for (int i = 0; i < n; ++i)
                sixteenBit = sixteenBit || red[i] > 255 || green[i] > 255 || blue[i] > 255;
            const int shift = sixteenBit ? 8 : 0;
            // The weights 77, 150 and 29 add up to 256, so the shift by 8 keeps the result within
            // 0 to 255: white stays 255 and pure red becomes 255 * 77 >> 8 = 76. The other colour
            // paths use the same weights, so equal colours give equal gray in any layout.
            for (int i = 0; i < n; ++i)
                m_lut[i] = uint8_t(((red[i] >> shift) * 77 + (green[i] >> shift) * 150 +
                                    (blue[i] >> shift) * 29) >>
                                   8);
        }

        if (m_mode == Mode::Rgba) {
            char emsg[1024] = {};
            if (!TIFFRGBAImageOK(t, emsg) || !TIFFRGBAImageBegin(&m_rgba, t, 0, emsg))
                fail(QStringLiteral("Unsupported image on page %1 of %2: %3")
                         .arg(m_index)
                         .arg(m_name, QString::fromLocal8Bit(emsg)));
            // Set only after TIFFRGBAImageBegin has succeeded, so TIFFRGBAImageEnd is called just
            // for state that exists.
            m_rgbaActive = true;
            // TIFFRGBAImageBegin sets its own default of bottom-up rows, so this has to follow it.
            // rgbaRow relies on the first row of a band lying first in the buffer.
            m_rgba.req_orientation = ORIENTATION_TOPLEFT;
            uint32_t band = 1;
            if (TIFFIsTiled(t))
                TIFFGetField(t, TIFFTAG_TILELENGTH, &band);
            else
                TIFFGetFieldDefaulted(t, TIFFTAG_ROWSPERSTRIP, &band);
            // Bands follow the strip or tile height, so that a strip need not be decoded again for
            // every row, but hold at most 16 MiB of 4-byte pixels. A page 2480 pixels wide and
            // 3508 high in a single strip is read in bands of 16777216 / 9920 = 1691 rows. The
            // outer max keeps at least one row, which also keeps the clamp bounds in order.
            const uint32_t maxBand = std::max<uint32_t>(1, (16u << 20) / (4u * w));
            m_band = std::clamp<uint32_t>(band, 1, std::min(maxBand, h));
            m_rgbaBuf.assign(size_t(m_band) * w, 0);
            // An impossible start with no rows marks the band as empty, so the first rgbaRow call
            // of the page decodes one.
            m_bandStart = UINT32_MAX;
            m_bandRows = 0;
        } else {
            const tmsize_t lineSize = TIFFScanlineSize(t);
            if (lineSize <= 0)
                failTiff(m_diag,
                         QStringLiteral("Cannot decode page %1 of %2").arg(m_index).arg(m_name));
            m_raw.assign(size_t(lineSize), 0);
        }

        info = PageInfo{};
        info.width = w;
        info.height = h;
        info.bilevel = m_mode == Mode::Bilevel;
        // A bilevel row of 1728 pixels takes 216 bytes; in the other modes there is one byte per
        // pixel.
        m_out.assign(info.bilevel ? (w + 7) / 8 : w, 0);
        float xr = 0, yr = 0;
        uint16_t unit = RESUNIT_INCH;
        // Both axes must be present, finite and positive. Otherwise the page counts as having no
        // resolution, since scaling one good value beside a bad one would distort the page.
        if (TIFFGetField(t, TIFFTAG_XRESOLUTION, &xr) &&
            TIFFGetField(t, TIFFTAG_YRESOLUTION, &yr) && std::isfinite(xr) && std::isfinite(yr) &&
            xr > 0 && yr > 0) {
            TIFFGetFieldDefaulted(t, TIFFTAG_RESOLUTIONUNIT, &unit);
            info.res = Resolution{true, xr, yr, unit};
        }
    }

    // Brings m_raw into the two layouts that PageInfo promises: packed bits with 1 as black, or
    // gray bytes with 0 as black.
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
            // Clears the unused bits after the last pixel. For a width of 1730, w % 8 is 2 and the
            // low byte of 0xFF00 >> 2 is 0xC0, so the two leftmost bits survive. Without this,
            // inverted padding would count as ink and Resampler::loadRow would not recognise a
            // white row as blank.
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
                // libtiff has already put 16-bit samples into the machine's byte order, so the
                // shift by 8 takes the high byte on either kind of machine.
                const auto* in16 = reinterpret_cast<const uint16_t*>(in);
                for (uint32_t x = 0; x < w; ++x)
                    out[x] = uint8_t(in16[size_t(x) * spp] >> 8);
            } else {
                // Samples of 2 or 4 bits never straddle a byte. With 4 bits and one sample, pixel
                // 3 starts at bit 12: byte 1, shift 8 - 4 - 4 = 0, so the low half is taken.
                // Scaling by 255 / maxv makes a value of 10 out of 15 into 170 and the highest
                // value into 255.
                const uint32_t bps = m_bps, maxv = (1u << bps) - 1;
                for (uint32_t x = 0; x < w; ++x) {
                    const size_t bit = size_t(x) * spp * bps;
                    const uint32_t v = (in[bit / 8] >> (8 - bps - bit % 8)) & maxv;
                    out[x] = uint8_t(v * 255 / maxv);
                }
            }
            // Runs after scaling, so one inversion serves all bit depths.
            if (m_minIsWhite)
                for (uint32_t x = 0; x < w; ++x)
                    out[x] = uint8_t(255 - out[x]);
            break;
        }
        case Mode::Palette: {
            const uint32_t bps = m_bps, mask = (1u << bps) - 1;
            for (uint32_t x = 0; x < w; ++x) {
                const size_t bit = size_t(x) * bps;
                // The lookup already yields gray. With 8 bits per index the shift is always 0 and
                // the mask keeps the whole byte.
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
        // nextRow sends this mode to rgbaRow before convertRow is reached; the case only completes
        // the switch.
        case Mode::Rgba:
            break;
        }
    }

    // Decodes a new band only when the row lies outside the one held. With bands of 100 rows, row
    // 250 is found 50 rows into the band starting at 200, and row 300 loads the next. Since rows
    // are asked for in order, bands start at multiples of m_band and so line up with the strips;
    // the last band is shortened to the rows that remain.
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
            // Adds the share of white paper that shows through: black at alpha 128 gives 0 + 127 =
            // 127, a fully transparent pixel gives 255, and an opaque one is unchanged. The
            // minimum guards the byte against colour values larger than their alpha allows.
            out[x] = uint8_t(std::min<uint32_t>(255, lum + (255 - TIFFGetA(p))));
        }
        return out;
    }

    QString m_name;
    // Declared before m_tif so that it is destroyed after it: closing the handle may still report
    // an error into this object.
    TiffDiagnostics m_diag;
    TiffPtr m_tif;
    tdir_t m_pages = 0;
    // Number of the current page from 1, or 0 before the first nextPage or skipPage.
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
    // A stream has no file name suffix to go by, so the format is decided from the content. A
    // format that cannot tell its image count gives 0 or less, which becomes 1 so that reading is
    // at least tried; the upper bound keeps a declared count from running on without end.
    QtPageSource(QIODevice& dev, const QString& name) : m_reader(&dev), m_name(name) {
        m_reader.setDecideFormatFromContent(true);
        m_count = std::clamp(m_reader.imageCount(), 1, 1000);
    }
    QtPageSource(const QString& fileName) : m_reader(fileName), m_name(fileName) {
        m_count = std::clamp(m_reader.imageCount(), 1, 1000);
    }

    int pageCountHint() const override { return m_count; }

    // The declared size is checked before decoding, so an oversized image is refused before its
    // pixels are allocated. Some formats give no size in advance, hence the second check on the
    // decoded image.
    bool nextPage(PageInfo& info) override {
        if (m_index >= m_count)
            return false;
        const QSize declared = m_reader.size();
        if (declared.isValid())
            checkPageSize(quint64(std::max(0, declared.width())),
                          quint64(std::max(0, declared.height())));
        QImage img;
        if (!m_reader.read(&img)) {
            // Failing on the first image is an error. Failing on a later one ends the pages,
            // because the declared count may be higher than what can be read.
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
                    // Here the colour is not premultiplied, so both parts are weighted: gray 100
                    // at alpha 51 gives (5100 + 52020) / 255 = 224. Alpha 0 gives 255 whatever the
                    // colour.
                    dst[x] = uint8_t((lum * a + 255 * (255 - a)) / 255);
                }
            }
        } else {
            m_gray = img.convertToFormat(QImage::Format_Grayscale8);
        }
        // Qt signals a failed allocation with a null image, not an exception.
        if (m_gray.isNull())
            fail(QStringLiteral("Not enough memory to convert the image %1").arg(m_name));
        m_row = 0;
        info = PageInfo{};
        info.width = uint32_t(m_gray.width());
        info.height = uint32_t(m_gray.height());
        info.bilevel = false;
        // Converts dots per metre into dots per inch: 11811 * 0.0254 is about 300. The values come
        // from img, as m_gray may have been created afresh without them.
        if (img.dotsPerMeterX() > 0 && img.dotsPerMeterY() > 0)
            info.res = Resolution{true, float(img.dotsPerMeterX() * 0.0254),
                                  float(img.dotsPerMeterY() * 0.0254), RESUNIT_INCH};
        return true;
    }

    uint8_t* nextRow() override {
        if (m_row >= m_gray.height())
            fail(QStringLiteral("Read past the last row of a page"));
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

// Peeking leaves the four bytes for the reader that follows. TIFF data goes to libtiff. For
// anything else with a file name, Qt opens the file by that name and dev has served only for the
// peek; without a name, Qt reads from dev, which must then outlive the source.
std::unique_ptr<PageSource> openSource(QIODevice& dev, const QString& name,
                                       const QString& fileName) {
    const QByteArray head = dev.peek(4);
    if (looksLikeTiff(head))
        return std::make_unique<TiffPageSource>(dev, name);
    if (!fileName.isEmpty())
        return std::make_unique<QtPageSource>(fileName);
    return std::make_unique<QtPageSource>(dev, name);
}

// ---- Resampling ----------------------------------------------------------------

enum class Filter {
    Area,    // box filter on coverage: keeps thin strokes of black-on-white pages
    Triangle // linear filter
};

// Fixed-point weights of one axis: output index k takes source indices
// first[k] .. first[k] + count[k] - 1 with weights summing to kOne.
struct AxisWeights {
    // Weights are integers in units of 1/16384. Summing to exactly this value keeps black at full
    // strength and bounds the intermediate results, so the 16-bit and 32-bit buffers of the
    // Resampler cannot overflow.
    static constexpr int32_t kOne = 1 << 14;
    // The weights of all output indices lie one after another; offset[k] is where those of index k
    // begin, as counts differ from one index to the next.
    std::vector<uint32_t> first, count, offset;
    std::vector<int32_t> weights;
    // The largest count. It sets the number of rows the Resampler keeps and its fixed number of
    // horizontal taps.
    uint32_t maxCount = 0;
};

// For each output index, finds the source range it draws on, computes real-valued weights,
// normalises them and rounds them to fixed point. Both sizes must be at least 1.
AxisWeights buildWeights(uint32_t in, uint32_t out, Filter filter) {
    AxisWeights a;
    a.first.resize(out);
    a.count.resize(out);
    a.offset.resize(out);
    const double scale = double(out) / double(in);
    std::vector<double> w;
    for (uint32_t k = 0; k < out; ++k) {
        w.clear();
        int64_t lo = 0;
        // The output pixel covers source positions a0 to a1, and each source pixel weighs as much
        // as it overlaps that span. Going from 3 pixels to 2, index 0 covers 0 to 1.5: pixel 0
        // weighs 1 and pixel 1 weighs 0.5, stored as 10923 and 5461. Taking ceil(a1) - 1 leaves
        // out a pixel that the span only touches at its edge.
        if (filter == Filter::Area) {
            const double a0 = double(k) / scale, a1 = double(k + 1) / scale;
            lo = std::clamp<int64_t>(int64_t(std::floor(a0)), 0, in - 1);
            const int64_t hi = std::clamp<int64_t>(int64_t(std::ceil(a1)) - 1, lo, in - 1);
            for (int64_t i = lo; i <= hi; ++i)
                w.push_back(std::max(0.0, std::min(a1, double(i + 1)) - std::max(a0, double(i))));
        } else {
            // When enlarging, the filter reaches one source pixel to either side; when shrinking,
            // the reach grows with the factor so that no source pixel is passed over.
            const double support = std::max(1.0, 1.0 / scale);
            // Aligns pixel centres, not corners. From 2 pixels to 4, index 0 has its centre at
            // -0.25 and draws 0.25 from pixel -1 and 0.75 from pixel 0. The clamped index below
            // puts both on pixel 0, which keeps the border at full strength.
            const double center = (double(k) + 0.5) / scale - 0.5;
            const int64_t i0 = int64_t(std::ceil(center - support)),
                          i1 = int64_t(std::floor(center + support));
            lo = std::clamp<int64_t>(i0, 0, in - 1);
            const int64_t hi = std::clamp<int64_t>(i1, 0, in - 1);
            w.assign(size_t(hi - lo + 1), 0.0);
            for (int64_t i = i0; i <= i1; ++i) {
                const double v = std::max(0.0, 1.0 - std::abs(double(i) - center) / support);
                w[size_t(std::clamp<int64_t>(i, lo, hi) - lo)] +=
                    v; // edges repeat the border pixel
            }
        }
        double sum = 0;
        for (double v : w)
            sum += v;
        // Avoids dividing by zero when rounding has left no overlap: the pixel at lo then takes
        // the full weight.
        if (sum <= 0) {
            w.assign(1, 1.0);
            sum = 1;
        }
        a.first[k] = uint32_t(lo);
        a.count[k] = uint32_t(w.size());
        a.offset[k] = uint32_t(a.weights.size());
        int32_t total = 0;
        size_t biggest = 0;
        for (size_t i = 0; i < w.size(); ++i) {
            const auto q = int32_t(std::lround(w[i] / sum * AxisWeights::kOne));
            a.weights.push_back(q);
            total += q;
            if (w[i] > w[biggest])
                biggest = i;
        }
        // Rounded weights may miss the sum by a few units: three equal thirds give 5461 each,
        // 16383 in all. The difference goes to the largest weight, where it matters least, so a
        // uniform area comes out unchanged.
        a.weights[a.offset[k] + biggest] += AxisWeights::kOne - total;
        a.maxCount = std::max(a.maxCount, a.count[k]);
    }
    return a;
}

// Fits a page into outW x outH and reduces it to one bit. Rows are pulled from
// the source as they are needed; only a window of filtered rows is kept.
// Blank (all white) rows cost next to nothing: documents are mostly paper.
class Resampler {
public:
    Resampler(PageSource& src, const PageInfo& page, uint32_t outW, uint32_t outH, Filter filter,
              double blackFraction)
        : m_src(src), m_page(page), m_outW(outW), m_x(buildWeights(page.width, outW, filter)),
          m_y(buildWeights(page.height, outH, filter)) {
        // The window needs as many rows as the tallest vertical filter. Source row n is kept in
        // slot n % m_ring, and as the ranges of successive output rows only move down, the row
        // being overwritten is one that is no longer needed.
        m_ring = m_y.maxCount;
        m_rows.assign(size_t(m_ring) * outW, 0);
        m_blank.assign(m_ring, true);
        m_taps = m_x.maxCount;
        // Every output pixel reads m_taps source pixels (missing weights are 0),
        // so the horizontal loop has a fixed length; pad the row to match.
        m_dark.assign(size_t(page.width) + m_taps + 8, 0);
        // The weights again, now with a fixed stride of m_taps for each output pixel. The zero
        // fill makes the surplus taps add nothing, whatever source byte they read.
        m_wx.assign(size_t(outW) * m_taps, 0);
        for (uint32_t k = 0; k < outW; ++k)
            for (uint32_t i = 0; i < m_x.count[k]; ++i)
                m_wx[size_t(k) * m_taps + i] = m_x.weights[m_x.offset[k] + i];
        m_acc.assign(outW, 0);
        // Darkness is 0..255 << 8 after the horizontal pass, then weighted by kOne.
        m_threshold = uint32_t(std::lround(blackFraction * 65280.0 * AxisWeights::kOne));
        // Turns a packed byte into eight darkness values in one copy: 0x81 becomes 255, six zeros
        // and 255.
        for (int b = 0; b < 256; ++b)
            for (int i = 0; i < 8; ++i)
                m_expand[b][i] = (b & (0x80 >> i)) ? 255 : 0;
    }

    // Produces output row r (rows are asked for in order) as packed bits, 1 = black.
    // The loops below work on local copies of the sizes and pointers: stores
    // through a byte pointer may alias any member, which would keep the
    // compiler from vectorising them.
    void row(uint32_t r, uint8_t* packed) {
        // Source rows can only be pulled forward. If this output row needs rows 4 and 5 and
        // m_loaded is 4, two rows are read; rows loaded for the previous output row are reused
        // from the ring.
        const uint32_t first = m_y.first[r], count = m_y.count[r];
        while (m_loaded < first + count)
            loadRow();
        const uint32_t outW = m_outW;
        std::memset(packed, 0, (outW + 7) / 8);
        const int32_t* wy = m_y.weights.data() + m_y.offset[r];
        uint32_t* const acc = m_acc.data();
        bool any = false;
        for (uint32_t j = 0; j < count; ++j) {
            const uint32_t slot = (first + j) % m_ring;
            // A blank slot still holds the data of an older row, so it must be skipped and not
            // merely treated as cheap.
            if (m_blank[slot] || wy[j] == 0)
                continue;
            const uint16_t* const h = m_rows.data() + size_t(slot) * outW;
            const uint32_t weight = uint32_t(wy[j]);
            // The first contributing row overwrites the accumulator and later ones add to it,
            // which saves clearing it for each output row. The total is at most 65280 * 16384 =
            // 1069547520 and fits in 32 bits.
            if (!any)
                for (uint32_t k = 0; k < outW; ++k)
                    acc[k] = weight * h[k];
            else
                for (uint32_t k = 0; k < outW; ++k)
                    acc[k] += weight * h[k];
            any = true;
        }
        // No ink in the window: the output row was cleared at the start and is already right,
        // while m_acc still holds old values that must not be read.
        if (!any)
            return;
        // Eight pixels to a byte, the leftmost in the high bit.
        const uint32_t threshold = m_threshold;
        const uint32_t whole = outW / 8;
        for (uint32_t b = 0; b < whole; ++b) {
            const uint32_t* a = acc + size_t(b) * 8;
            uint32_t bits = 0;
            for (uint32_t i = 0; i < 8; ++i)
                bits |= uint32_t(a[i] >= threshold) << (7 - i);
            packed[b] = uint8_t(bits);
        }
        // Pixels beyond the last whole byte. For a width of 1730, whole is 216, and pixels 1728
        // and 1729 go into bits 0x80 and 0x40 of byte 216; the padding stays 0.
        for (uint32_t k = whole * 8; k < outW; ++k)
            if (acc[k] >= threshold)
                packed[k >> 3] |= uint8_t(0x80 >> (k & 7));
    }

private:
    // One row of horizontal filtering with the tap count known at compile time, so the inner loop
    // can be unrolled. Use it only for 1 to 4 taps: the shortcut below looks at four source
    // pixels, and with a fifth tap those being white would not prove the result white.
    template <uint32_t Taps> void horizontal(uint16_t* h) const {
        const uint8_t* d = m_dark.data();
        const int32_t* w = m_wx.data();
        const uint32_t* firsts = m_x.first.data();
        const uint32_t outW = m_outW;
        for (uint32_t k = 0; k < outW; ++k, w += Taps) {
            const uint8_t* s = d + firsts[k];
            // Mostly paper: four white source pixels (the taps and maybe one
            // more; m_dark is padded) make a white output pixel at once.
            uint32_t quad = 0;
            std::memcpy(&quad, s, sizeof quad);
            if (quad == 0) {
                h[k] = 0;
                continue;
            }
            int32_t sum = 0;
            for (uint32_t i = 0; i < Taps; ++i)
                sum += w[i] * s[i];
            // The largest sum is 255 * 16384 = 4177920, and shifted by 6 it is 65280, which fits
            // in 16 bits and keeps 8 bits of fraction for the vertical pass.
            h[k] = uint16_t(sum >> 6);
        }
    }

    // The same sum for larger tap counts, as when a page is shrunk strongly. It lacks the
    // four-pixel shortcut because that test would not cover all the taps.
    void horizontalAny(uint16_t* h) const {
        const uint8_t* d = m_dark.data();
        const int32_t* w = m_wx.data();
        const uint32_t* firsts = m_x.first.data();
        const uint32_t outW = m_outW, taps = m_taps;
        for (uint32_t k = 0; k < outW; ++k, w += taps) {
            const uint8_t* s = d + firsts[k];
            int32_t sum = 0;
            for (uint32_t i = 0; i < taps; ++i)
                sum += w[i] * s[i];
            h[k] = uint16_t(sum >> 6);
        }
    }

    // Takes the next source row into its ring slot as horizontally filtered darkness, 0 for white.
    // A blank row only sets its flag and leaves the slot's old data in place, so row() has to look
    // at m_blank before using m_rows.
    void loadRow() {
        const uint8_t* in = m_src.nextRow();
        uint8_t* d = m_dark.data();
        const uint32_t w = m_page.width;
        const uint32_t slot = m_loaded % m_ring;
        ++m_loaded;
        bool blank = true;
        if (m_page.bilevel) {
            const uint32_t bytes = (w + 7) / 8;
            // Stops at the first byte with ink. The test covers the padding bits too, so the
            // source must deliver them as 0.
            for (uint32_t i = 0; i < bytes && blank; ++i)
                blank = in[i] == 0;
            // Whole bytes are expanded, so up to 7 values land past the page width. The extra room
            // in m_dark takes them, and they are 0 because the padding bits are.
            if (!blank)
                for (uint32_t i = 0; i < bytes; ++i)
                    std::memcpy(d + size_t(i) * 8, m_expand[in[i]].data(), 8);
        } else {
            // The lowest gray value of the row; if it is still 255, every pixel is pure white. A
            // single pixel of 254 makes the row count as not blank.
            uint8_t low = 255;
            for (uint32_t i = 0; i < w; ++i) {
                d[i] = uint8_t(255 - in[i]);
                low = std::min(low, in[i]);
            }
            blank = low == 255;
        }
        m_blank[slot] = blank;
        if (blank)
            return;
        uint16_t* h = m_rows.data() + size_t(slot) * m_outW;
        switch (m_taps) {
        case 1:
            horizontal<1>(h);
            break;
        case 2:
            horizontal<2>(h);
            break;
        case 3:
            horizontal<3>(h);
            break;
        case 4:
            horizontal<4>(h);
            break;
        default:
            horizontalAny(h);
            break;
        }
    }

    // Held by reference and already standing on the page, with none of its rows read yet. The
    // Resampler does not move it to another page.
    PageSource& m_src;
    PageInfo m_page;
    uint32_t m_outW;
    AxisWeights m_x, m_y;
    // m_loaded counts the source rows taken so far, which is also the index of the next one;
    // m_ring is the number of slots and m_taps the source pixels read for each output pixel.
    uint32_t m_ring = 1, m_loaded = 0, m_taps = 1;
    std::vector<uint16_t> m_rows;
    std::vector<bool> m_blank;
    std::vector<uint8_t> m_dark;
    std::vector<int32_t> m_wx;
    std::vector<uint32_t> m_acc;
    // Compared with the weighted darkness in m_acc. A black fraction of 0.5 gives 0.5 * 65280 *
    // 16384 = 534773760, and a pixel exactly at the threshold is black.
    uint32_t m_threshold = 0;
    std::array<std::array<uint8_t, 8>, 256> m_expand{};
};

// ---- Fax TIFF writer -----------------------------------------------------------

class FaxWriter {
public:
    // Calls go in a fixed order: beginPage, then its rows, then endPage, repeated for each page,
    // and close at the end. writeCodedPage takes the place of the first three for a page coded
    // elsewhere.
    FaxWriter(QIODevice& dev, const QString& name) : m_name(name) {
        m_tif = openTiff(dev, "w", m_diag, name);
        if (!m_tif)
            failTiff(m_diag, QStringLiteral("Unable to write to %1").arg(name));
    }

    // Tags are set afresh for each page, because libtiff starts an empty directory after writing
    // one. The compression has to precede the Group 3 options, which libtiff accepts only once
    // that codec is chosen. Page numbers start at 0, and a count of 0 means that the total is
    // unknown.
    void beginPage(uint32_t w, uint32_t h, const Resolution& res, int pageNumber, int pageCount) {
        TIFF* t = m_tif.get();
        m_row = 0;
        m_buf.assign((w + 7) / 8, 0);
        TIFFSetField(t, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
        TIFFSetField(t, TIFFTAG_IMAGEWIDTH, w);
        TIFFSetField(t, TIFFTAG_IMAGELENGTH, h);
        TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 1);
        TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
        TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX3);
        // One-dimensional coding, EOL codes byte-aligned, as fax modems send them.
        TIFFSetField(t, TIFFTAG_GROUP3OPTIONS, GROUP3OPT_FILLBITS);
        // 0 is white and 1 is black, the same as the packed rows of the sources and the Resampler,
        // so rows are passed on without inverting them.
        TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
        TIFFSetField(t, TIFFTAG_FILLORDER, FILLORDER_MSB2LSB);
        TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(t, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
        // The whole page becomes one strip. codePage and writeCodedPage depend on this, as they
        // carry a page as exactly one piece of coded data.
        TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, h);
        TIFFSetField(t, TIFFTAG_PAGENUMBER, uint16_t(pageNumber), uint16_t(pageCount));
        if (res.known) {
            TIFFSetField(t, TIFFTAG_XRESOLUTION, double(res.x));
            TIFFSetField(t, TIFFTAG_YRESOLUTION, double(res.y));
            TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, res.unit);
        }
    }

    uint8_t* rowBuffer() { return m_buf.data(); }

    void writeRow(uint8_t* packed) {
        if (TIFFWriteScanline(m_tif.get(), packed, m_row++, 0) < 0)
            failTiff(m_diag, QStringLiteral("Unable to write to %1").arg(m_name));
    }

    // A page coded already (its one strip, as another FaxWriter wrote it).
    void writeCodedPage(uint32_t w, uint32_t h, const Resolution& res, int pageNumber,
                        int pageCount, const QByteArray& strip) {
        // Sets the same tags as for a page written row by row, so the strip, coded under these
        // settings, means the same here.
        beginPage(w, h, res, pageNumber, pageCount);
        if (TIFFWriteRawStrip(m_tif.get(), 0, const_cast<char*>(strip.constData()),
                              tmsize_t(strip.size())) != tmsize_t(strip.size()))
            failTiff(m_diag, QStringLiteral("Unable to write to %1").arg(m_name));
        endPage();
    }

    // Completes the page: libtiff flushes the coded data, writes the directory and begins an empty
    // one for the next page.
    void endPage() {
        if (!TIFFWriteDirectory(m_tif.get()))
            failTiff(m_diag, QStringLiteral("Unable to write to %1").arg(m_name));
    }

    // TIFFClose gives no result, so flushing first is how a late write error is noticed. The
    // handle is released before the error is thrown, and m_diag still holds the message then.
    // After this call the writer has no handle and must not be used.
    void close() {
        const bool flushed = TIFFFlush(m_tif.get()) == 1;
        m_tif.reset();
        if (!flushed)
            failTiff(m_diag, QStringLiteral("Unable to write to %1").arg(m_name));
    }

private:
    QString m_name;
    TiffDiagnostics m_diag;
    TiffPtr m_tif;
    uint32_t m_row = 0;
    std::vector<uint8_t> m_buf;
};

// ---- The conversion ------------------------------------------------------------

struct OutputSize {
    uint32_t width, height;
};

// The fitting rule: no resampling at all when the first page is exactly one fax
// line wide; otherwise every page is fitted into kFaxWidth x H0 keeping its
// aspect ratio, enlarging or shrinking.
OutputSize fitPage(uint32_t w, uint32_t h, uint32_t w0, uint32_t h0) {
    // Only the first page's width is tested, so then even a later page of another width keeps its
    // size.
    if (w0 == uint32_t(kFaxWidth))
        return {w, h};
    // With a fax line of 1728 pixels and a first page of 2480 x 3508, s is 0.697 and the page
    // becomes 1728 x 2444. A second page of 1240 x 1754 is enlarged by 1.394 to the same size. The
    // clamps below keep a very narrow or flat page at least one pixel wide and high.
    const double s = std::min(double(kFaxWidth) / w, double(h0) / h);
    const auto ow = uint32_t(std::clamp<double>(std::round(w * s), 1, kFaxWidth));
    const auto oh = uint32_t(std::clamp<double>(std::round(h * s), 1, kMaxPageSide));
    return {ow, oh};
}

// The resolution a resampled page really has: each axis scaled as its pixels
// were, so the page keeps its physical size (a 300 dpi A4 page made 1728 pixels
// wide is about 209 dpi, still 8.27 inches wide). A page without a resolution
// stays without one.
Resolution scaledResolution(const PageInfo& page, OutputSize size) {
    Resolution res = page.res;
    if (res.known) {
        res.x = float(double(res.x) * size.width / page.width);
        res.y = float(double(res.y) * size.height / page.height);
    }
    return res;
}

// Thrown between pages when the caller asked the conversion to stop.
struct ConversionStopped {};

// Converts the source's current page, described by page, into out as page
// number of total; w0 x h0 is the first page's size.
void convertPage(PageSource& src, const PageInfo& page, uint32_t w0, uint32_t h0, FaxWriter& out,
                 Filter filter, int number, int total) {
    const OutputSize size = fitPage(page.width, page.height, w0, h0);
    out.beginPage(size.width, size.height, scaledResolution(page, size), number, total);
    uint8_t* buf = out.rowBuffer();
    // Nothing to scale, so the filters are bypassed and sharp edges stay as they are. Besides the
    // first-page rule, this also catches a page whose fitted size happens to equal its own.
    if (size.width == page.width && size.height == page.height) {
        for (uint32_t y = 0; y < page.height; ++y) {
            uint8_t* row = src.nextRow();
            if (page.bilevel) {
                out.writeRow(row);
            } else {
                // Cleared for each row because the loop only sets bits. Gray 127 turns black and
                // 128 stays white.
                std::memset(buf, 0, (page.width + 7) / 8);
                for (uint32_t x = 0; x < page.width; ++x)
                    if (row[x] < 128)
                        buf[x >> 3] |= uint8_t(0x80 >> (x & 7));
                out.writeRow(buf);
            }
        }
    } else {
        double blackFraction = 0.5;
        if (filter == Filter::Area) {
            // A one-pixel stroke covers at least half a pixel's share of some
            // output pixel: keep it black.
            const double s =
                std::min(double(size.width) / page.width, double(size.height) / page.height);
            // For a 2480 pixel page made 1728 wide, s is 0.697. A one-pixel stroke split evenly
            // between two output pixels darkens each by about 0.348, just above the threshold 0.45
            // * 0.697 = 0.314, so it survives. The lower bound keeps faint specks from turning
            // black on strongly shrunk pages, and the upper one is ordinary rounding.
            blackFraction = std::clamp(0.45 * s, 0.2, 0.5);
        }
        Resampler resampler(src, page, size.width, size.height, filter, blackFraction);
        for (uint32_t y = 0; y < size.height; ++y) {
            resampler.row(y, buf);
            out.writeRow(buf);
        }
    }
    out.endPage();
}

// Converts all pages in order on the calling thread. The first page's size is copied out, since
// page is overwritten by each nextPage. The stop flag is looked at after a page is complete,
// including the last one, so a stop never leaves a page half written.
void convertPages(PageSource& src, FaxWriter& out, Filter filter,
                  const std::atomic<bool>* stop = nullptr) {
    PageInfo page;
    if (!src.nextPage(page))
        fail(QStringLiteral("The image has no page"));
    const uint32_t w0 = page.width, h0 = page.height;
    const int total = src.pageCountHint();
    int number = 0;
    do {
        convertPage(src, page, w0, h0, out, filter, number, total);
        ++number;
        if (stop && stop->load())
            throw ConversionStopped{};
    } while (src.nextPage(page));
}

// ---- Pages of a TIFF file converted in parallel ---------------------------------
//
// The pages of a TIFF file do not depend on one another: each of a few workers
// reads the file with a reader of its own and converts every n-th page into a
// one-page fax image in memory; the calling thread copies each page's coded
// strip into the target in page order. A worker does not start a page more
// than kAhead pages past the last one written, so memory stays a few coded
// pages whatever the page count. The target holds what the serial conversion
// writes, page for page; the first page that fails fails the conversion, with
// the same message.

// Threads for a file of this many pages: one (the serial conversion) on a
// single core or for a single page.
int conversionThreads(int pages) {
    // May be 0 when the number of cores is unknown, and the clamp then gives one thread. Eight
    // cores and 3 pages give 3 threads; eight cores and 50 pages give 4.
    const int cores = int(std::thread::hardware_concurrency());
    return std::clamp(std::min(cores, pages), 1, 4);
}

struct CodedPage {
    uint32_t width = 0, height = 0;
    Resolution res;
    QByteArray strip;
};

// Converts the source's current page into a one-page fax image in memory and
// takes its one coded strip out of it.
CodedPage codePage(PageSource& src, const PageInfo& page, uint32_t w0, uint32_t h0, Filter filter,
                   int number, int total, const QString& name) {
    // Uses the ordinary writer on a memory buffer, so a page is coded by the same steps as in the
    // serial conversion. The inner block ends the writer before the buffer is read again.
    QBuffer buffer;
    buffer.open(QIODevice::ReadWrite);
    {
        FaxWriter writer(buffer, name);
        convertPage(src, page, w0, h0, writer, filter, number, total);
        writer.close();
    }
    buffer.seek(0);
    TiffDiagnostics diag;
    const TiffPtr t = openTiff(buffer, "r", diag, name);
    uint64_t* counts = nullptr;
    // beginPage puts the page into a single strip; any other number would mean that strip 0 is not
    // the whole page.
    if (!t || TIFFNumberOfStrips(t.get()) != 1 ||
        !TIFFGetField(t.get(), TIFFTAG_STRIPBYTECOUNTS, &counts) || !counts)
        failTiff(diag, QStringLiteral("Unable to write to %1").arg(name));
    CodedPage coded;
    TIFFGetField(t.get(), TIFFTAG_IMAGEWIDTH, &coded.width);
    TIFFGetField(t.get(), TIFFTAG_IMAGELENGTH, &coded.height);
    // Computed again with the same functions as in convertPage instead of being read from the
    // tags, so the known flag and the unit carry over as they are.
    coded.res = scaledResolution(page, fitPage(page.width, page.height, w0, h0));
    coded.strip.resize(qsizetype(counts[0]));
    // The raw read returns the strip as coded, without decoding it, so the calling thread can
    // write it out unchanged.
    if (TIFFReadRawStrip(t.get(), 0, coded.strip.data(), tmsize_t(counts[0])) !=
        tmsize_t(counts[0]))
        failTiff(diag, QStringLiteral("Unable to write to %1").arg(name));
    return coded;
}

class ParallelTiffConversion {
public:
    ParallelTiffConversion(const QString& file, int threads, Filter filter)
        : m_file(file), m_threads(threads), m_filter(filter) {}

    // Also runs when run() throws, so no worker outlives the members it uses. The flag is set
    // under the mutex, or a worker about to sleep could miss it and the join would never return. A
    // worker in the middle of a page finishes that page first.
    ~ParallelTiffConversion() {
        {
            std::lock_guard lock(m_mutex);
            m_abort = true;
        }
        m_changed.notify_all();
        for (std::thread& t : m_workers)
            t.join();
    }

    // Starts the workers, then takes their results strictly by page number, however they finish.
    // An error is rethrown only when its page's turn comes, so the pages before it are written
    // first and the first failing page decides, as in the serial conversion.
    void run(FaxWriter& out, const std::atomic<bool>* stop) {
        for (int k = 0; k < m_threads; ++k)
            m_workers.emplace_back([this, k] { work(k); });
        for (int number = 0;; ++number) {
            Outcome outcome;
            {
                std::unique_lock lock(m_mutex);
                m_changed.wait(lock, [&] { return m_done.count(number) > 0; });
                outcome = std::move(m_done[number]);
                m_done.erase(number);
            }
            if (outcome.error)
                std::rethrow_exception(outcome.error);
            // The worker responsible for this number found no such page, so the file has ended and
            // all earlier pages are written. Page 0 missing means there was nothing to convert.
            if (!outcome.page) {
                if (number == 0)
                    fail(QStringLiteral("The image has no page"));
                return;
            }
            const CodedPage& p = *outcome.page;
            out.writeCodedPage(p.width, p.height, p.res, number, outcome.total, p.strip);
            {
                std::lock_guard lock(m_mutex);
                // Raised only after the page is in the target, which moves the window forward; the
                // notification below wakes workers waiting for that room.
                m_written = number + 1;
            }
            m_changed.notify_all();
            if (stop && stop->load())
                throw ConversionStopped{};
        }
    }

private:
    // With 4 threads the window is 8 pages: while none is written, pages 0 to 7 may start, and
    // page 8 waits until page 0 is written.
    static constexpr int kAheadPerThread = 2;

    struct Outcome {
        std::optional<CodedPage> page; // none: the file has no such page
        int total = 0;                 // the file's page count
        std::exception_ptr error;
    };

    // Hands over the result of one page. The writer and the workers wait on the same condition
    // variable for different things, so notify_all is needed; waking a single thread could pick a
    // worker that goes back to sleep while the writer is never told.
    void post(int number, Outcome outcome) {
        {
            std::lock_guard lock(m_mutex);
            m_done[number] = std::move(outcome);
        }
        m_changed.notify_all();
    }

    // Pages first, first + n, first + 2n, ... until the file ends, a page
    // fails or the conversion is given up.
    void work(int first) {
        // Declared outside the try block so that the handler can post the error under the page
        // being worked on. A number that is never posted would leave run() waiting for ever.
        int number = first;
        try {
            // Each worker has its own file and reader, because a libtiff handle and the position
            // of a device cannot be shared between threads.
            QFile file(m_file);
            if (!file.open(QIODevice::ReadOnly))
                fail(QStringLiteral("Cannot open file \"%1\". %2")
                         .arg(QDir::toNativeSeparators(m_file), file.errorString()));
            TiffPageSource src(file, m_file);
            PageInfo page;
            // Every worker prepares page 0, even if it converts others, since the fit of all pages
            // depends on that page's size. This reads its tags but decodes no row.
            if (!src.nextPage(page)) {
                post(number, Outcome{});
                return;
            }
            const uint32_t w0 = page.width, h0 = page.height;
            const int total = src.pageCountHint();
            int at = 0; // the page src is on
            // Of 4 threads, worker 1 takes pages 1, 5, 9 and so on. Each page number thus belongs
            // to exactly one worker, and no queue of work is needed.
            for (;; number += m_threads) {
                {
                    std::unique_lock lock(m_mutex);
                    m_changed.wait(lock, [&] {
                        return m_abort || number < m_written + kAheadPerThread * m_threads;
                    });
                    if (m_abort)
                        return;
                }
                bool found = true;
                // Passes over the pages of the other workers and stops one short, so that nextPage
                // can prepare the wanted one. From page 1 to page 5, three pages are skipped and
                // the fourth move prepares page 5. For page 0 neither step runs, as it was
                // prepared above.
                while (found && at < number - 1) {
                    found = src.skipPage();
                    ++at;
                }
                if (found && at < number) {
                    found = src.nextPage(page);
                    ++at;
                }
                if (!found) {
                    post(number, Outcome{std::nullopt, total, {}});
                    return;
                }
                post(number, Outcome{codePage(src, page, w0, h0, m_filter, number, total, m_file),
                                     total,
                                     {}});
            }
        } catch (...) {
            // Catches everything, since an exception leaving a thread would end the process. The
            // total of 0 is not used: run() rethrows before it reads it.
            post(number, Outcome{std::nullopt, 0, std::current_exception()});
        }
    }

    // These three do not change after construction, so the workers read them without the lock.
    const QString m_file;
    const int m_threads;
    const Filter m_filter;
    std::vector<std::thread> m_workers;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::map<int, Outcome> m_done; // pages converted, waiting for the writer (guarded)
    int m_written = 0;             // pages written (guarded)
    bool m_abort = false;          // (guarded)
};

// To be called only from within a catch block: the bare throw raises the exception being handled
// again, and with none it would end the program. This lets several callers share one sorting of
// exception types.
void reportFailure(const char* what) {
    try {
        throw;
    } catch (const std::exception& e) {
        qCInfo(lcImage) << what << "failed:" << e.what();
        WriteErrorReport(e);
    } catch (...) {
        const AppError e(QStringLiteral("Unknown error"));
        WriteErrorReport(e);
    }
}

} // namespace

namespace {
// The shared body of the two file conversions. A null stop means that the conversion cannot be
// interrupted. A requested stop returns false like a failure, but is only logged and writes no
// error report.
bool convertFile(const QString& SourceFile, const QString& TargetFile,
                 const std::atomic<bool>* stop) {
    try {
        QFile in(SourceFile);
        if (!in.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
            fail(QStringLiteral("Cannot open file \"%1\". %2")
                     .arg(QDir::toNativeSeparators(SourceFile), in.errorString()));
        // Declared after the file, so it is destroyed first: a TIFF source keeps using the device
        // until its handle is closed.
        std::unique_ptr<PageSource> src;
        int threads = 1;
        {
            const QByteArray head = in.peek(4);
            if (looksLikeTiff(head)) {
                src = std::make_unique<TiffPageSource>(in, SourceFile);
                // The page count decides between one thread and several. With several, this source
                // has done its part, and the workers open the file by name themselves.
                threads = conversionThreads(src->pageCountHint());
            } else {
                in.close();
                src = std::make_unique<QtPageSource>(SourceFile);
            }
        }
        writeFileAtomically(TargetFile, [&](QIODevice& dev) {
            // The temporary ParallelTiffConversion below ends with its own statement, so its
            // threads are joined before the writer is closed. The close belongs inside the lambda,
            // so that all data has reached dev before the lambda returns.
            FaxWriter writer(dev, TargetFile);
            if (threads > 1)
                ParallelTiffConversion(SourceFile, threads, Filter::Area).run(writer, stop);
            else
                convertPages(*src, writer, Filter::Area, stop);
            writer.close();
        });
        qCDebug(lcImage) << "converted" << SourceFile << "to" << TargetFile;
        return true;
    } catch (const ConversionStopped&) {
        qCDebug(lcImage) << "conversion of" << SourceFile << "stopped";
        return false;
    } catch (...) {
        reportFailure("ConvertFaxFile");
        return false;
    }
}
} // namespace

bool ConvertFaxFile(const QString& SourceFile, const QString& TargetFile) {
    return convertFile(SourceFile, TargetFile, nullptr);
}

// False stands for a stop as well as for a failure. A caller that has to tell them apart can look
// at its own flag.
bool ConvertFaxFileUntilStopped(const QString& SourceFile, const QString& TargetFile,
                                const std::atomic<bool>& stop) {
    return convertFile(SourceFile, TargetFile, &stop);
}

// Converts in memory on the calling thread, with the linear filter and the plain half threshold,
// so a page that is resized can look different from the file conversion of the same image. The
// result is built separately and appended at the end: earlier content of Target stays, and on
// failure Target is unchanged.
bool ConvertFaxStream(const QByteArray& Source, QByteArray& Target) {
    try {
        QBuffer in;
        in.setData(Source);
        in.open(QIODevice::ReadOnly);
        std::unique_ptr<PageSource> src = openSource(in, QStringLiteral("stream"), QString());
        QByteArray result;
        QBuffer out(&result);
        out.open(QIODevice::ReadWrite);
        {
            // The block destroys the writer, and with it the libtiff handle, before the result is
            // used.
            FaxWriter writer(out, QStringLiteral("stream"));
            convertPages(*src, writer, Filter::Triangle);
            writer.close();
        }
        Target.append(result);
        return true;
    } catch (...) {
        reportFailure("ConvertFaxStream");
        return false;
    }
}

// Reads from the current position to the end, and writes nothing to Target until the conversion is
// complete. When the inner call returns false it has already reported the failure, so this one
// does not report it again; a short write is an error of its own.
bool ConvertFaxStream(QIODevice& Source, QIODevice& Target) {
    QByteArray result;
    try {
        const QByteArray bytes = Source.readAll();
        if (!ConvertFaxStream(bytes, result))
            return false;
        if (Target.write(result) != result.size())
            fail(QStringLiteral("Unable to write the fax image to the stream"));
        return true;
    } catch (...) {
        reportFailure("ConvertFaxStream");
        return false;
    }
}

// ---- Page counting and raw page copy -------------------------------------------

namespace {

// A TIFF file opened for reading by libtiff, positioned on its first page.
// Anything that is not a readable TIFF is an error: a missing or empty file,
// a file that is not a TIFF, a damaged header or first directory.
class TiffInput {
public:
    // The checks go from plain to specific, so that a missing, an empty and a foreign file each
    // get their own message before libtiff is involved.
    explicit TiffInput(const QString& path) : m_file(path), m_path(path) {
        if (!m_file.open(QIODevice::ReadOnly))
            fail(QStringLiteral("Cannot open file \"%1\". %2")
                     .arg(nativePath(), m_file.errorString()));
        m_size = m_file.size();
        if (m_size == 0)
            fail(QStringLiteral("The file \"%1\" is empty").arg(nativePath()));
        if (!looksLikeTiff(m_file.peek(4)))
            fail(QStringLiteral("The file \"%1\" is not a TIFF image").arg(nativePath()));
        m_tif = openTiff(m_file, "r", m_diag, path);
        if (!m_tif)
            damaged();
        // Drops anything reported while opening. nextPage takes a non-empty text as damage, so an
        // old message would turn the normal end of the file into an error.
        m_diag.lastError.clear();
    }

    TIFF* get() const { return m_tif.get(); }

    // Moves to the next page; false at the end of the directory chain. A chain
    // that breaks off (an offset outside the file, a loop) is damage.
    bool nextPage() {
        // libtiff returns 0 both at the end of the chain and on a broken directory; the recorded
        // message tells them apart.
        if (TIFFReadDirectory(m_tif.get()))
            return true;
        if (!m_diag.lastError.isEmpty())
            damaged();
        return false;
    }

    // Moves to page index (from 0); false when the file has fewer pages.
    bool seekPage(int index) {
        // Counts from the current page, so the index is right only on a fresh object still
        // standing on its first page. Index 0 moves nothing.
        for (int i = 0; i < index; ++i)
            if (!nextPage())
                return false;
        return true;
    }

    // The current page has a size and every strip or tile of it lies inside
    // the file (a truncated file fails here), without decoding anything.
    void checkPage() {
        TIFF* t = m_tif.get();
        uint32_t width = 0, height = 0;
        TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &width);
        TIFFGetField(t, TIFFTAG_IMAGELENGTH, &height);
        if (width == 0 || height == 0)
            damaged(QStringLiteral("a page has no size"));
        const bool tiled = TIFFIsTiled(t);
        uint64_t* offsets = nullptr;
        uint64_t* counts = nullptr;
        // The arrays belong to libtiff and describe the current directory, so they must not be
        // kept across a move to another page.
        if (!TIFFGetField(t, tiled ? TIFFTAG_TILEOFFSETS : TIFFTAG_STRIPOFFSETS, &offsets) ||
            !TIFFGetField(t, tiled ? TIFFTAG_TILEBYTECOUNTS : TIFFTAG_STRIPBYTECOUNTS, &counts) ||
            !offsets || !counts)
            damaged(QStringLiteral("a page has no image data"));
        const uint32_t n = tiled ? TIFFNumberOfTiles(t) : TIFFNumberOfStrips(t);
        if (n == 0)
            damaged(QStringLiteral("a page has no image data"));
        const auto size = uint64_t(m_size);
        // The offset is tested first, so the subtraction cannot wrap around, as adding offset and
        // count could. In a file of 1000 bytes, a strip at 900 may hold 100 bytes but not 101.
        for (uint32_t i = 0; i < n; ++i)
            if (offsets[i] > size || counts[i] > size - offsets[i])
                damaged(QStringLiteral("the image data ends before the file does"));
    }

    bool bigEndian() const { return TIFFIsBigEndian(m_tif.get()); }
    bool bigTiff() const { return TIFFIsBigTIFF(m_tif.get()); }
    const TiffDiagnostics& diagnostics() const { return m_diag; }

    // A given detail takes precedence over libtiff's message; with neither, the sentence stands
    // alone.
    [[noreturn]] void damaged(const QString& detail = {}) const {
        const QString why = detail.isEmpty() ? m_diag.lastError : detail;
        const QString text = QStringLiteral("The TIFF file \"%1\" is damaged").arg(nativePath());
        fail(why.isEmpty() ? text : text + QStringLiteral(": ") + why);
    }

private:
    QString nativePath() const { return QDir::toNativeSeparators(m_path); }

    // The file and m_diag come before m_tif, so the handle is closed while both still exist.
    QFile m_file;
    QString m_path;
    qint64 m_size = 0;
    TiffDiagnostics m_diag;
    TiffPtr m_tif;
};

// The tags of a page that a single-page copy carries, as libtiff's own
// tiffsplit copies them. Strip and tile offsets and byte counts are not among
// them: libtiff writes those for the copied data. Private tags and the
// pointers to other directories (Exif, GPS, SubIFDs) are not carried; a fax
// image made by the conversion has none.
template <typename T> void copyTag(TIFF* in, TIFF* out, uint32_t tag) {
    // T must be exactly the type libtiff uses for the tag, because the values pass through
    // variable arguments without any check. A tag that the source lacks is not set in the copy.
    T value{};
    if (TIFFGetField(in, tag, &value))
        TIFFSetField(out, tag, value);
}

void copyPageTags(TIFF* in, TIFF* out) {
    // Layout first, then the compression, then the tags its codec defines
    // (libtiff knows a codec's tags only once the compression is set).
    for (const uint32_t tag :
         {TIFFTAG_SUBFILETYPE, TIFFTAG_TILEWIDTH, TIFFTAG_TILELENGTH, TIFFTAG_IMAGEWIDTH,
          TIFFTAG_IMAGELENGTH, TIFFTAG_ROWSPERSTRIP, TIFFTAG_IMAGEDEPTH, TIFFTAG_TILEDEPTH})
        copyTag<uint32_t>(in, out, tag);
    for (const uint32_t tag :
         {TIFFTAG_BITSPERSAMPLE, TIFFTAG_SAMPLESPERPIXEL, TIFFTAG_PLANARCONFIG,
          TIFFTAG_SAMPLEFORMAT, TIFFTAG_COMPRESSION, TIFFTAG_PHOTOMETRIC, TIFFTAG_THRESHHOLDING,
          TIFFTAG_FILLORDER, TIFFTAG_ORIENTATION, TIFFTAG_MINSAMPLEVALUE, TIFFTAG_MAXSAMPLEVALUE,
          TIFFTAG_RESOLUTIONUNIT, TIFFTAG_PREDICTOR, TIFFTAG_CLEANFAXDATA})
        copyTag<uint16_t>(in, out, tag);
    for (const uint32_t tag : {TIFFTAG_GROUP3OPTIONS, TIFFTAG_GROUP4OPTIONS, TIFFTAG_BADFAXLINES,
                               TIFFTAG_CONSECUTIVEBADFAXLINES})
        copyTag<uint32_t>(in, out, tag);
    for (const uint32_t tag :
         {TIFFTAG_XRESOLUTION, TIFFTAG_YRESOLUTION, TIFFTAG_XPOSITION, TIFFTAG_YPOSITION})
        copyTag<float>(in, out, tag);
    // The pointers refer to strings owned by the source's directory, and libtiff makes its own
    // copy when they are set.
    for (const uint32_t tag :
         {TIFFTAG_ARTIST, TIFFTAG_IMAGEDESCRIPTION, TIFFTAG_MAKE, TIFFTAG_MODEL, TIFFTAG_SOFTWARE,
          TIFFTAG_DATETIME, TIFFTAG_HOSTCOMPUTER, TIFFTAG_PAGENAME, TIFFTAG_DOCUMENTNAME})
        copyTag<const char*>(in, out, tag);

    uint16_t first = 0, second = 0;
    if (TIFFGetField(in, TIFFTAG_PAGENUMBER, &first, &second))
        TIFFSetField(out, TIFFTAG_PAGENUMBER, first, second);
    uint16_t extraCount = 0;
    uint16_t* extra = nullptr;
    if (TIFFGetField(in, TIFFTAG_EXTRASAMPLES, &extraCount, &extra))
        TIFFSetField(out, TIFFTAG_EXTRASAMPLES, extraCount, extra);
    uint16_t *red = nullptr, *green = nullptr, *blue = nullptr;
    // libtiff takes the length of the three arrays from the bits per sample, 256 entries for 8
    // bits, so that tag must already be set in the target.
    if (TIFFGetField(in, TIFFTAG_COLORMAP, &red, &green, &blue))
        TIFFSetField(out, TIFFTAG_COLORMAP, red, green, blue);
    uint32_t tableSize = 0;
    void* table = nullptr;
    // JPEG strips may leave their tables to this tag. As the strips are copied undecoded, they
    // could not be read in the target without it.
    if (TIFFGetField(in, TIFFTAG_JPEGTABLES, &tableSize, &table) && tableSize > 0 && table)
        TIFFSetField(out, TIFFTAG_JPEGTABLES, tableSize, table);
}

// Copies the coded strips (or tiles) of the current page as they are.
void copyRawData(TiffInput& in, TIFF* out, const TiffDiagnostics& outDiag, const QString& target) {
    // Copies piece i to piece i, so the layout tags must already be set in the target: they give
    // it the same division into strips or tiles. As nothing is decoded, the pixels stay exact and
    // no codec has to understand them.
    TIFF* t = in.get();
    const bool tiled = TIFFIsTiled(t);
    uint64_t* counts = nullptr;
    TIFFGetField(t, tiled ? TIFFTAG_TILEBYTECOUNTS : TIFFTAG_STRIPBYTECOUNTS, &counts);
    const uint32_t n = tiled ? TIFFNumberOfTiles(t) : TIFFNumberOfStrips(t);
    std::vector<uint8_t> buf;
    for (uint32_t i = 0; i < n; ++i) {
        const auto size = tmsize_t(counts[i]); // checked against the file size by checkPage
        // At least one byte, so that data() points to real storage even for an empty piece.
        buf.resize(std::max<size_t>(1, size_t(size)));
        const tmsize_t got = tiled ? TIFFReadRawTile(t, i, buf.data(), size)
                                   : TIFFReadRawStrip(t, i, buf.data(), size);
        if (got != size)
            in.damaged();
        const tmsize_t put = tiled ? TIFFWriteRawTile(out, i, buf.data(), size)
                                   : TIFFWriteRawStrip(out, i, buf.data(), size);
        if (put != size)
            failTiff(outDiag,
                     QStringLiteral("Unable to write to %1").arg(QDir::toNativeSeparators(target)));
    }
}

} // namespace

// Checks each page before counting it, so a truncated or damaged file throws instead of giving a
// smaller number. The loop tests at its end because opening already stands on the first page.
int CountTiffPages(const QString& FileName) {
    TiffInput in(FileName);
    int pages = 0;
    do {
        in.checkPage();
        ++pages;
    } while (in.nextPage());
    return pages;
}

// Index counts from 0, while the message counts from 1; the wider type keeps the addition from
// overflowing for the largest int. The source page is found and checked before the target is
// touched.
void ExtractTiffPage(const QString& SourceFile, const QString& TargetFile, int Index) {
    TiffInput in(SourceFile);
    if (Index < 0 || !in.seekPage(Index))
        fail(QStringLiteral("The TIFF file \"%1\" has no page %2")
                 .arg(QDir::toNativeSeparators(SourceFile))
                 .arg(qint64(Index) + 1));
    in.checkPage();
    // Same byte order and the same classic or big layout as the source.
    const char* mode =
        in.bigTiff() ? (in.bigEndian() ? "wb8" : "wl8") : (in.bigEndian() ? "wb" : "wl");
    writeFileAtomically(TargetFile, [&](QIODevice& dev) {
        // Raw samples wider than a byte keep the source's byte order, so the new header has to
        // announce the same one: a big-endian BigTIFF is written with "wb8". The diagnostics are
        // declared before the handle, which is therefore closed first.
        TiffDiagnostics diag;
        TiffPtr out = openTiff(dev, mode, diag, TargetFile);
        const QString cannotWrite =
            QStringLiteral("Unable to write to %1").arg(QDir::toNativeSeparators(TargetFile));
        if (!out)
            failTiff(diag, cannotWrite);
        // The tags come first because libtiff has to know the size, layout and compression before
        // it accepts raw strips or tiles; the directory is written last, when their offsets and
        // lengths are known.
        copyPageTags(in.get(), out.get());
        copyRawData(in, out.get(), diag, TargetFile);
        if (!TIFFWriteDirectory(out.get()))
            failTiff(diag, cannotWrite);
    });
}
