/*
 * Opens a fax TIFF through libtiff and turns its pages into one-bit images, thinned out when a
 * page is too large, with helpers that prepare such an image for display. The constructor counts
 * the pages, opens a QFile and hands it to libtiff through the callbacks below; read then moves to
 * a page's directory, checks its tags and decodes it row by row. libtiff's errors land in the
 * lastError string of the shared Tiff struct, from which the thrown messages take their reason.
 * faxAspectImage and grayImage need no reader and work on the result alone.
 */
#include "imaging/faxpagereader.h"

#include "errors.h"
#include "imaging/faxconvert.h"

#include <QDir>
#include <QFile>

#include <tiffio.h>

#include <array>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

[[noreturn]] void fail(const QString& message) {
    throw AppError(message, "EFaxImageError");
}

// libtiff's messages for this handle, instead of stderr.
int keepError(TIFF*, void* user, const char* module, const char* fmt, va_list ap) {
    // A message longer than 511 characters is cut; vsnprintf still ends it with a zero.
    char text[512];
    std::vsnprintf(text, sizeof text, fmt, ap);
    auto* last = static_cast<QString*>(user);
    *last = QString::fromLocal8Bit(text);
    if (module && *module)
        *last = QString::fromLocal8Bit(module) + QStringLiteral(": ") + *last;
    // A nonzero result tells libtiff the message is dealt with, so its global handler does not
    // print it as well.
    return 1;
}

int dropWarning(TIFF*, void*, const char*, const char*, va_list) {
    return 1;
}

// libtiff reads through a QFile, so a path in any language opens on every
// platform (libtiff's own TIFFOpen takes 8-bit names on Windows).
tmsize_t fileRead(thandle_t h, void* buf, tmsize_t size) {
    return tmsize_t(static_cast<QFile*>(h)->read(static_cast<char*>(buf), qint64(size)));
}
tmsize_t fileWrite(thandle_t, void*, tmsize_t) {
    return 0; // read only
}
toff_t fileSeek(thandle_t h, toff_t off, int whence) {
    auto* file = static_cast<QFile*>(h);
    // libtiff's offset type is unsigned, so a step backwards arrives as a huge number that the
    // cast to qint64 makes negative again: SEEK_END with -8 in a 100-byte file gives 92.
    const qint64 base = whence == SEEK_CUR ? file->pos() : whence == SEEK_END ? file->size() : 0;
    const qint64 target = base + qint64(off);
    // Positions past the end are refused here because QFile itself may accept them; the end itself
    // is a valid position.
    if (target < 0 || target > file->size() || !file->seek(target))
        return toff_t(-1);
    return toff_t(target);
}
int fileClose(thandle_t) {
    // The QFile belongs to FaxPageReader::Tiff, which closes it when it is destroyed, so libtiff
    // has nothing to close.
    return 0;
}
toff_t fileSize(thandle_t h) {
    return toff_t(static_cast<QFile*>(h)->size());
}
int fileMap(thandle_t, void**, toff_t*) {
    // Zero means the file cannot be mapped, and libtiff falls back to fileRead and fileSeek.
    return 0;
}
void fileUnmap(thandle_t, void*, toff_t) {}

// The smallest step that brings w x h within kMaxFaxPagePixels.
int stepFor(qint64 w, qint64 h) {
    // For 10000 x 10000 pixels, step 3 still gives 3333 x 3333, about 11.1 million, and step 4
    // gives 2500 x 2500, which fits. A page of exactly the limit keeps step 1.
    int step = 1;
    while ((w / step) * (h / step) > kMaxFaxPagePixels)
        ++step;
    return step;
}

} // namespace

struct FaxPageReader::Tiff {
    QFile file;
    TIFF* handle = nullptr;
    QString lastError;
    // The handle is closed in the destructor's body, before the members go, because libtiff may
    // still use the file and lastError while it closes.
    ~Tiff() {
        if (handle)
            TIFFClose(handle);
    }
};

