#pragma once
// The pages of an image, one after another and each row by row, whatever its
// format (part of the fax image operations, whose interface is faxconvert.h).

#include <QString>

#include <tiffio.h>

#include <cstdint>
#include <memory>

class QIODevice;

namespace faximage {

struct Resolution {
    bool known = false;
    float x = 0, y = 0;
    uint16_t unit = RESUNIT_INCH;
};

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
    // Moves past the next page without reading it when the source can (another
    // reader of the same file converts it); false when there is none.
    virtual bool skipPage() {
        PageInfo ignored;
        return nextPage(ignored);
    }
};

// The pages of a TIFF read by libtiff from dev (from its current position).
std::unique_ptr<PageSource> openTiffPages(QIODevice& dev, const QString& name);
// The pages of any other image Qt reads, from a file.
std::unique_ptr<PageSource> openImagePages(const QString& fileName);
// A TIFF or another image, told by its first bytes; a file name, when there is
// one, lets Qt's reader go by the suffix first.
std::unique_ptr<PageSource> openSource(QIODevice& dev, const QString& name,
                                       const QString& fileName);

} // namespace faximage
