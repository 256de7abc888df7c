/*
 * Keeps the fax records in memory and mirrors them in one XML table file. loadFaxData has to open
 * the store before records can be read or changed; it sets a damaged file aside and creates an
 * empty table where there is none. Adding a record, changing statuses and deleting one record edit
 * m_records first and then hand the whole list to m_writer, so callers see the change at once and
 * hear about the file through the Written callback. Loading, creating and deleting the file first
 * finish pending writes, so no older table overwrites the new state.
 */
#include "faxstore.h"

#include "ansicodec.h"
#include "atomicfile.h"
#include "clock.h"
#include "errors.h"
#include "filebytes.h"
#include "inilang.h"
#include "logging.h"
#include "roots.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QTimeZone>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>
#include <algorithm>

namespace {

// Whole seconds and no time zone, 19 characters in all. parseLocalDateTime has its fast path for
// exactly this form, so the two change together.
constexpr QLatin1StringView kDateFormat{"yyyy-MM-dd'T'HH:mm:ss"};

// These names are written as DataType and compared again on reading. Changing the name of a type a
// required column uses would make existing files unreadable as a whole.
const char* typeName(FaxFieldType type) {
    switch (type) {
    case FaxFieldType::Text:
        return "AnsiString";
    case FaxFieldType::DateTime:
        return "DateTime";
    case FaxFieldType::Int32:
        return "Int32";
    }
    return "";
}

// XML 1.0 has no form for the other control characters, not even an escaped one. A single one in a
// field would spoil the whole file and not just its row.
bool isXmlChar(char16_t c) {
    return c >= 0x20 ? (c != 0xFFFE && c != 0xFFFF) : (c == u'\t' || c == u'\n' || c == u'\r');
}

// Plain ASCII that fits: the common case, which needs no conversion.
bool isShortPlainAscii(const QString& value, int size) {
    if (value.size() > size)
        return false;
    for (const QChar c : value) {
        const char16_t u = c.unicode();
        if (u >= 0x80 || !isXmlChar(u))
            return false;
    }
    return true;
}

// Submission order: by submitted ascending, a record without a date first,
// ties in the order the records were added.
QList<qsizetype> submissionOrder(const QList<FaxRecord>& records) {
    // Positions are sorted instead of records, which leaves the list itself untouched. Records at
    // 10:00, without a date and at 9:00 give the order 1, 2, 0.
    QList<qsizetype> order(records.size());
    for (qsizetype i = 0; i < order.size(); ++i)
        order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](qsizetype a, qsizetype b) {
        const QDateTime& da = records[a].submitted;
        const QDateTime& db = records[b].submitted;
        // When just one of the two has a date, the one without goes first. When neither has, the
        // line below answers false both ways, which the stable sort takes as a tie.
        if (da.isValid() != db.isValid())
            return !da.isValid();
        return da.isValid() && da < db;
    });
    return order;
}

QList<FaxRecord> inSubmissionOrderOf(const QList<FaxRecord>& records) {
    QList<FaxRecord> result;
    result.reserve(records.size());
    for (const qsizetype i : submissionOrder(records))
        result.append(records[i]);
    return result;
}

// The numbers are column positions: 0 to 7 follow kFaxFields, 8 and 9 the optional fields.
// setFieldValue, the serializer and saveFaxInfo rely on the same numbers, so reordering the field
// tables means changing them all.
QString fieldValue(const FaxRecord& r, qsizetype field) {
    switch (field) {
    case 0:
        return r.recip;
    case 1:
        return r.submitted.isValid() ? r.submitted.toString(kDateFormat) : QString();
    case 2:
        return r.subject;
    case 3:
        return QString::number(r.status);
    case 4:
        return r.correlation;
    case 5:
        return r.serverip;
    case 6:
        return QString::number(r.cptype);
    case 7:
        return QString::number(r.driver);
    case 8:
        return r.pagesHash;
    case 9:
        return r.statusLearned.isValid() ? r.statusLearned.toString(kDateFormat) : QString();
    }
    return {};
}

constexpr qsizetype kColumnCount =
    qsizetype(kFaxFields.size()) + qsizetype(kFaxOptionalFields.size());

