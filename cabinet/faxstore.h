#pragma once
// The fax record store: one FaxRecord for every fax job the program tried to
// submit, kept in memory as the table cdsfaxdata and written whole to
// UserFolder "fax/faxdata.xml" after every change (layout: docs/faxdata-xml.md).
// The cabinet window owns the store; it runs on the main thread, and every
// rewrite of the file (a record added, one deleted, one poll's answers) and the
// export are serialised and written on the store's writer thread from a
// snapshot of the table, in the order asked. Reading the file, replacing it
// with an empty table and removing it wait for those writes first.

#include "backgroundwriter.h"
#include "correlation.h"
#include "faxstatus.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringView>
#include <array>
#include <functional>
#include <optional>

struct FaxRecord {
    QString recip;       // text 255: entry, or "<n>-Numbers@Broadcast"
    QDateTime submitted; // local wall-clock time it was stored, to the second
                         // (read back in the system time zone)
    QString subject;     // text 30
    qint32 status = 0;   // FaxStatus code
    QString correlation; // text 100: 32 hexadecimal digits
    QString serverip;    // text 40: server of the exchange; empty without connection
    qint32 cptype = 0;   // cover page choice 0..3
    qint32 driver = 0;   // always 1 in records this program writes
    // Optional columns: files written before them lack them, and such records
    // read with these empty (see kFaxOptionalFields).
    QString pagesHash;       // SHA-256 of the fax image as sent, hexadecimal; empty: unknown
    QDateTime statusLearned; // when the poll stored the final status; invalid: unknown
    // The store's own row number: stable while the record exists, not stored.
    qint64 rowId = 0;
};

enum class FaxFieldType { Text, DateTime, Int32 };
struct FaxFieldDef {
    const char* name;
    FaxFieldType type;
    int size; // bytes in the 8-bit code page for text fields, else 0
};
// The eight fields of cdsfaxdata in their order (the order is part of the format).
inline constexpr std::array<FaxFieldDef, 8> kFaxFields{{
    {"recip", FaxFieldType::Text, 255},
    {"submitted", FaxFieldType::DateTime, 0},
    {"subject", FaxFieldType::Text, 30},
    {"status", FaxFieldType::Int32, 0},
    {"correlation", FaxFieldType::Text, 100},
    {"serverip", FaxFieldType::Text, 40},
    {"cptype", FaxFieldType::Int32, 0},
    {"driver", FaxFieldType::Int32, 0},
}};
// Columns written after the eight and read when present: a file without them
// (an older one) is read as before, and a program that knows only the eight
// ignores them. A value of the wrong kind reads as empty rather than costing
// the record.
inline constexpr std::array<FaxFieldDef, 2> kFaxOptionalFields{{
    {"pageshash", FaxFieldType::Text, 64},
    {"statustime", FaxFieldType::DateTime, 0},
}};
inline constexpr const char* kFaxTableName = "cdsfaxdata";
// Title of the notification that follows a stored record.
inline constexpr const char* kSentNotificationTitle =
    "Your fax has been successfully sent to the Network for faxing:";

// A text value as a text field holds it: in the 8-bit code page (characters it
// lacks become '?'), cut to size bytes without splitting a character; characters
// an XML file cannot carry become '?' too.
QString toFieldText(const QString& value, int size);

// The record file as bytes, and back. readFaxData returns nullopt for anything
// that is not a well-formed table of this layout; a row holding a value its
// field cannot hold (a status that is not a number, a date that is no date) is
// left out and counted. parseFaxData is the strict form: nullopt for such a
// row too.
struct FaxDataContent {
    QList<FaxRecord> records;
    qsizetype skippedRows = 0;
};
QByteArray serializeFaxData(const QList<FaxRecord>& records);
std::optional<FaxDataContent> readFaxData(QByteArrayView bytes);
std::optional<QList<FaxRecord>> parseFaxData(QByteArrayView bytes);

// A damaged record file met by loadFaxData: the copy kept beside it, and
// either how many records could not be read (the others were loaded) or that
// the file could not be read at all (the cabinet starts empty).
struct DamagedRecordFile {
    QString copyPath;
    qsizetype skippedRecords = 0;
    bool unreadable = false;
};

class FaxStore : public QObject {
    Q_OBJECT
public:
    // The record file UserFolder "fax/faxdata.xml".
    static QString defaultPath();

    explicit FaxStore(QString filePath = defaultPath());
    // Waits for a write still being made (at most BackgroundFileWriter::kExitBound).
    ~FaxStore() override;
    FaxStore(const FaxStore&) = delete;
    FaxStore& operator=(const FaxStore&) = delete;

    // A larger record file is not read: it is kept aside as unreadable and the
    // cabinet starts empty (a record takes a few hundred bytes; the file is
    // read whole into memory).
    static constexpr qint64 kMaxFileBytes = qint64(512) * 1024 * 1024;

    const QString& filePath() const { return m_path; }
    bool isOpen() const { return m_open; }
    void close();