FaxPageReader::FaxPageReader(const QString& file) : m_tiff(std::make_unique<Tiff>()), m_file(file) {
    // The one check of a TIFF's structure: a damaged chain, a truncated page
    // or anything that is not a TIFF is refused here, with its reason.
    m_count = CountTiffPages(file);
    TIFFOpenOptions* opts = TIFFOpenOptionsAlloc();
    // libtiff refuses any single allocation above 64 MiB, so a damaged size tag ends in an error
    // instead of a huge buffer.
    TIFFOpenOptionsSetMaxSingleMemAlloc(opts, tmsize_t(64) * 1024 * 1024);
    TIFFOpenOptionsSetErrorHandlerExtR(opts, keepError, &m_tiff->lastError);
    TIFFOpenOptionsSetWarningHandlerExtR(opts, dropWarning, nullptr);
    m_tiff->file.setFileName(file);
    if (m_tiff->file.open(QIODevice::ReadOnly))
        m_tiff->handle =
            TIFFClientOpenExt(QFile::encodeName(file).constData(), "r", &m_tiff->file, fileRead,
                              fileWrite, fileSeek, fileClose, fileSize, fileMap, fileUnmap, opts);
    else
        m_tiff->lastError = m_tiff->file.errorString();
    // libtiff has copied the options by the time the open call returns, so they can go whether or
    // not it succeeded.
    TIFFOpenOptionsFree(opts);
    if (!m_tiff->handle)
        fail(QStringLiteral("Cannot read the fax image \"%1\": %2")
                 .arg(QDir::toNativeSeparators(file), m_tiff->lastError));
}

// Defined here because the unique_ptr needs the complete Tiff type to delete it, and the header
// only declares that type.
FaxPageReader::~FaxPageReader() = default;

int FaxPageReader::pageCount() const {
    return m_count;
}

FaxPage FaxPageReader::read(int index) {
    TIFF* t = m_tiff->handle;
    const QString where =
        QStringLiteral("page %1 of \"%2\"").arg(index + 1).arg(QDir::toNativeSeparators(m_file));
    // The next page is one step along the chain; any other is found from the start.
    const bool next = index > 0 && int(TIFFCurrentDirectory(t)) == index - 1;
    // The range is tested first, so a negative index never reaches the cast to libtiff's unsigned
    // directory number.
    if (index < 0 || index >= m_count ||
        !(next ? TIFFReadDirectory(t) : TIFFSetDirectory(t, tdir_t(index))))
        fail(QStringLiteral("Cannot read %1: %2").arg(where, m_tiff->lastError));
    // These starting values stand where a tag is missing and libtiff has no default: a page
    // without a size keeps 0 and is refused below, one without a photometric tag is taken as 0 for
    // white.
    uint32_t w = 0, h = 0;
    uint16_t bits = 1, samples = 1, photometric = PHOTOMETRIC_MINISWHITE;
    TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(t, TIFFTAG_IMAGELENGTH, &h);
    TIFFGetFieldDefaulted(t, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(t, TIFFTAG_PHOTOMETRIC, &photometric);
    if (w == 0 || h == 0 || bits != 1 || samples != 1 || TIFFIsTiled(t))
        fail(QStringLiteral("Cannot read %1: not a one-bit fax page").arg(where));

    FaxPage page;
    page.width = int(w);
    page.height = int(h);
    float xr = 0, yr = 0;
    uint16_t unit = RESUNIT_INCH;
    if (TIFFGetField(t, TIFFTAG_XRESOLUTION, &xr) && TIFFGetField(t, TIFFTAG_YRESOLUTION, &yr) &&
        std::isfinite(xr) && std::isfinite(yr) && xr > 0 && yr > 0) {
        TIFFGetFieldDefaulted(t, TIFFTAG_RESOLUTIONUNIT, &unit);
        // 80 dots per centimetre become 203.2 per inch. With RESUNIT_NONE the numbers give only a
        // ratio, so the page keeps the default resolution and stays untagged.
        const double perInch = unit == RESUNIT_CENTIMETER ? 2.54 : 1.0;
        if (unit != RESUNIT_NONE) {
            page.xdpi = xr * perInch;
            page.ydpi = yr * perInch;
            page.resolutionTagged = true;
        }
    }
    page.step = stepFor(w, h);
    const int step = page.step;
    const int ow = std::max(1, int(w) / step), oh = std::max(1, int(h) / step);
    page.image = QImage(ow, oh, QImage::Format_Mono);
    if (page.image.isNull())
        fail(QStringLiteral("Not enough memory to read %1").arg(where));
    // The drawing below and grayImage rely on this order, 1 being black. The white fill matters
    // when step is above 1, as that branch only sets black bits.
    page.image.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)});
    page.image.fill(0);

    std::vector<uint8_t> row(size_t(TIFFScanlineSize(t)));
    if (row.size() < (w + 7) / 8)
        fail(QStringLiteral("Cannot read %1: %2").arg(where, m_tiff->lastError));
    // MinIsWhite samples are 1 for black, as the image's colour table has it.
    const uint8_t invert = photometric == PHOTOMETRIC_MINISBLACK ? 0xFF : 0x00;
    for (uint32_t y = 0; y < h; ++y) {
        if (TIFFReadScanline(t, row.data(), y, 0) < 0)
            fail(QStringLiteral("Cannot read %1: %2").arg(where, m_tiff->lastError));
        // The division for oh rounds down, so a sampled row can be left over: 10 rows at step 4
        // give oh 2, and row 8 would be a third line outside the image.
        if (y % uint32_t(step) != 0 || int(y / uint32_t(step)) >= oh)
            continue;
        uchar* out = page.image.scanLine(int(y / uint32_t(step)));
        if (step == 1) {
            for (size_t i = 0; i < (w + 7) / 8; ++i)
                out[i] = uchar(row[i] ^ invert);
            // With w = 1730 two pixels fall in the last byte, and 0xFF00 >> 2 cut to a byte is
            // 0xC0, which keeps just these two. Inverted zero padding would otherwise show as
            // black.
            if (w % 8) // padding bits stay white
                out[w / 8] &= uchar(0xFF00 >> (w % 8));
            continue;
        }
        for (int x = 0; x < ow; ++x) {
            // Column 5 at step 4 comes from pixel 20, which is bit 3 of byte 2, and sets bit 0x04
            // of output byte 0.
            const uint32_t sx = uint32_t(x) * uint32_t(step);
            if (((row[sx / 8] ^ invert) >> (7 - sx % 8)) & 1)
                out[x / 8] |= uchar(0x80 >> (x % 8));
        }
    }
    return page;
}

