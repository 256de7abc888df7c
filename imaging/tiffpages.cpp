// Page counting and page extraction of TIFF files, without decoding a pixel.
#include "imaging/tiffpages.h"
#include "atomicfile.h"
#include "imaging/tiffdevice.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <vector>

using namespace faximage;

namespace {

// A TIFF file opened for reading by libtiff, positioned on its first page.
// Anything that is not a readable TIFF is an error: a missing or empty file,
// a file that is not a TIFF, a damaged header or first directory.
class TiffInput {
public:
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
        m_diag.lastError.clear();
    }

    TIFF* get() const { return m_tif.get(); }

    // Moves to the next page; false at the end of the directory chain. A chain
    // that breaks off (an offset outside the file, a loop) is damage.
    bool nextPage() {
        if (TIFFReadDirectory(m_tif.get()))
            return true;
        if (!m_diag.lastError.isEmpty())
            damaged();
        return false;
    }

    // Moves to page index (from 0); false when the file has fewer pages.
    bool seekPage(int index) {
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
        if (!TIFFGetField(t, tiled ? TIFFTAG_TILEOFFSETS : TIFFTAG_STRIPOFFSETS, &offsets) ||
            !TIFFGetField(t, tiled ? TIFFTAG_TILEBYTECOUNTS : TIFFTAG_STRIPBYTECOUNTS, &counts) ||
            !offsets || !counts)
            damaged(QStringLiteral("a page has no image data"));
        const uint32_t n = tiled ? TIFFNumberOfTiles(t) : TIFFNumberOfStrips(t);
        if (n == 0)
            damaged(QStringLiteral("a page has no image data"));
        const auto size = uint64_t(m_size);
        for (uint32_t i = 0; i < n; ++i)
            if (offsets[i] > size || counts[i] > size - offsets[i])
                damaged(QStringLiteral("the image data ends before the file does"));
    }

    bool bigEndian() const { return TIFFIsBigEndian(m_tif.get()); }
    bool bigTiff() const { return TIFFIsBigTIFF(m_tif.get()); }
    const TiffDiagnostics& diagnostics() const { return m_diag; }

    [[noreturn]] void damaged(const QString& detail = {}) const {
        const QString why = detail.isEmpty() ? m_diag.lastError : detail;
        const QString text = QStringLiteral("The TIFF file \"%1\" is damaged").arg(nativePath());
        fail(why.isEmpty() ? text : text + QStringLiteral(": ") + why);
    }

private:
    QString nativePath() const { return QDir::toNativeSeparators(m_path); }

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
    if (TIFFGetField(in, TIFFTAG_COLORMAP, &red, &green, &blue))
        TIFFSetField(out, TIFFTAG_COLORMAP, red, green, blue);
    uint32_t tableSize = 0;
    void* table = nullptr;
    if (TIFFGetField(in, TIFFTAG_JPEGTABLES, &tableSize, &table) && tableSize > 0 && table)
        TIFFSetField(out, TIFFTAG_JPEGTABLES, tableSize, table);
}

// Copies the coded strips (or tiles) of the current page as they are.
void copyRawData(TiffInput& in, TIFF* out, const TiffDiagnostics& outDiag, const QString& target) {
    TIFF* t = in.get();
    const bool tiled = TIFFIsTiled(t);
    uint64_t* counts = nullptr;
    TIFFGetField(t, tiled ? TIFFTAG_TILEBYTECOUNTS : TIFFTAG_STRIPBYTECOUNTS, &counts);
    const uint32_t n = tiled ? TIFFNumberOfTiles(t) : TIFFNumberOfStrips(t);
    std::vector<uint8_t> buf;
    for (uint32_t i = 0; i < n; ++i) {
        const auto size = tmsize_t(counts[i]); // checked against the file size by checkPage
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

int CountTiffPages(const QString& FileName) {
    TiffInput in(FileName);
    int pages = 0;
    do {
        in.checkPage();
        ++pages;
    } while (in.nextPage());
    return pages;
}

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
        TiffDiagnostics diag;
        TiffPtr out = openTiff(dev, mode, diag, TargetFile);
        const QString cannotWrite =
            QStringLiteral("Unable to write to %1").arg(QDir::toNativeSeparators(TargetFile));
        if (!out)
            failTiff(diag, cannotWrite);
        copyPageTags(in.get(), out.get());
        copyRawData(in, out.get(), diag, TargetFile);
        if (!TIFFWriteDirectory(out.get()))
            failTiff(diag, cannotWrite);
    });
}
