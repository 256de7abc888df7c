#pragma once
// Tray balloons one after another. A notification area shows one balloon at a
// time and a new one replaces the one shown, so balloons posted together would
// leave only the last one seen: each is shown for its own time before the next.
// Free of widgets: the window hands in the function that shows one balloon.

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <deque>
#include <functional>

class BalloonQueue : public QObject {
    Q_OBJECT
public:
    // What a click on a balloon opens.
    enum class Click { Cabinet, Settings };
    struct Balloon {
        QString title;
        QString text;
        int msecs = 0;
        Click click = Click::Cabinet;
    };
    using Show = std::function<void(const Balloon&)>;

    explicit BalloonQueue(Show show, QObject* parent = nullptr);

    // Shows the balloon now when none is showing, else after those posted before.
    void post(Balloon balloon);
    // Balloons posted and not shown yet.
    qsizetype waiting() const { return qsizetype(m_waiting.size()); }
    // The time between two balloons; by default each balloon's own time
    // (tests shorten it).
    void setSpacingMs(int ms) { m_spacingMs = ms; }

private:
    void showNext();

    Show m_show;
    std::deque<Balloon> m_waiting;
    QTimer m_showing; // runs while a balloon is shown
    int m_spacingMs = -1;
};

// The text of one balloon that stands for several finished faxes, from their
// status captions: "3 faxes finished: 2 delivered, 1 busy" (captions in the
// order they first appear, each starting with a small letter).
QString finishedFaxesText(const QStringList& captions);

// A fax one status poll finished: its status caption and its recipient entry.
struct FinishedFax {
    QString caption;
    QString recip;
};
// A balloon's title and text.
struct BalloonText {
    QString title;
    QString text;
    bool operator==(const BalloonText&) const = default;
};
// Up to this many faxes finished in one poll get a balloon each; more get one
// balloon that counts them.
inline constexpr qsizetype kBalloonsOneByOne = 3;
// The balloons for the faxes one poll finished, in the order to show them:
// "Fax <caption> to: " with the recipient for each, oldest first, or one
// "Fax File Cabinet" balloon with finishedFaxesText. None for no fax.
QList<BalloonText> finishedFaxBalloons(const QList<FinishedFax>& finished);
