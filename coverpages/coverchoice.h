#pragma once
// The cover page of one fax: whether one goes out and of which kind, and the
// note printed on it. The Send Fax dialog owns one for its job and hands it to
// the cover page selection window to edit and to the send job to send.

#include <QStringList>

// The kinds of cover page: 1 General, 2 Urgent, 3 Confidential (0 is none).
inline constexpr int kCoverKinds = 3;
constexpr bool isCoverKind(int kind) {
    return kind >= 1 && kind <= kCoverKinds;
}

struct CoverChoice {
    // 0 none, or a cover kind (isCoverKind); also the record's cptype.
    int kind = 0;
    // The note lines, printed on the cover page one below the other.
    QStringList note;

    bool operator==(const CoverChoice&) const = default;
};