// The eight fields, then the optional ones.
const FaxFieldDef& columnDef(qsizetype column) {
    const auto required = qsizetype(kFaxFields.size());
    return column < required ? kFaxFields[size_t(column)]
                             : kFaxOptionalFields[size_t(column - required)];
}

// The column of that name; -1 for a name this store does not know.
qsizetype columnIndex(QStringView name) {
    for (qsizetype c = 0; c < kColumnCount; ++c) {
        if (name == QLatin1StringView(columnDef(c).name))
            return c;
    }
    return -1;
}

// Reads "yyyy-MM-ddTHH:mm:ss" (the form this store writes) as local wall-clock
// time. The time zone is the system's, taken through QTimeZone: converting with
// the C library instead costs a time-zone file check for every record, which
// dominated loading a large cabinet. Other ISO forms go the general way.
QDateTime parseLocalDateTime(QStringView value) {
    auto digits = [&](qsizetype at, qsizetype n, int& out) {
        out = 0;
        for (qsizetype i = at; i < at + n; ++i) {
            const char16_t c = value[i].unicode();
            if (c < u'0' || c > u'9')
                return false;
            out = out * 10 + (c - u'0');
        }
        return true;
    };
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, sec = 0;
    // The length test stands first because the fixed positions after it need all 19 characters.
    // Digits add up from the left, so "27" gives 2 and then 2 * 10 + 7. Text of this form with an
    // impossible part, such as month 13, ends as an invalid time and is not tried the general way.
    if (value.size() == 19 && value[4] == u'-' && value[7] == u'-' && value[10] == u'T' &&
        value[13] == u':' && value[16] == u':' && digits(0, 4, y) && digits(5, 2, mo) &&
        digits(8, 2, d) && digits(11, 2, h) && digits(14, 2, mi) && digits(17, 2, sec)) {
        const QDate date(y, mo, d);
        const QTime time(h, mi, sec);
        if (!date.isValid() || !time.isValid())
            return {};
        static const QTimeZone zone = QTimeZone::systemTimeZone();
        return zone.isValid() ? QDateTime(date, time, zone) : QDateTime(date, time);
    }
    return QDateTime::fromString(value.toString(), Qt::ISODate);
}

// Stores one attribute value into its field; false for a value the field's
// type cannot hold.
bool setFieldValue(FaxRecord& r, qsizetype field, QStringView value) {
    // The optional fields are handled first because kFaxFields, used below, ends at 7. Neither of
    // them can make a row bad.
    if (field == 8) {
        r.pagesHash = toFieldText(value.toString(), columnDef(field).size);
        return true;
    }
    if (field == 9) {
        r.statusLearned = value.isEmpty() ? QDateTime() : parseLocalDateTime(value);
        return true; // an unreadable time is unknown, the record stays
    }
    const FaxFieldDef& def = kFaxFields[size_t(field)];
    if (def.type == FaxFieldType::Text) {
        const QString text = toFieldText(value.toString(), def.size);
        switch (field) {
        case 0:
            r.recip = text;
            break;
        case 2:
            r.subject = text;
            break;
        case 4:
            r.correlation = text;
            break;
        case 5:
            r.serverip = text;
            break;
        }
        return true;
    }
    if (def.type == FaxFieldType::DateTime) {
        // An empty date is a proper record without a date; only text that cannot be read as one is
        // refused.
        if (value.isEmpty()) {
            r.submitted = QDateTime();
            return true;
        }
        r.submitted = parseLocalDateTime(value);
        return r.submitted.isValid();
    }
    bool ok = false;
    // Empty text fails here as well, so a row with an empty status or cptype is bad.
    const qint32 number = value.toInt(&ok);
    if (!ok)
        return false;
    (field == 3 ? r.status : field == 6 ? r.cptype : r.driver) = number;
    return true;
}

} // namespace

