/*
 * Measures each page of a fax image and turns measures beyond set limits into translated findings
 * for the user. checkFaxImage reads the pages in order; measurePage unpacks one into a byte per
 * pixel, lets findDither mark the dithered tiles and then measures the characters outside them,
 * and pageFindings compares the results with the limits. When the pages are done,
 * mixedSizeFindings compares their sizes. PageCheckRun does all this on a thread of its own and
 * passes results back as queued calls, so its findings list changes only in the thread the object
 * lives in.
 */
#include "imaging/pagecheck.h"

#include "errortext.h"
#include "inilang.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace {

using namespace pagecheck;

// Counted in pixels of the image as read, so at step 4 a tile covers 128 x 128 pixels of the page.
constexpr int kTile = 32;

// A stretch of black in row y, with x0 and x1 both included. parent is an index into the same
// vector and leads towards the run that stands for the whole shape; a root is its own parent.
struct Run {
    int x0, x1, y;
    int parent;
};

// Each step also points the run at its grandparent, which keeps later searches short: in the chain
// 3, 2, 1, 0 a search from 3 visits 1 and then 0, and leaves 3 pointing at 1.
int findRoot(std::vector<Run>& runs, int i) {
    while (runs[size_t(i)].parent != i) {
        runs[size_t(i)].parent = runs[size_t(runs[size_t(i)].parent)].parent;
        i = runs[size_t(i)].parent;
    }
    return i;
}

// The lower index becomes the root, so a parent never has a higher index than its run and findRoot
// cannot go in a circle.
void unite(std::vector<Run>& runs, int a, int b) {
    a = findRoot(runs, a);
    b = findRoot(runs, b);
    if (a != b)
        runs[size_t(std::max(a, b))].parent = std::min(a, b);
}

// Tiles of kTile x kTile pixels over a page, row by row.
struct Tiles {
    int across = 0, down = 0;
    std::vector<uint8_t> dither; // 1 where the tile looks like dither
    // On a page 1728 pixels wide, 54 tiles across, pixel (40, 70) lies in tile 2 * 54 + 1 = 109.
    size_t at(int x, int y) const { return size_t(y / kTile) * size_t(across) + size_t(x / kTile); }
};

// Median height (in pixels of the image) of the shapes that look like
// characters, found as 8-connected components over runs of black outside the
// dither tiles; 0 when the page holds too few of them or too many runs to
// measure.
double medianCharacterHeight(const std::vector<uint8_t>& px, int w, int h, const Tiles& tiles,
                             double xdpi, double ydpi) {
    std::vector<Run> runs;
    size_t prevBegin = 0, prevEnd = 0;
    for (int y = 0; y < h; ++y) {
        const uint8_t* row = px.data() + size_t(y) * size_t(w);
        const size_t begin = runs.size();
        const uint8_t* dither = tiles.dither.data() + tiles.at(0, y);
        // A dither tile counts as white, so a run ends at its edge and the scattered dots inside
        // do not become shapes.
        const auto ink = [&](int x) { return row[x] && !dither[x / kTile]; };
        for (int x = 0; x < w;) {
            if (!ink(x)) {
                ++x;
                continue;
            }
            const int x0 = x;
            while (x < w && ink(x))
                ++x;
            runs.push_back({x0, x - 1, y, int(runs.size())});
            // Giving up bounds memory and time on a very busy page; 0 tells the caller that no
            // height was measured.
            if (runs.size() > size_t(kMaxCheckRuns))
                return 0;
        }
        const size_t end = runs.size();
        // Runs of this row touch runs of the previous row when their spans,
        // widened by one pixel (diagonal neighbours), overlap.
        size_t i = prevBegin, j = begin;
        // Both lists are sorted by column, so one walk finds all contacts. The run that ends first
        // can go: the other row's next run starts at least two pixels after the current one ends,
        // too far to touch it. Runs 10 to 12 and 13 to 15 touch, as 12 + 1 reaches 13.
        while (i < prevEnd && j < end) {
            const Run& p = runs[i];
            const Run& c = runs[j];
            if (p.x1 + 1 >= c.x0 && p.x0 <= c.x1 + 1)
                unite(runs, int(i), int(j));
            if (p.x1 < c.x1)
                ++i;
            else
                ++j;
        }
        // A row without ink leaves this range empty, so nothing connects across it.
        prevBegin = begin;
        prevEnd = end;
    }

    // The limits start inverted, so the first run merged in sets all four. Only the boxes at root
    // indexes get filled.
    struct Box {
        int x0 = INT32_MAX, x1 = -1, y0 = INT32_MAX, y1 = -1;
    };
    std::vector<Box> boxes(runs.size());
    for (size_t i = 0; i < runs.size(); ++i) {
        Box& b = boxes[size_t(findRoot(runs, int(i)))];
        const Run& r = runs[i];
        b.x0 = std::min(b.x0, r.x0);
        b.x1 = std::max(b.x1, r.x1);
        b.y0 = std::min(b.y0, r.y);
        b.y1 = std::max(b.y1, r.y);
    }
    std::vector<double> heights;
    for (size_t i = 0; i < runs.size(); ++i) {
        // A shape is counted once, at its root.
        if (runs[i].parent != int(i))
            continue;
        const Box& b = boxes[i];
        const int bh = b.y1 - b.y0 + 1, bw = b.x1 - b.x0 + 1;
        const double hMm = bh / ydpi * 25.4, wMm = bw / xdpi * 25.4;
        // Characters: at least two rows, between 0.3 mm (a dot of an i) and
        // 12 mm (a headline), at most six times as wide as tall (letters that
        // touch); rules, frames and pictures are left out.
        if (bh >= 2 && hMm >= 0.3 && hMm <= 12 && wMm <= 6 * hMm)
            heights.push_back(bh);
    }
    // A median of a few shapes could come from specks or a logo, so it is not taken as the text
    // height.
    if (heights.size() < size_t(kMinCharacters))
        return 0;
    // With 40 heights this picks index 20, the upper of the two middle ones; nth_element puts it
    // in place without a full sort.
    auto mid = heights.begin() + std::ptrdiff_t(heights.size() / 2);
    std::nth_element(heights.begin(), mid, heights.end());
    return *mid;
}

