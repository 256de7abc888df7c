/*
 * Encodes packed one-bit rows into the pages of a TIFF that libtiff writes to a QIODevice. For
 * each page the caller runs beginPage, then writeRow once per row from the top, then endPage;
 * writeCodedPage does the whole sequence for a strip that is already compressed. close comes last,
 * after which the writer has no handle and must not be used.
 */
#pragma once
// The fax TIFF writer: one-bit pages, CCITT Group 3 one-dimensional, one strip
// a page (part of the fax image operations, whose interface is faxconvert.h).

#include "imaging/pagesource.h"
#include "imaging/tiffdevice.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <vector>

class QIODevice;

namespace faximage {

class FaxWriter {
public:
    FaxWriter(QIODevice& dev, const QString& name) : m_name(name) {
        m_tif = openTiff(dev, "w", m_diag, name);
        if (!m_tif)
            failTiff(m_diag, QStringLiteral("Unable to write to %1").arg(name));
    }

    void beginPage(uint32_t w, uint32_t h, const Resolution& res, int pageNumber, int pageCount) {
        TIFF* t = m_tif.get();
        // Rows count from 0 again on each page. A 1728-pixel row takes 216 bytes, zeroed here and
        // so white; the buffer is not cleared between rows.
        m_row = 0;
        m_buf.assign((w + 7) / 8, 0);
        TIFFSetField(t, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
        TIFFSetField(t, TIFFTAG_IMAGEWIDTH, w);
        TIFFSetField(t, TIFFTAG_IMAGELENGTH, h);
        TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 1);
        TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
        // The compression must be set before the Group 3 options, because libtiff knows that tag
        // only once the codec is chosen.
        TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX3);
        // One-dimensional coding, EOL codes byte-aligned, as fax modems send them.
        TIFFSetField(t, TIFFTAG_GROUP3OPTIONS, GROUP3OPT_FILLBITS);
        TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
        TIFFSetField(t, TIFFTAG_FILLORDER, FILLORDER_MSB2LSB);
        TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(t, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
        // One strip holds the whole page, which writeCodedPage relies on when it writes strip 0
        // alone.
        TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, h);
        TIFFSetField(t, TIFFTAG_PAGENUMBER, uint16_t(pageNumber), uint16_t(pageCount));
        if (res.known) {
            TIFFSetField(t, TIFFTAG_XRESOLUTION, double(res.x));
            TIFFSetField(t, TIFFTAG_YRESOLUTION, double(res.y));
            TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, res.unit);
        }
    }

    // The pointer holds until the next beginPage, which may reallocate the buffer.
    uint8_t* rowBuffer() { return m_buf.data(); }

    void writeRow(uint8_t* packed) {
        if (TIFFWriteScanline(m_tif.get(), packed, m_row++, 0) < 0)
            failTiff(m_diag, QStringLiteral("Unable to write to %1").arg(m_name));
    }

    // A page coded already (its one strip, as another FaxWriter wrote it).
    void writeCodedPage(uint32_t w, uint32_t h, const Resolution& res, int pageNumber,
                        int pageCount, const QByteArray& strip) {
        // The raw strip bypasses the encoder, so its size and coding options must match the tags
        // set here.
        beginPage(w, h, res, pageNumber, pageCount);
        if (TIFFWriteRawStrip(m_tif.get(), 0, const_cast<char*>(strip.constData()),
                              tmsize_t(strip.size())) != tmsize_t(strip.size()))
            failTiff(m_diag, QStringLiteral("Unable to write to %1").arg(m_name));
        endPage();
    }

    void endPage() {
        if (!TIFFWriteDirectory(m_tif.get()))
            failTiff(m_diag, QStringLiteral("Unable to write to %1").arg(m_name));
    }

    void close() {
        // Flushed first because closing the handle returns no result; the failure is raised after
        // the reset, so the handle is released either way.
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

} // namespace faximage