// Brings a text to what a field can hold. The way through the 8-bit code page is taken both when a
// record is saved and when it is loaded, so memory and file follow the same limits. Characters XML
// cannot carry are replaced one for one, so the text does not grow again after the cut.
QString toFieldText(const QString& value, int size) {
    if (isShortPlainAscii(value, size))
        return value;
    QString text = fromAnsi(toAnsiCut(value, size));
    for (QChar& c : text) {
        if (!isXmlChar(c.unicode()))
            c = u'?';
    }
    return text;
}

QByteArray serializeFaxData(const QList<FaxRecord>& records) {
    QByteArray bytes;
    bytes.reserve(1024 + records.size() * 280);
    QXmlStreamWriter xml(&bytes);
    // No indentation: whitespace between elements is a token of its own for the
    // reader and doubled the time to load a large cabinet. One row a line keeps
    // the file readable.
    const QString newline = QStringLiteral("\n");
    xml.writeStartDocument();
    xml.writeCharacters(newline);
    xml.writeStartElement(QStringLiteral("FDBS"));
    xml.writeAttribute(QStringLiteral("Version"), QStringLiteral("1"));
    xml.writeStartElement(QStringLiteral("Manager"));
    xml.writeStartElement(QStringLiteral("TableList"));
    xml.writeStartElement(QStringLiteral("Table"));
    xml.writeAttribute(QStringLiteral("Name"), QLatin1StringView(kFaxTableName));
    xml.writeStartElement(QStringLiteral("ColumnList"));
    // The optional columns are declared even when no row has a value for them, because readFaxData
    // takes only attributes whose column it has seen declared.
    for (qsizetype c = 0; c < kColumnCount; ++c) {
        const FaxFieldDef& def = columnDef(c);
        xml.writeCharacters(newline);
        xml.writeEmptyElement(QStringLiteral("Column"));
        xml.writeAttribute(QStringLiteral("Name"), QLatin1StringView(def.name));
        xml.writeAttribute(QStringLiteral("DataType"), QLatin1StringView(typeName(def.type)));
        if (def.type == FaxFieldType::Text)
            xml.writeAttribute(QStringLiteral("Size"), QString::number(def.size));
    }
    xml.writeCharacters(newline);
    xml.writeEndElement(); // ColumnList
    xml.writeCharacters(newline);
    xml.writeStartElement(QStringLiteral("RowList"));
    qsizetype rowNumber = 0;
    for (const FaxRecord& r : records) {
        xml.writeCharacters(newline);
        xml.writeStartElement(QStringLiteral("Row"));
        // The RowID is just the position in this file, counted from 0. It is not the rowId of the
        // records in memory, which is not saved.
        xml.writeAttribute(QStringLiteral("RowID"), QString::number(rowNumber++));
        xml.writeEmptyElement(QStringLiteral("Original"));
        for (qsizetype f = 0; f < kColumnCount; ++f) {
            if (f == 1 && !r.submitted.isValid())
                continue; // a record without a date: the attribute is left out
            if (f >= qsizetype(kFaxFields.size())) {
                const QString value = fieldValue(r, f);
                if (!value.isEmpty()) // an optional value that is unknown is left out
                    xml.writeAttribute(QLatin1StringView(columnDef(f).name), value);
                continue;
            }
            xml.writeAttribute(QLatin1StringView(kFaxFields[size_t(f)].name), fieldValue(r, f));
        }
        xml.writeEndElement(); // Row
    }
    xml.writeCharacters(newline);
    xml.writeEndElement(); // RowList
    xml.writeEndElement(); // Table
    xml.writeEndElement(); // TableList
    xml.writeEndElement(); // Manager
    xml.writeEndElement(); // FDBS
    xml.writeEndDocument();
    bytes.append('\n');
    return bytes;
}

// The strict form: a single bad row refuses the whole list. loadFaxData uses readFaxData instead,
// which keeps the good rows and counts the others.
std::optional<QList<FaxRecord>> parseFaxData(QByteArrayView bytes) {
    std::optional<FaxDataContent> content = readFaxData(bytes);
    if (!content || content->skippedRows > 0)
        return std::nullopt;
    return std::move(content->records);
}

