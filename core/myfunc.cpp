#include "myfunc.h"

namespace {
// The next whole character at i (a surrogate pair counts as one); a lone
// surrogate is returned as itself with its own value.
char32_t nextChar(QStringView text, qsizetype& i) {
    const QChar c = text[i++];
    if (c.isHighSurrogate() && i < text.size() && text[i].isLowSurrogate())
        return QChar::surrogateToUcs4(c, text[i++]);
    return c.unicode();
}
} // namespace

bool ContainsOnly(QStringView text, QStringView allowed) {
    qsizetype i = 0;
    while (i < text.size()) {
        const qsizetype start = i;
        const char32_t c = nextChar(text, i);
        const qsizetype len = i - start;
        bool found = false;
        qsizetype j = 0;
        while (j < allowed.size() && !found) {
            const qsizetype aStart = j;
            // Equal values of equal length: a lone surrogate never matches half a pair.
            found = nextChar(allowed, j) == c && j - aStart == len;
        }
        if (!found)
            return false;
    }
    return true;
}

bool ContainsOnly(QStringView text, QLatin1StringView allowed) {
    return ContainsOnly(text, QStringView(QString(allowed)));
}

QString removeSpaces(const QString& text) {
    QString result = text;
    result.remove(u' ');
    return result;
}