    // Opens the table from the file. A missing file is replaced by an empty one;
    // an unreadable one is first renamed aside ("faxdata.damaged-<date>.xml")
    // and logged. A file whose only damage is rows with a bad value is copied
    // aside the same way, its other records are loaded and the file is
    // rewritten without the bad rows. Then loaded. Throws AppError when
    // the new file cannot be read either or no copy of the damaged file could be
    // kept (the table stays closed and the timers off).
    void loadFaxData();
    // What the last loadFaxData did with a damaged file; nullopt when it met none.
    const std::optional<DamagedRecordFile>& damagedFile() const { return m_damaged; }
    // The text that tells the user once about damagedFile (through the
    // message lookup); empty when there is nothing to tell.
    QString damagedFileNotice() const;
    // Replaces the file with an empty table of the eight fields.
    void createFaxData();

    // The outcome of a write made on the writer's worker, run later on this
    // thread: an empty text, or why the file could not be written.
    using Written = std::function<void(const QString& error)>;

    // Appends a record stamped with Clock::now(), hands the file's rewrite to the
    // writer, then tells recordAdded and a notice with messagetext
    // (for every status; an empty text shows nothing). Does nothing while the
    // table is closed. When the write fails the record stays in the table (the
    // next write stores it) and written is told why. A status other than
    // Pending is known at once: statusLearned is the record's time. pagesHash: the sent
    // image's faxDocumentHash (recipienthistory.h), empty when unknown.
    void saveFaxInfo(const QString& recip, const QString& subject, qint32 status,
                     const QString& correlation, const QString& serverip, qint32 cptype,
                     qint32 drivertype, const QString& messagetext, Written written = {},
                     const QString& pagesHash = QString());

    // The record whose correlation equals the text exactly (the first in
    // submission order when several do); nullopt when none or closed.
    std::optional<FaxRecord> findByCorrelation(const QString& correlation) const;
    // Every record by submitted, ascending (ties in the order they were added).
    // A copy: safe to walk while another handler changes the table.
    QList<FaxRecord> inSubmissionOrder() const;
    // Every record whose status is code, in submission order.
    QList<FaxRecord> withStatus(qint32 code) const;
    qsizetype count() const { return m_open ? m_records.size() : 0; }
    // True when the table is open and some record has status code.
    bool hasStatus(qint32 code) const;

    // Sets the statuses of several records (one poll's answers) and writes the
    // file once, on the writer's worker: the window's thread only hands over a
    // snapshot of the table. Records gone meanwhile are skipped. Returns the
    // rowIds that were set, in the order given. A final status (not Pending)
    // that differs from the record's stamps statusLearned with Clock::now().
    // When some were set, written
    // runs later on this thread with the write's outcome: an empty text, or why
    // the file could not be written, in which case every status set here that
    // nothing has changed since is put back first, so nothing unwritten looks
    // stored. When none was set, nothing is written and written does not run.
    struct StatusChange {
        qint64 rowId = 0;
        qint32 status = 0;
    };
    QList<qint64> setStatuses(const QList<StatusChange>& changes, Written written);
    // Waits until the writes handed to the worker are made.
    void finishWrites() const { m_writer.finish(); }
    // Deletes the record found by correlation and hands the file's rewrite to the
    // writer; false when none is found (nothing is written and written does not
    // run). The job's files in temp/ stay. When the write fails the record stays
    // deleted from the table (the next write stores that) and written is told why.
    bool deleteByCorrelation(const QString& correlation, Written written = {});
    // Writes the file at path with what makeBytes makes of every record in
    // submission order (the export), on the writer's worker after the writes
    // asked before; written as for the others. The sorting runs on the worker too.
    void
    exportRecords(const QString& path,
                  std::function<QByteArray(const QList<FaxRecord>& inSubmissionOrder)> makeBytes,
                  Written written);
    // Deletes every record: closes the table, removes the file and runs
    // loadFaxData. The files in temp/ stay. When the file cannot be removed the
    // table keeps its records and AppError is thrown.
    void deleteAll();

signals:
    // loadFaxData opened the table.
    void loaded();
    // saveFaxInfo added a record.
    void recordAdded();
    // saveFaxInfo's notice for the user: kSentNotificationTitle and the
    // record's message text (empty for none).
    void notice(const QString& title, const QString& text);

private:
    // Hands a snapshot of the table to the writer (the table is implicitly
    // shared: no rows are copied here).
    void writeInBackground(Written written);
    QString newDamagedCopyPath() const;
    std::optional<QString> keepDamagedCopy(bool moveAside);

    QString m_path;
    QList<FaxRecord> m_records;                     // in the order they were added
    QObject m_writeContext;                         // where the worker's outcomes are delivered
    BackgroundFileWriter m_writer{&m_writeContext}; // after its context: goes first
    qint64 m_nextRowId = 1;
    bool m_open = false;
    std::optional<DamagedRecordFile> m_damaged;
};
