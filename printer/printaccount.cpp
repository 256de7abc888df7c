/*
 * Decides whether an account may have its print job delivered. systemUidMin supplies the lowest
 * uid of an ordinary user, and printAccountRefusal tests the account against it, giving the first
 * reason that applies.
 */
#include "printaccount.h"

#include "errors.h"
#include "textfile.h"

#include <QFileInfo>
#include <QRegularExpression>

using namespace Qt::StringLiterals;

uid_t uidMinFromLoginDefs(const QStringList& lines) {
    // Anchored at the line start, so neither "#UID_MIN 500" nor "SYS_UID_MIN 100" matches.
    static const QRegularExpression setting(u"^\\s*UID_MIN\\s+(\\d+)\\s*(#.*)?$"_s);
    for (const QString& line : lines) {
        const QRegularExpressionMatch m = setting.match(line);
        bool ok = false;
        // A number too large for uint leaves `ok` false, and the search goes on with the next
        // line.
        const uint value = m.hasMatch() ? m.captured(1).toUInt(&ok) : 0;
        if (ok)
            return static_cast<uid_t>(value);
    }
    return kDefaultUidMin;
}

uid_t systemUidMin() {
    try {
        if (const auto defs = readTextFile(u"/etc/login.defs"_s, 1024 * 1024))
            return uidMinFromLoginDefs(defs->lines);
    } catch (const AppError&) {
        // Larger than any login.defs: the default holds.
    }
    return kDefaultUidMin;
}

QString printAccountRefusal(const PrintAccount& account, uid_t uidMin, long today) {
    // Tested apart from the limit, so root is refused even if UID_MIN is 0.
    if (account.uid == 0)
        return u"%1 is the administrator (uid 0)"_s.arg(account.name);
    if (account.uid < uidMin)
        return u"%1 is a system account (uid %2, below UID_MIN %3)"_s.arg(
            account.name, QString::number(account.uid), QString::number(uidMin));
    // Only the file name counts: /sbin/nologin and /usr/sbin/nologin are alike.
    const QString shell = QFileInfo(account.shell).fileName();
    if (shell == u"nologin"_s || shell == u"false"_s)
        return u"%1 cannot log in (shell %2)"_s.arg(account.name, account.shell);
    // As passwd -S tells a locked password.
    if (account.password &&
        (account.password->startsWith(u'!') || account.password->startsWith(u'*')))
        return u"%1 has a locked password"_s.arg(account.name);
    // The expiry day itself is refused: with 20000, day 19999 passes and day 20000 does not.
    if (account.expiresOnDay > 0 && today >= account.expiresOnDay)
        return u"%1 has expired"_s.arg(account.name);
    return {};
}
