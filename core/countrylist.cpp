/*
 * Locates and reads the country list, and cuts the code out of one of its lines.
 */
#include "countrylist.h"

#include "ansicodec.h"
#include "roots.h"
#include "textfile.h"

QString countryListPath() {
    return ProgramFolder() + QStringLiteral("cprefix.txt");
}

std::optional<QStringList> loadCountryList(const QString& path) {
    std::optional<TextFile> file = readTextFile(path, kMaxCountryListBytes);
    if (!file)
        return std::nullopt;
    return std::move(file->lines);
}

QString getCountryCode(const QString& item) {
    constexpr qsizetype kMaxCodeLength = 1000;
    const qsizetype sep = item.indexOf(QLatin1StringView(" - "));
    // In "France - 33" the separator is at 6, so the code starts at 9. Without a separator, a line
    // of two characters or fewer gives an empty text.
    const qsizetype start = sep < 0 ? 2 : sep + 3;
    if (start >= item.size())
        return {};
    return cutText(item.mid(start), kMaxCodeLength);
}