// Goes through the tokens once, with flags for the part it is in. No result means the file as a
// whole is not a usable record table; a bad value inside one row only raises skippedRows.
std::optional<FaxDataContent> readFaxData(QByteArrayView bytes) {
    // The reader works on the caller's bytes without copying them, so they must stay in place
    // until this returns. The records do not depend on them afterwards, since setFieldValue makes
    // strings of its own.
    QXmlStreamReader xml(QByteArray::fromRawData(bytes.data(), bytes.size()));
    if (!xml.readNextStartElement() || xml.name() != QLatin1StringView("FDBS"))
        return std::nullopt;

    FaxDataContent content;
    bool inTable = false;
    bool foundTable = false;
    bool inColumns = false;
    bool inRows = false;
    std::array<bool, size_t(kColumnCount)> columnSeen{};
    bool columnsOk = false;

    while (!xml.atEnd()) {
        const QXmlStreamReader::TokenType token = xml.readNext();
        if (token == QXmlStreamReader::EndElement) {
            const QStringView name = xml.name();
            if (name == QLatin1StringView("Table")) {
                inTable = false;
            } else if (name == QLatin1StringView("ColumnList") && inTable) {
                inColumns = false;
                // Only the required columns count here, so a file without the optional ones still
                // loads.
                columnsOk = std::all_of(columnSeen.begin(), columnSeen.begin() + kFaxFields.size(),
                                        [](bool seen) { return seen; });
            } else if (name == QLatin1StringView("RowList")) {
                inRows = false;
            }
            continue;
        }
        if (token != QXmlStreamReader::StartElement)
            continue;
        const QStringView name = xml.name();
        const QXmlStreamAttributes attrs = xml.attributes();
        if (name == QLatin1StringView("Table")) {
            // Tables of other names ahead of the record table are passed over. Once it has been
            // found, any further Table element refuses the file, whatever its name.
            if (foundTable)
                return std::nullopt; // a second table of the same name
            inTable = attrs.value(QLatin1StringView("Name")) == QLatin1StringView(kFaxTableName);
            foundTable = inTable;
        } else if (!inTable) {
            continue;
        } else if (name == QLatin1StringView("ColumnList")) {
            inColumns = true;
        } else if (name == QLatin1StringView("Column") && inColumns) {
            const qsizetype c = columnIndex(attrs.value(QLatin1StringView("Name")));
            if (c < 0)
                continue;
            const bool typeOk = attrs.value(QLatin1StringView("DataType")) ==
                                QLatin1StringView(typeName(columnDef(c).type));
            if (!typeOk && c < qsizetype(kFaxFields.size()))
                return std::nullopt;
            columnSeen[size_t(c)] = typeOk; // an optional column of another kind is ignored
        } else if (name == QLatin1StringView("RowList")) {
            if (!columnsOk)
                return std::nullopt; // rows before a complete column list
            inRows = true;
        } else if (name == QLatin1StringView("Original") && inRows) {
            FaxRecord record;
            // One bad value spoils the row: later values are no longer stored, and the row is
            // counted instead of kept. A missing attribute is not bad; its field keeps the value a
            // new record has.
            bool valuesOk = true;
            for (const QXmlStreamAttribute& attr : attrs) {
                const qsizetype c = columnIndex(attr.name());
                if (c >= 0 && columnSeen[size_t(c)])
                    valuesOk = valuesOk && setFieldValue(record, c, attr.value());
            }
            if (valuesOk)
                content.records.append(std::move(record));
            else
                ++content.skippedRows;
        }
    }
    // A parse error also ends the loop, so a file cut off halfway arrives here with some records
    // already collected. It is refused, or it would pass for a shorter table.
    if (xml.hasError() || !foundTable || !columnsOk)
        return std::nullopt;
    return content;
}

QString FaxStore::defaultPath() {
    return UserFolder() + QStringLiteral("fax/faxdata.xml");
}

FaxStore::FaxStore(QString filePath) : m_path(std::move(filePath)) {}

FaxStore::~FaxStore() = default; // the writer waits for its writes

// Afterwards the queries answer as for an empty store, and saveFaxInfo and setStatuses return
// without calling their callback.
void FaxStore::close() {
    m_open = false;
    m_records.clear();
}

