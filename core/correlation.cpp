/*
 * Makes and checks job identifiers and turns them into file paths; the check runs before a path is
 * built.
 */
#include "correlation.h"

#include "roots.h"

#include <QUuid>

#include <algorithm>

QString newCorrelation() {
    // Id128 leaves out braces and dashes, which gives the 32 digits that isValidCorrelation asks
    // for.
    return QUuid::createUuid().toString(QUuid::Id128).toUpper();
}

bool isValidCorrelation(QStringView correlation) {
    if (correlation.size() != 32)
        return false;
    return std::all_of(correlation.begin(), correlation.end(), [](QChar c) {
        const char16_t u = c.unicode();
        return (u >= u'0' && u <= u'9') || (u >= u'A' && u <= u'F') || (u >= u'a' && u <= u'f');
    });
}

std::optional<QString> jobFilePath(QStringView correlation, JobFile kind) {
    // Past this check the text holds hexadecimal digits only, so no separator or dot can reach the
    // path. Lower case passes too and is kept as given.
    if (!isValidCorrelation(correlation))
        return std::nullopt;
    QString suffix;
    switch (kind) {
    case JobFile::Image:
        suffix = QStringLiteral(".TIF");
        break;
    case JobFile::CoverNote:
        suffix = QStringLiteral(".cvp");
        break;
    case JobFile::CoverPage:
        suffix = QStringLiteral("-cover.TIF");
        break;
    }
    return UserFolder() + QStringLiteral("temp/") + correlation.toString() + suffix;
}
