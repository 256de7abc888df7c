#pragma once
// The cover page of one fax: whether one goes out and of which kind, and the
// note printed on it. The Send Fax dialog owns one for its job and hands it to
// the cover page selection window to edit and to the send job to send.

#include <QStringList>

struct CoverChoice {
    // 0 none, 1 General, 2 Urgent, 3 Confidential; also the record's cptype.
    int kind = 0;
    // The note lines, printed on the cover page one below the other.
    QStringList note;

    bool operator==(const CoverChoice&) const = default;
};