// The snapshot shares its data with m_records until one of them changes, so taking it is cheap and
// later edits do not reach the bytes of this write. The whole table is written each time, not just
// the change.
void FaxStore::writeInBackground(Written written) {
    m_writer.write(
        m_path, [snapshot = m_records] { return serializeFaxData(snapshot); }, std::move(written));
}

void FaxStore::createFaxData() {
    // A write still pending could otherwise land on top of the empty table.
    m_writer.finish();
    writeFileAtomically(m_path, serializeFaxData({}));
}

QString FaxStore::newDamagedCopyPath() const {
    const QFileInfo info(m_path);
    const QString stem = info.completeBaseName() + QStringLiteral(".damaged-") +
                         Clock::now().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    const QString dir = info.absolutePath() + u'/';
    QString candidate = dir + stem + QStringLiteral(".xml");
    // For faxdata.xml the name is the stem, ".damaged-" and the time; if taken, -2, -3 and so on
    // up to -999 are tried. Should all exist, the last one is returned anyway. Qt's rename and
    // copy do not overwrite a file, so keepDamagedCopy then reports that no copy was kept.
    for (int n = 2; QFileInfo::exists(candidate) && n < 1000; ++n)
        candidate = dir + stem + u'-' + QString::number(n) + QStringLiteral(".xml");
    return candidate;
}

std::optional<QString> FaxStore::keepDamagedCopy(bool moveAside) {
    const QString copy = newDamagedCopyPath();
    // A move that fails falls back to a copy, which leaves the damaged file in its place for the
    // next write to replace. Without moveAside the file stays in place from the start.
    if ((moveAside && QFile::rename(m_path, copy)) || QFile::copy(m_path, copy)) {
        qCWarning(lcStore) << "record file damaged; kept as" << copy;
        return copy;
    }
    qCCritical(lcStore) << "record file damaged and no copy could be kept:" << m_path;
    return std::nullopt;
}

void FaxStore::loadFaxData() {
    // The store is closed first and m_open is set only near the end, so a load that throws leaves
    // it closed and empty, not half filled.
    close();
    m_writer.finish(); // the file as last asked
    m_damaged.reset();
    auto readRecords = [this]() -> std::optional<FaxDataContent> {
        const FileBytes file = readFileBytes(m_path, kMaxFileBytes);
        if (!file.ok()) {
            // A missing file is the normal case of a first start and gets neither a warning nor a
            // damage notice.
            if (file.error != FileBytes::Error::NotFound)
                qCWarning(lcStore).noquote() << file.reason;
            return std::nullopt;
        }
        return readFaxData(file.bytes);
    };
    auto noCopy = [this] {
        return AppError(
            TranslatedMessage(Msg::UnableToKeepCopy).arg(QDir::toNativeSeparators(m_path)));
    };
    std::optional<FaxDataContent> content = readRecords();
    if (!content) {
        // Unreadable as a whole: moved aside, and an empty table takes its place.
        if (QFileInfo::exists(m_path)) {
            const std::optional<QString> copy = keepDamagedCopy(true);
            if (!copy)
                throw noCopy();
            m_damaged = DamagedRecordFile{*copy, 0, true};
        }
        createFaxData();
        // The new table is read back instead of taken for granted, so a file that cannot be used
        // shows up now and not at the next start.
        content = readRecords();
        if (!content) {
            throw AppError(
                TranslatedMessage(Msg::UnableToRead).arg(QDir::toNativeSeparators(m_path)));
        }
    } else if (content->skippedRows > 0) {
        // Only some rows hold a value their field cannot: those are left out,
        // the whole file is kept as it was, and the file then holds the rest,
        // so the next start does not meet the same damage again.
        const std::optional<QString> copy = keepDamagedCopy(false);
        if (!copy)
            throw noCopy();
        m_damaged = DamagedRecordFile{*copy, content->skippedRows, false};
        qCWarning(lcStore) << content->skippedRows << "records with a bad value left out";
    }
    m_records = std::move(content->records);
    for (FaxRecord& r : m_records) {
        // The numbers go on from earlier loads and do not start over. A setStatuses callback still
        // holding an id from before a reload then finds no record instead of a wrong one.
        r.rowId = m_nextRowId++;
        if (!isValidCorrelation(r.correlation))
            qCWarning(lcStore) << "record with an invalid correlation; its files are not used";
    }
    m_open = true;
    // Needed only when rows were skipped, as createFaxData has already replaced an unreadable
    // file. A failure is just logged: the good records are loaded and the copy is kept.
    if (m_damaged && !m_damaged->unreadable) {
        writeInBackground([](const QString& error) {
            if (!error.isEmpty())
                qCWarning(lcStore) << "record file not rewritten without the bad rows:" << error;
        });
    }
    qCDebug(lcStore) << "loaded" << m_records.size() << "records from" << m_path;
    emit loaded();
}