QImage faxAspectImage(const FaxPage& page) {
    const double stretch = page.xdpi / page.ydpi;
    if (std::abs(stretch - 1.0) < 0.02)
        return page.image;
    // A page of 1078 rows at 204 x 98 becomes 2244 rows high. The fast transformation repeats or
    // drops rows without blending them into gray.
    const int h = std::max(1, int(std::lround(page.image.height() * stretch)));
    return page.image.scaled(page.image.width(), h, Qt::IgnoreAspectRatio, Qt::FastTransformation);
}

QImage grayImage(const QImage& oneBit) {
    if (oneBit.format() != QImage::Format_Mono)
        return oneBit.convertToFormat(QImage::Format_Grayscale8);
    // Colour 1 of the page's table is black unless the table says otherwise.
    const bool oneIsBlack = oneBit.colorCount() < 2 || qGray(oneBit.color(1)) < 128;
    // Built once, at the first call. Byte 0xA0 maps to 0, 255, 0 and then five times 255.
    static const auto table = [] {
        std::array<std::array<uchar, 8>, 256> t{};
        for (int b = 0; b < 256; ++b)
            for (int i = 0; i < 8; ++i)
                t[size_t(b)][size_t(i)] = (b >> (7 - i)) & 1 ? 0 : 255;
        return t;
    }();
    const int w = oneBit.width(), h = oneBit.height();
    QImage gray(w, h, QImage::Format_Grayscale8);
    if (gray.isNull())
        return gray;
    const int fullBytes = w / 8;
    for (int y = 0; y < h; ++y) {
        const uchar* in = oneBit.constScanLine(y);
        uchar* out = gray.scanLine(y);
        for (int i = 0; i < fullBytes; ++i)
            std::memcpy(out + 8 * i, table[oneIsBlack ? in[i] : uchar(~in[i])].data(), 8);
        // The last w % 8 pixels go one at a time, since another 8-byte copy would run past the
        // row's width; at 1730 pixels that is columns 1728 and 1729.
        for (int x = fullBytes * 8; x < w; ++x) {
            const bool bit = (in[x >> 3] >> (7 - (x & 7))) & 1;
            out[x] = bit == oneIsBlack ? 0 : 255;
        }
    }
    return gray;
}
