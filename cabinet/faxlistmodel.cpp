/*
 * Turns stored fax records into what a user reads: captions, dates, export lines and table rows.
 * StatusCaptions looks a code up in the captions file, passes the text through the translation and
 * remembers the outcome per code. The export and FaxListModel::setRecords both take records in
 * submission order and ask such a captions object. The model copies caption and icon index into
 * its rows when filled, so new captions show only after the next setRecords, while dates are
 * formatted when a cell is asked for.
 */
#include "faxlistmodel.h"

#include "inilang.h"
#include "roots.h"
#include "textfile.h"

#include <QLocale>

namespace {

// The locale's long time format without its time-zone part ("t" runs outside
// quotes, with the blanks before them).
QString timeFormatWithoutZone(const QString& format) {
    // "HH:mm:ss tttt" becomes "HH:mm:ss": the run of t is skipped and the blank already copied is
    // taken back. A t inside quotes is literal text and stays; a doubled quote flips the flag
    // twice and so leaves it as it was. The final trim covers a zone that stood first.
    QString out;
    bool quoted = false;
    for (qsizetype i = 0; i < format.size(); ++i) {
        const QChar c = format[i];
        if (c == u'\'') {
            quoted = !quoted;
            out += c;
        } else if (!quoted && c == u't') {
            while (i + 1 < format.size() && format[i + 1] == u't')
                ++i;
            while (out.endsWith(u' '))
                out.chop(1);
        } else {
            out += c;
        }
    }
    return out.trimmed();
}

const QString& dateTimeFormat() {
    // Worked out once, at the first use, so a change of the system's formats shows only after a
    // restart. The language runs this initialisation once even when two threads ask together.
    static const QString format = []() -> QString {
        const QLocale locale = QLocale::system();
        return locale.dateFormat(QLocale::ShortFormat) + u' ' +
               timeFormatWithoutZone(locale.timeFormat(QLocale::LongFormat));
    }();
    return format;
}

} // namespace

// ---- StatusCaptions -------------------------------------------------------------

QString StatusCaptions::defaultPath() {
    return ProgramFolder() + QStringLiteral("ini/Status.ini");
}

StatusCaptions StatusCaptions::load(const QString& path, TranslationDocument translation) {
    StatusCaptions captions;
    captions.m_doc = IniDocument::load(path);
    captions.m_translation = std::move(translation);
    return captions;
}

QString StatusCaptions::translated(const QString& caption) const {
    if (!m_translation || caption.isEmpty())
        return caption;
    const QString value = m_translation->readString(u"Status", caption);
    return value.isEmpty() ? caption : value;
}

// Although const, this fills m_cache on a miss, so one object must not be used from two threads at
// once. The reference points into the hash and a later insert can invalidate it, which is why
// caption() and imageIndex() hand out copies.
const StatusCaptions::Entry& StatusCaptions::entry(qint32 code) const {
    auto it = m_cache.constFind(code);
    if (it != m_cache.cend())
        return *it;
    static const QString caption = QStringLiteral("Caption");
    static const QString imageIndex = QStringLiteral("ImageIndex");
    static const QString star = QStringLiteral("*");
    const QString section = QString::number(code);
    Entry e;
    e.caption = translated(m_doc.readString(section, caption));
    e.imageIndex = m_doc.readInteger(section, imageIndex, 0);
    // A section with an ImageIndex but no Caption counts as missing: caption and icon then both
    // come from "*", and the index read above is replaced.
    if (e.caption.isEmpty()) {
        // The code goes with the general caption, so a user can quote it.
        const QString general = translated(m_doc.readString(star, caption));
        const QString number = u'(' + section + u')';
        e.caption = general.isEmpty() ? number : general + u' ' + number;
        e.imageIndex = m_doc.readInteger(star, imageIndex, 0);
    }
    return *m_cache.insert(code, e);
}

QString StatusCaptions::caption(qint32 code) const {
    return entry(code).caption;
}

int StatusCaptions::imageIndex(qint32 code) const {
    return entry(code).imageIndex;
}

// ---- Dates and export -------------------------------------------------------------

QString submittedText(const QDateTime& submitted) {
    if (!submitted.isValid())
        return {};
    return QLocale::system().toString(submitted, dateTimeFormat());
}

QStringList exportLines(const QList<FaxRecord>& inSubmissionOrder, const StatusCaptions& captions) {
    QStringList lines;
    lines.reserve(inSubmissionOrder.size());
    const QChar tab = u'\t';
    for (const FaxRecord& r : inSubmissionOrder) {
        lines.append(captions.caption(r.status) + tab + r.recip + tab + r.subject + tab +
                     submittedText(r.submitted));
    }
    return lines;
}

QByteArray exportBytes(const QList<FaxRecord>& inSubmissionOrder, const StatusCaptions& captions) {
    return encodeLines(exportLines(inSubmissionOrder, captions), TextEncoding::Ansi);
}

// ---- FaxListModel -----------------------------------------------------------------

FaxListModel::FaxListModel(QObject* parent) : QAbstractTableModel(parent) {}

void FaxListModel::setStatusIcons(QList<QIcon> icons) {
    m_icons = std::move(icons);
    // Without rows the last row would be -1 and its index invalid, so nothing is announced; rows
    // filled in later pick the icons up when drawn.
    if (!m_rows.isEmpty())
        emit dataChanged(index(0, StatusColumn), index(rowCount() - 1, StatusColumn),
                         {Qt::DecorationRole});
}

void FaxListModel::setRecords(const QList<FaxRecord>& inSubmissionOrder,
                              const StatusCaptions& captions) {
    beginResetModel();
    m_rows.clear();
    m_rows.reserve(inSubmissionOrder.size());
    // Walking backwards turns A, B, C into the rows C, B, A. A row number is therefore no position
    // in the store; go through the row's record instead.
    for (auto it = inSubmissionOrder.crbegin(); it != inSubmissionOrder.crend(); ++it)
        m_rows.append(Row{captions.caption(it->status), captions.imageIndex(it->status), *it});
    endResetModel();
}

void FaxListModel::clear() {
    beginResetModel();
    m_rows.clear();
    endResetModel();
}

int FaxListModel::rowCount(const QModelIndex& parent) const {
    // A valid parent is a cell, and the cells of a table have no children. Returning the count
    // there would make a view see tables nested in cells.
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

int FaxListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant FaxListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const Row& r = m_rows[index.row()];
    if (role == Qt::DecorationRole && index.column() == StatusColumn) {
        if (r.imageIndex >= 0 && r.imageIndex < m_icons.size())
            return m_icons[r.imageIndex];
        return {};
    }
    // Tool tips repeat the cell's text, so a value cut short by a narrow column can still be read.
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole)
        return {};
    switch (index.column()) {
    case StatusColumn:
        return r.caption;
    case ToColumn:
        return r.record.recip;
    case SubjectColumn:
        return r.record.subject;
    case DateColumn:
        // Formatted when shown: a fill of a large cabinet formats nothing.
        return submittedText(r.record.submitted);
    case CorrelationColumn:
        return r.record.correlation;
    }
    return {};
}

QVariant FaxListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    switch (section) {
    case StatusColumn:
        return TranslatedMessage(Msg::ColumnStatus);
    case ToColumn:
        return TranslatedMessage(Msg::ColumnTo);
    case SubjectColumn:
        return TranslatedMessage(Msg::ColumnSubject);
    case DateColumn:
        return TranslatedMessage(Msg::ColumnDate);
    case CorrelationColumn:
        return TranslatedMessage(Msg::ColumnCorrelation);
    }
    return {};
}