QString FaxStore::damagedFileNotice() const {
    if (!m_damaged)
        return {};
    const QString copy = QDir::toNativeSeparators(m_damaged->copyPath);
    if (m_damaged->unreadable)
        return TranslatedMessage(Msg::RecordFileUnreadable).replace(QStringLiteral("%1"), copy);
    // The path goes in last, so a "%2" or "%1" that happens to be part of it is not replaced in
    // turn.
    return TranslatedMessage(Msg::RecordsSkipped)
        .replace(QStringLiteral("%1"), QString::number(m_damaged->skippedRecords))
        .replace(QStringLiteral("%2"), copy);
}

void FaxStore::saveFaxInfo(const QString& recip, const QString& subject, qint32 status,
                           const QString& correlation, const QString& serverip, qint32 cptype,
                           qint32 drivertype, const QString& messagetext, Written written,
                           const QString& pagesHash) {
    if (!m_open)
        return;
    FaxRecord r;
    r.recip = toFieldText(recip, kFaxFields[0].size);
    QDateTime now = Clock::now();
    // The file keeps whole seconds, so 14:07:09.512 is cut to 14:07:09 here. Otherwise a record's
    // time, and with it its place in the order, could differ after a reload.
    now.setTime(QTime(now.time().hour(), now.time().minute(), now.time().second()));
    r.submitted = now;
    r.subject = toFieldText(subject, kFaxFields[2].size);
    r.status = status;
    r.correlation = toFieldText(correlation, kFaxFields[4].size);
    r.serverip = toFieldText(serverip, kFaxFields[5].size);
    r.cptype = cptype;
    r.driver = drivertype;
    r.pagesHash = toFieldText(pagesHash, kFaxOptionalFields[0].size);
    // An outcome the send itself ends with (no connection, refused login, a
    // broadcast) is known from the start; a pending fax learns its own later.
    if (status != FaxStatus::Pending)
        r.statusLearned = now;
    r.rowId = m_nextRowId++;
    m_records.append(r);
    qCDebug(lcStore) << "record added, status" << status;
    // The record stays in memory even when its write fails; the callback is the one to hear of it.
    // The message text goes out with the notice and is not stored.
    writeInBackground(std::move(written));
    emit recordAdded();
    emit notice(QString::fromLatin1(kSentNotificationTitle), messagetext);
}

std::optional<FaxRecord> FaxStore::findByCorrelation(const QString& correlation) const {
    if (!m_open)
        return std::nullopt;
    // Of several records with the same correlation, the first in submission order is taken, an
    // undated one before the dated. deleteByCorrelation builds on this choice.
    for (const qsizetype i : submissionOrder(m_records)) {
        if (m_records[i].correlation == correlation)
            return m_records[i];
    }
    return std::nullopt;
}

QList<FaxRecord> FaxStore::inSubmissionOrder() const {
    return m_open ? inSubmissionOrderOf(m_records) : QList<FaxRecord>();
}

QList<FaxRecord> FaxStore::withStatus(qint32 code) const {
    QList<FaxRecord> result;
    for (const FaxRecord& r : inSubmissionOrder()) {
        if (r.status == code)
            result.append(r);
    }
    return result;
}

bool FaxStore::hasStatus(qint32 code) const {
    return m_open && std::any_of(m_records.cbegin(), m_records.cend(),
                                 [code](const FaxRecord& r) { return r.status == code; });
}

