#pragma once
// Print jobs taken in from the printer driver, and the list that holds them
// until the cabinet's pick-up opens their Send Fax dialogs. No widgets: the
// cabinet window mirrors the list into its hidden list box.
//
// The intake of one info file runs in the order the driver hand-off expects:
// new correlation, image name, the job appended in state Printing, the TIFF
// path read from [TIFF] File0, the conversion, the driver's files deleted, the
// job marked Generated. The conversion runs on a worker thread (one job after
// the other, in order of arrival) so a long document never freezes the window;
// the job waits in Printing meanwhile, and the pick-up takes only a Generated
// head, so the order of the dialogs is the order of arrival.
//
// What the intake deletes: the info file and the TIFF only when the info file
// names a TIFF ([TIFF] File0 not empty), the info file is this user's own and
// the TIFF lies in the same folder (as the print spool's jobs do); the TIFF
// only when it was converted; never a file of another user. Otherwise both
// are kept and the reason logged. A file that cannot be deleted is logged and
// the job goes on.

#include <QObject>
#include <QString>
#include <QThreadPool>

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>

// The state of a print job.
enum class TState : std::uint8_t { Printing = 0, Generated = 1, Queued = 2, Sent = 3 };

// "Printing", "Generated", "Queued" or "Sent".
QString stateDisplayName(TState state);

// One print job taken in from the driver.
class TPrintJob {
public:
    QString DocName;  // the info file path as handed over
    QString FileName; // the same text
    TState State = TState::Printing;
    // The global atom registered when the job's dialogs open; 0 before, and 0
    // when the atom table refused the text.
    std::uint16_t JobAtom = 0;
    // Made at this job's own intake, so every job's dialog gets its own even
    // when further jobs arrived before it opened.
    QString Correlation;
    QString APFImageName; // UserFolder "temp/" + Correlation + ".TIF"

    // DocName + "(" + display name of State + ")".
    QString JobString() const;
    // The text registered in the global atom table: DocName, ESC, FileName.
    QString AtomText() const;
};

class PrintJobList : public QObject {
    Q_OBJECT
public:
    // Converts the driver's TIFF into the fax image; false on failure (the
    // converter writes the error report itself).
    using Converter = std::function<bool(const QString& source, const QString& target)>;

    explicit PrintJobList(QObject* parent = nullptr);
    // Sets the stop flag and waits for the conversion that runs, if any (a
    // converter that looks at the flag ends within a page); conversions not
    // yet started are dropped.
    ~PrintJobList() override;

    // Set when the list is destroyed: a converter may look at it between pages.
    const std::atomic<bool>& stopFlag() const { return m_stopping; }

    // Must be set before the first job arrives.
    void setConverter(Converter convert);

    // Takes one info file in: the job is appended in state Printing at once
    // and becomes Generated when its conversion has ended (see jobChanged).
    // Returns the new job.
    const TPrintJob& ReceivedBIFile(const QString& fileName);

    // The pick-up at one tick: drops the Sent jobs at the head (deleting their
    // atoms), then, when the head is Generated, registers its atom, marks it
    // Sent and returns a copy of it. Nothing when the list is empty or the head
    // is still Printing.
    std::optional<TPrintJob> takeHeadForDialog();

    qsizetype count() const { return static_cast<qsizetype>(m_jobs.size()); }
    bool isEmpty() const { return m_jobs.empty(); }
    const TPrintJob& at(qsizetype index) const { return m_jobs.at(static_cast<size_t>(index)).job; }
    // True while a conversion runs or waits for the worker.
    bool converting() const { return m_converting > 0; }

signals:
    void jobAdded(qsizetype index);
    void jobChanged(qsizetype index); // its state, and so its JobString, changed
    void jobRemoved(qsizetype index);
    // A conversion failed. `keptDocument` is the driver's TIFF, kept for the
    // user (empty when the info file named none).
    void conversionFailed(const QString& infoFile, const QString& keptDocument);

private:
    struct Entry {
        quint64 id = 0;
        TPrintJob job;
    };
    // Runs on the worker thread.
    static bool convertDocument(const Converter& convert, const QString& tiff,
                                const QString& image);
    // Back on the list's thread: steps 7 and 8 of the job `id`.
    void finishIntake(quint64 id, const QString& tiff, bool converted);
    qsizetype indexOf(quint64 id) const;

    Converter m_convert;
    std::deque<Entry> m_jobs;
    quint64 m_nextId = 1;
    int m_converting = 0;
    std::atomic<bool> m_stopping{false};
    QThreadPool m_worker; // one thread: conversions in order of arrival
};