// Marks the tiles that look like dither: many pixels whose four neighbours all
// have the other colour (a checkerboard or scattered dots); returns the share
// of the page they cover.
double findDither(const std::vector<uint8_t>& px, int w, int h, Tiles& tiles) {
    const int tilesX = (w + kTile - 1) / kTile, tilesY = (h + kTile - 1) / kTile;
    tiles.across = tilesX;
    tiles.down = tilesY;
    // The marks are cleared before the early return, because medianCharacterHeight looks them up
    // even on a page too small to test.
    tiles.dither.assign(size_t(tilesX) * size_t(tilesY), 0);
    if (w < 3 || h < 3)
        return 0;
    std::vector<int> isolated(tiles.dither.size(), 0);
    std::vector<int> black(isolated.size(), 0);
    for (int y = 1; y + 1 < h; ++y) {
        const uint8_t* up = px.data() + size_t(y - 1) * size_t(w);
        const uint8_t* row = up + w;
        const uint8_t* down = row + w;
        const size_t tileRow = size_t(y / kTile) * size_t(tilesX);
        for (int x = 1; x + 1 < w; ++x) {
            const uint8_t v = row[x];
            const size_t tile = tileRow + size_t(x / kTile);
            black[tile] += v;
            if (row[x - 1] != v && row[x + 1] != v && up[x] != v && down[x] != v)
                ++isolated[tile];
        }
    }
    qint64 noisy = 0;
    for (int ty = 0; ty < tilesY; ++ty) {
        for (int tx = 0; tx < tilesX; ++tx) {
            // Interior pixels of this tile (the page's border pixels are not measured).
            const int x0 = std::max(1, tx * kTile), x1 = std::min(w - 1, (tx + 1) * kTile);
            const int y0 = std::max(1, ty * kTile), y1 = std::min(h - 1, (ty + 1) * kTile);
            const qint64 n = qint64(x1 - x0) * (y1 - y0);
            // The last tile may hold border pixels alone: at a width of 1729, tile 54 would span
            // 1728 to 1728, which is empty, and the division below needs n above 0.
            if (n <= 0)
                continue;
            const size_t tile = size_t(ty) * size_t(tilesX) + size_t(tx);
            const double share = double(black[tile]) / double(n);
            // Tiles that are almost all white or all black are left out, so a few specks do not
            // count as dither. In a checkerboard every interior pixel is isolated and the share is
            // 1.
            if (share >= 0.05 && share <= 0.95 &&
                double(isolated[tile]) / double(n) >= kNoisyTileIsolated) {
                tiles.dither[tile] = 1;
                noisy += n;
            }
        }
    }
    return double(noisy) / (double(w) * h);
}