// Changes any number of statuses with a single write and takes them back in memory if that write
// fails. Unknown ids are skipped, and the result lists the ids that were set. When it is empty
// nothing is written and the callback is not called.
QList<qint64> FaxStore::setStatuses(const QList<StatusChange>& changes, Written written) {
    QList<qint64> done;
    if (!m_open || changes.isEmpty())
        return done;
    QHash<qint64, qsizetype> index;
    index.reserve(m_records.size());
    for (qsizetype i = 0; i < m_records.size(); ++i)
        index.insert(m_records[i].rowId, i);
    struct Undo {
        qint64 rowId;
        qint32 before;
        qint32 after;
        QDateTime learnedBefore;
    };
    QList<Undo> undo;
    QDateTime now = Clock::now();
    now.setTime(QTime(now.time().hour(), now.time().minute(), now.time().second()));
    for (const StatusChange& c : changes) {
        const auto it = index.constFind(c.rowId);
        if (it == index.cend())
            continue;
        FaxRecord& r = m_records[*it];
        undo.append({c.rowId, r.status, c.status, r.statusLearned});
        // The time tells when the present final status was first learned: hearing the same status
        // again keeps the old time, and so does a return to Pending.
        if (c.status != FaxStatus::Pending && c.status != r.status)
            r.statusLearned = now;
        r.status = c.status;
        done.append(c.rowId);
    }
    if (done.isEmpty())
        return done;
    writeInBackground(
        [this, undo = std::move(undo), written = std::move(written)](const QString& error) {
            if (!error.isEmpty()) {
                // Positions are looked up anew, because records may have been added or removed
                // since the write was asked for.
                QHash<qint64, qsizetype> rows;
                for (qsizetype i = 0; i < m_records.size(); ++i)
                    rows.insert(m_records[i].rowId, i);
                // Latest first, so a record set twice gets its first status back.
                for (auto u = undo.crbegin(); u != undo.crend(); ++u) {
                    const auto it = rows.constFind(u->rowId);
                    // With 1 to 2 and 2 to 3 in one call, 3 goes back to 2 and then to 1. If a
                    // newer call has set 5 in the meantime, neither step matches and the 5 stays.
                    if (it != rows.cend() && m_records[*it].status == u->after) {
                        m_records[*it].status = u->before;
                        m_records[*it].statusLearned = u->learnedBefore;
                    }
                }
            }
            if (written)
                written(error);
        });
    return done;
}

bool FaxStore::deleteByCorrelation(const QString& correlation, Written written) {
    const std::optional<FaxRecord> found = findByCorrelation(correlation);
    if (!found)
        return false;
    // Removing by rowId leaves other records with the same correlation alone. Unlike a status
    // change, the removal is not taken back in memory when the write fails.
    m_records.removeIf([&](const FaxRecord& r) { return r.rowId == found->rowId; });
    writeInBackground(std::move(written));
    return true;
}

void FaxStore::exportRecords(
    const QString& path,
    std::function<QByteArray(const QList<FaxRecord>& inSubmissionOrder)> makeBytes,
    Written written) {
    // A closed store exports an empty list and does not fail, so the write and its callback still
    // take place. Sorting and formatting are left to the writer's job; here the list is only
    // shared.
    const QList<FaxRecord> records = m_open ? m_records : QList<FaxRecord>();
    m_writer.write(
        path,
        [records, makeBytes = std::move(makeBytes)] {
            return makeBytes(inSubmissionOrderOf(records));
        },
        std::move(written));
}

void FaxStore::deleteAll() {
    m_writer.finish(); // no older table written after the removal
    // A file that is already gone counts as deleted. When the removal fails, the throw comes
    // before close(), so the store stays open with its records.
    if (QFileInfo::exists(m_path) && !QFile::remove(m_path)) {
        // Reloading would bring the old rows back without a word.
        throw AppError(
            TranslatedMessage(Msg::UnableToDelete).arg(QDir::toNativeSeparators(m_path)));
    }
    close();
    // With the file gone, this creates a fresh empty table, opens the store again and emits
    // loaded().
    loadFaxData();
}
