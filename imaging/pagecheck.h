#pragma once
// The pre-flight check of a fax image: what will make a page arrive badly
// (blank, nearly black, print too small for fax, grey areas turned into dots,
// a landscape page shrunk to portrait width, pages of mixed sizes). Findings
// are advice: nothing here stops a send.
//
// Work per page is bounded (faxpagereader.h reads at most kMaxFaxPagePixels of a
// page; the text measure stops after kMaxCheckRuns runs of black), so a
// 1,000-page job or a 100-megapixel page keeps the check to milliseconds per
// page. PageCheckRun runs the check on a thread of its own.

#include "imaging/faxpagereader.h"

#include <QList>
#include <QObject>
#include <QString>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

enum class PageFindingKind { Blank, NearlyBlack, SmallText, DitherNoise, Landscape, MixedSizes };

struct PageFinding {
    int page = 0; // the page's number as the receiver counts it (from 1)
    PageFindingKind kind = PageFindingKind::Blank;
    QString text; // one short line: what is wrong and what to do
};

// What the check measured on one page.
struct PageMeasures {
    double blackShare = 0;     // black pixels over all pixels
    double textHeightMm = 0;   // median height of character-like shapes; 0: no text found
    double textHeightRows = 0; // the same in the page's own rows
    double noisyShare = 0;     // share of the page in tiles that look like dither
    double widthInches = 0, heightInches = 0;
};

// Thresholds; docs/imaging.md gives the reasons.
namespace pagecheck {
// Below this share of black the page holds nothing but specks: one line of
// 12 pt text across the page is about 0.1 %, a few specks of dust 0.005 %.
inline constexpr double kBlankShare = 0.0002;
// Above half black the page is mostly background: long runs that are slow to
// send, and often the scan of a dark original.
inline constexpr double kNearlyBlackShare = 0.5;
// Character shapes whose median height is below this (in millimetres, or in
// the page's rows) lose their counters and merge at fax resolution.
inline constexpr double kMinTextHeightMm = 1.2;
inline constexpr double kMinTextRows = 7;
// At least this many character-like shapes make a page of text.
inline constexpr int kMinCharacters = 40;
// A tile (32 x 32 pixels) is dither when this share of its pixels have all
// four neighbours of the other colour; text has almost none such.
inline constexpr double kNoisyTileIsolated = 0.08;
// Dither over this share of the page is a "large region".
inline constexpr double kNoisyPageShare = 0.02;
// Landscape: wider than tall by more than this factor.
inline constexpr double kLandscapeRatio = 1.05;
// Pages whose sides differ by more than this share are of another size.
inline constexpr double kSizeTolerance = 0.05;
// The text measure gives up on pages with more runs of black than this (a
// page of noise), keeping the work and memory per page bounded.
inline constexpr int kMaxCheckRuns = 400000;
} // namespace pagecheck

PageMeasures measurePage(const FaxPage& page);
// The findings of one page (page: its number as the receiver counts it).
std::vector<PageFinding> pageFindings(int page, const PageMeasures& m);
// The finding of the whole job about mixed page sizes, if any. sizes[i] is the
// (width, height) in inches of the page numbered firstNumber + i.
std::vector<PageFinding> mixedSizeFindings(const std::vector<std::pair<double, double>>& sizes,
                                           int firstNumber);

// Checks every page of a fax image in order. firstNumber is the number the
// receiver sees on the image's first page (2 when a cover page goes first).
// onPage, when given, is called after each page with its index (from 0) and
// findings. Stops early when stop is set. Throws AppError when the file is
// not a readable fax image.
std::vector<PageFinding>
checkFaxImage(const QString& file, int firstNumber, const std::atomic<bool>* stop = nullptr,
              const std::function<void(int index, const std::vector<PageFinding>&)>& onPage = {});

// The check of one fax image on a thread of its own; results come back as
// queued signals on this object's thread. Destroying it stops the check and
// waits for the thread (at most one page's work).
class PageCheckRun : public QObject {
    Q_OBJECT
public:
    PageCheckRun(QString file, int firstNumber, QObject* parent = nullptr);
    ~PageCheckRun() override;
    void start();
    bool isStarted() const { return m_thread.joinable(); }
    bool isFinished() const { return m_finished; }
    const QList<PageFinding>& findings() const { return m_findings; }

signals:
    // A page's findings (index from 0 in the image), possibly none.
    void pageChecked(int index, const QList<PageFinding>& findings);
    // The check is over; error is empty unless the file could not be read.
    void finished(const QList<PageFinding>& all, const QString& error);

private:
    QString m_file;
    int m_firstNumber;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
    bool m_finished = false;
    QList<PageFinding> m_findings;
};
