/*
 * Small text helpers: a check that a text uses no character outside a given set, and the removal
 * of spaces.
 */
#include "myfunc.h"

#include <QStringIterator>

bool ContainsOnly(QStringView text, QStringView allowed) {
    QStringIterator it(text);
    while (it.hasNext()) {
        // The two fallback values differ, so an unpaired surrogate in text matches nothing, not
        // even one in allowed.
        const char32_t c = it.next(char32_t(0xFFFFFFFF));
        bool found = false;
        QStringIterator a(allowed);
        while (a.hasNext() && !found)
            found = a.next(char32_t(0xFFFFFFFE)) == c;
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
