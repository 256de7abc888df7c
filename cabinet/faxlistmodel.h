#pragma once
// What the cabinet shows of the record store, free of widgets: the status
// captions file, the table model behind the fax list (newest first), and the
// tab-separated export.

#include "faxstore.h"
#include "inifile.h"
#include "inilang.h"

#include <QAbstractTableModel>
#include <QDateTime>
#include <QHash>
#include <QIcon>
#include <QList>
#include <QString>
#include <QStringList>

// The status captions file ProgramFolder "ini/Status.ini": section = status code
// in decimal, keys Caption and ImageIndex; section "*" for codes without a
// caption of their own. Read once per use (a list fill, an export, a poll), so
// an edited file shows at the next one.
//
// A caption is shown in the user's language through section "Status" of the
// translation, whose keys are the English captions the program ships with
// ("Pending=Ausstehend"); a caption an installer wrote in its own words has no
// key there and is shown as it stands.
class StatusCaptions {
public:
    static QString defaultPath();
    static StatusCaptions load(const QString& path = defaultPath(),
                               TranslationDocument translation = CurrentTranslation());

    // The code's own caption; else the caption of "*" followed by the code in
    // parentheses ("Unknown status (7)"), or the code alone when "*" has none.
    QString caption(qint32 code) const;
    // The icon index of the section the caption comes from (0 when missing).
    int imageIndex(qint32 code) const;

private:
    struct Entry {
        QString caption;
        int imageIndex = 0;
    };
    const Entry& entry(qint32 code) const;

    QString translated(const QString& caption) const;

    IniDocument m_doc;
    TranslationDocument m_translation;
    mutable QHash<qint32, Entry> m_cache;
};

// A record's date as the list and the export show it: the system's short date
// format followed by its long time format (without a time zone: the stored
// time is local wall-clock time).
QString submittedText(const QDateTime& submitted);

// The export lines, oldest first: caption, recip, subject and date separated by
// tabs; no header, no correlation.
QStringList exportLines(const QList<FaxRecord>& inSubmissionOrder, const StatusCaptions& captions);
// The export file's bytes: the lines in the 8-bit code page with CR LF after
// every line (FaxStore::exportRecords writes them).
QByteArray exportBytes(const QList<FaxRecord>& inSubmissionOrder, const StatusCaptions& captions);

// The rows of the fax list, newest first, with the columns Status, To, Subject,
// Date and Correlation.
class FaxListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column {
        StatusColumn,
        ToColumn,
        SubjectColumn,
        DateColumn,
        CorrelationColumn,
        ColumnCount
    };

    struct Row {
        QString caption;
        int imageIndex = 0;
        FaxRecord record;
    };

    explicit FaxListModel(QObject* parent = nullptr);

    // The icons of the status column, chosen by each row's image index; an
    // index outside the list shows no icon.
    void setStatusIcons(QList<QIcon> icons);
    // Replaces every row (walked in submission order, shown newest first).
    void setRecords(const QList<FaxRecord>& inSubmissionOrder, const StatusCaptions& captions);
    void clear();

    const Row& row(int index) const { return m_rows[index]; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    QList<Row> m_rows;
    QList<QIcon> m_icons;
};
