#pragma once
// Reading the pages of a fax image (the conversion's output: one bit per pixel)
// back into images, for the page check and the page preview.
//
// Work per page is bounded: a page of more than kMaxFaxPagePixels is read at
// every step-th row and column, so a 100-megapixel page costs about what an A4
// page does (its rows are still decoded, which the fax codec needs anyway).

#include <QImage>
#include <QString>

#include <memory>

// Largest image one page is read into: 1728 x 4096, a fax page of 21 inches at
// fine resolution (A4 and letter fit whole).
inline constexpr qint64 kMaxFaxPagePixels = qint64(1728) * 4096;

struct FaxPage {
    int width = 0, height = 0; // the page's size in pixels, as stored
    // Resolution in dots per inch, from the tags; a page without tags counts as
    // a fine fax page (204 x 196).
    double xdpi = 204, ydpi = 196;
    bool resolutionTagged = false;
    // The image holds every step-th row and column of the page.
    int step = 1;
    // Format_Mono, colour 0 white and 1 black; width / step x height / step.
    QImage image;

    double widthInches() const { return width / xdpi; }
    double heightInches() const { return height / ydpi; }
};

// Opens a TIFF fax image; reads its pages one by one. Not thread-safe: one
// reader per thread.
class FaxPageReader {
public:
    // Throws AppError when the file is not a readable TIFF (as CountTiffPages).
    explicit FaxPageReader(const QString& file);
    ~FaxPageReader();
    FaxPageReader(const FaxPageReader&) = delete;
    FaxPageReader& operator=(const FaxPageReader&) = delete;

    int pageCount() const;
    // Page index (from 0). Throws AppError for a page that is missing, damaged or
    // not one bit per pixel.
    FaxPage read(int index);

private:
    struct Tiff;
    std::unique_ptr<Tiff> m_tiff;
    QString m_file;
    int m_count = 0;
};

// The page as the receiver's paper shows it: rows stretched (or squeezed) by
// the ratio of the two resolutions, so a standard-resolution page (98 rows per
// inch against 204 dots) is not shown at half its height. Width kept.
QImage faxAspectImage(const FaxPage& page);

// A one-bit page as 8-bit gray (black 0, white 255), for smooth scaling: a
// table lookup per byte, several times faster than QImage's conversion.
QImage grayImage(const QImage& oneBit);