QString inches(double w, double h) {
    return TranslatedMessage(Msg::PageSizeInches).arg(w, 0, 'f', 1).arg(h, 0, 'f', 1);
}

} // namespace

PageMeasures measurePage(const FaxPage& page) {
    PageMeasures m;
    m.widthInches = page.widthInches();
    m.heightInches = page.heightInches();
    const QImage& img = page.image;
    const int w = img.width(), h = img.height();
    // An empty image yields the paper size alone; the shares below would divide by zero.
    if (w <= 0 || h <= 0)
        return m;
    // One byte per pixel (1 = black): at most kMaxFaxPagePixels bytes.
    std::vector<uint8_t> px(size_t(w) * size_t(h));
    qint64 blackCount = 0;
    for (int y = 0; y < h; ++y) {
        const uchar* in = img.constScanLine(y);
        uint8_t* out = px.data() + size_t(y) * size_t(w);
        for (int x = 0; x < w; ++x) {
            out[x] = (in[x >> 3] >> (7 - (x & 7))) & 1;
            blackCount += out[x];
        }
    }
    m.blackShare = double(blackCount) / (double(w) * h);
    // One image row stands for step page rows, so the image's resolution is lower: 204 x 196 at
    // step 2 is 102 x 98. Ten image rows are then 2.6 mm and 20 rows of the page, which is why the
    // row count below is multiplied back.
    const double xdpi = page.xdpi / page.step, ydpi = page.ydpi / page.step;
    Tiles tiles;
    // Must run before the character measurement, which reads the tiles it fills.
    m.noisyShare = findDither(px, w, h, tiles);
    const double height = medianCharacterHeight(px, w, h, tiles, xdpi, ydpi);
    m.textHeightMm = height / ydpi * 25.4;
    m.textHeightRows = height * page.step;
    return m;
}

std::vector<PageFinding> pageFindings(int page, const PageMeasures& m) {
    std::vector<PageFinding> out;
    const auto add = [&](PageFindingKind kind, const MessageKey& text) {
        out.push_back({page, kind, TranslatedMessage(text).arg(page)});
    };
    if (m.blackShare < kBlankShare)
        add(PageFindingKind::Blank, Msg::PageBlank);
    if (m.blackShare > kNearlyBlackShare)
        add(PageFindingKind::NearlyBlack, Msg::PageNearlyBlack);
    // Zero means not measured and gives no finding. Either limit is enough, since the same text
    // loses rows at a coarse resolution: 2.5 mm is 19 rows at 196 per inch but fewer than 10 at
    // 98.
    if (m.textHeightMm > 0 &&
        (m.textHeightMm < kMinTextHeightMm || m.textHeightRows < kMinTextRows))
        add(PageFindingKind::SmallText, Msg::PageSmallText);
    if (m.noisyShare >= kNoisyPageShare)
        add(PageFindingKind::DitherNoise, Msg::PageDitherNoise);
    if (m.widthInches > m.heightInches * kLandscapeRatio)
        add(PageFindingKind::Landscape, Msg::PageLandscape);
    return out;
}

std::vector<PageFinding> mixedSizeFindings(const std::vector<std::pair<double, double>>& sizes,
                                           int firstNumber) {
    if (sizes.size() < 2)
        return {};
    // Sides compared shortest with shortest: a landscape page of the same
    // paper is not another size (the landscape finding covers it).
    const auto sides = [](std::pair<double, double> s) {
        return std::pair{std::min(s.first, s.second), std::max(s.first, s.second)};
    };
    // The first page is the reference and the tolerance is a fraction of its sides. Sizes 8.5 x 11
    // and 11 x 8.5 both become 8.5 and 11, so they match.
    const auto [a0, b0] = sides(sizes[0]);
    std::vector<int> other;
    for (size_t i = 1; i < sizes.size(); ++i) {
        const auto [a, b] = sides(sizes[i]);
        if (std::abs(a - a0) > a0 * kSizeTolerance || std::abs(b - b0) > b0 * kSizeTolerance)
            other.push_back(firstNumber + int(i));
    }
    if (other.empty())
        return {};
    // Turns the page number back into an index: with firstNumber 3, page 5 is sizes[2].
    const size_t first = size_t(other[0] - firstNumber);
    // One sentence per count of pages, so that a translation can say each whole.
    const QString otherSize = inches(sizes[first].first, sizes[first].second);
    const QString firstSize = inches(sizes[0].first, sizes[0].second);
    QString text;
    // The longest text names two pages and counts the rest: for pages 2, 3, 5 and 7 it gets 2, 3
    // and the number 2. The sizes quoted are those of the first differing page and of the first
    // page.
    if (other.size() == 1)
        text =
            TranslatedMessage(Msg::PageSizeDiffers)
                .arg(QString::number(other[0]), QString::number(firstNumber), otherSize, firstSize);
    else if (other.size() == 2)
        text = TranslatedMessage(Msg::PagesSizeDiffer)
                   .arg(QString::number(other[0]), QString::number(other[1]),
                        QString::number(firstNumber), otherSize, firstSize);
    else
        text = TranslatedMessage(Msg::ManyPagesSizeDiffer)
                   .arg(QString::number(other[0]), QString::number(other[1]),
                        QString::number(other.size() - 2), QString::number(firstNumber), otherSize,
                        firstSize);
    // However many pages differ, there is one finding, filed under the first of them.
    return {{other[0], PageFindingKind::MixedSizes, text}};
}

std::vector<PageFinding>
checkFaxImage(const QString& file, int firstNumber, const std::atomic<bool>* stop,
              const std::function<void(int index, const std::vector<PageFinding>&)>& onPage) {
    FaxPageReader reader(file);
    std::vector<PageFinding> all;
    std::vector<std::pair<double, double>> sizes;
    for (int i = 0; i < reader.pageCount(); ++i) {
        // Checked between pages, so a stop waits for the page in progress and the findings so far
        // are still returned.
        if (stop && stop->load())
            break;
        const FaxPage page = reader.read(i);
        const PageMeasures m = measurePage(page);
        const std::vector<PageFinding> found = pageFindings(firstNumber + i, m);
        all.insert(all.end(), found.begin(), found.end());
        sizes.emplace_back(m.widthInches, m.heightInches);
        if (onPage)
            onPage(i, found);
    }
    // Needs the sizes of all pages read, so this finding is in the returned list but is never
    // passed to onPage.
    const std::vector<PageFinding> mixed = mixedSizeFindings(sizes, firstNumber);
    all.insert(all.end(), mixed.begin(), mixed.end());
    return all;
}

PageCheckRun::PageCheckRun(QString file, int firstNumber, QObject* parent)
    : QObject(parent), m_file(std::move(file)), m_firstNumber(firstNumber) {}

// The worker uses this object's members, so it must end before they are destroyed; destroying a
// joinable std::thread would also terminate the program. Queued calls not yet run are dropped by
// Qt along with the object.
PageCheckRun::~PageCheckRun() {
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
}

void PageCheckRun::start() {
    // A finished thread stays joinable until it is joined, which happens in the destructor, so a
    // second start does nothing even when the check is over.
    if (m_thread.joinable())
        return;
    m_thread = std::thread([this] {
        QList<PageFinding> all;
        QString error;
        try {
            const std::vector<PageFinding> found =
                checkFaxImage(m_file, m_firstNumber, &m_stop,
                              [this](int index, const std::vector<PageFinding>& page) {
                                  // Copied because the vector lives in checkFaxImage's loop and is
                                  // gone by the time the queued call runs.
                                  const QList<PageFinding> copy(page.begin(), page.end());
                                  QMetaObject::invokeMethod(
                                      this,
                                      [this, index, copy] {
                                          m_findings += copy;
                                          emit pageChecked(index, copy);
                                      },
                                      Qt::QueuedConnection);
                              });
            all = QList<PageFinding>(found.begin(), found.end());
        } catch (const std::exception& e) {
            // An exception leaving the thread function would end the program, so its text travels
            // with the finished signal instead.
            error = errorText(e);
        }
        // Calls queued from one thread to the same object run in order, so finished comes after
        // the last pageChecked.
        QMetaObject::invokeMethod(
            this,
            [this, all, error] {
                // Replaces the list gathered page by page with the complete one, which also has
                // the mixed-sizes finding; after an error it is empty.
                m_findings = all;
                m_finished = true;
                emit finished(all, error);
            },
            Qt::QueuedConnection);
    });
}
