#include "settings.h"

#include "errors.h"
#include "inifile.h"
#include "logging.h"
#include "platform.h"
#include "roots.h"

QString programSettingsPath() {
    return ProgramFolder() + QStringLiteral("ini/params.ini");
}
QString userSettingsPath() {
    return UserFolder() + QStringLiteral("params.ini");
}

namespace {

// Protects a plain password found in the user file at once, so that it does
// not stay readable on disk until the user next saves the settings. Only while
// the file still holds that value (another process may have saved since). A
// failure is logged; the password is still used.
void protectStoredPlainPassword(const QString& plain) {
    try {
        const QString path = userSettingsPath();
        IniDocument doc = IniDocument::loadStrict(path);
        if (doc.readString(u"SETT", u"PASSW") != plain)
            return;
        doc.setValue(QStringLiteral("SETT"), QStringLiteral("PASSW"), protectPassword(plain));
        doc.save(path, FileAccess::OwnerOnly);
        qCInfo(lcSettings) << "the stored password was plain text; it is protected now";
    } catch (const std::exception& e) {
        qCWarning(lcSettings) << "the stored plain password could not be protected:" << e.what();
    }
}

// [SETT] PASSW of the user file as the plain password.
QString readPassword(const IniDocument& user) {
    const QString stored = user.readString(u"SETT", u"PASSW");
    QString plain = unprotectPassword(stored);
    if (!stored.isEmpty() && !stored.startsWith(QLatin1StringView(kProtectedPasswordMarker)))
        protectStoredPlainPassword(plain);
    return plain;
}

} // namespace

FaxSettings readFaxSettings() {
    FaxSettings s;
    const IniDocument user = IniDocument::load(userSettingsPath());
    s.emailstr = user.readString(u"SETT", u"EMAIL");
    s.passwstr = readPassword(user);
    s.companyname = user.readString(u"SETT", u"COMPANY");
    s.fullname = user.readString(u"SETT", u"NAME");
    s.username = user.readString(u"SETT", u"USERNAME");
    s.mynumber = user.readString(u"SETT", u"MYFAX");

    const IniDocument program = IniDocument::load(programSettingsPath());
    s.no_check_duplicates = program.readBool(u"SETT", u"NODUPSCHECK", false);
    s.serverip = program.readString(u"COMM", u"SERVERIP");
    s.serverip2 = program.readString(u"COMM", u"SERVERIP2", s.serverip);
    s.broadcastip = program.readString(u"COMM", u"BROADCASTIP", s.serverip);
    s.useSSL = program.readBool(u"COMM", u"SSL", true);
    s.app_title = program.readString(u"APP", u"TITLE", QString::fromLatin1(kDefaultTitle));
    s.showLogo = program.readInteger(u"APP", u"SHOWLOGO", 0);
    s.companyline =
        program.readString(u"APP", u"COMPANYLINE", QString::fromLatin1(kDefaultCompanyLine));
    s.homeURL = program.readString(u"APP", u"HOMEURL");
    qCDebug(lcSettings) << "settings read; user" << s.username << "server" << s.serverip << "second"
                        << s.serverip2 << "broadcast" << s.broadcastip << "TLS" << s.useSSL;
    return s;
}

bool readUseSSL() {
    return IniDocument::load(programSettingsPath()).readBool(u"COMM", u"SSL", true);
}

UserSettings readUserSettings() {
    const IniDocument user = IniDocument::load(userSettingsPath());
    UserSettings s;
    s.name = user.readString(u"SETT", u"NAME");
    s.company = user.readString(u"SETT", u"COMPANY");
    s.email = user.readString(u"SETT", u"EMAIL");
    s.myfax = user.readString(u"SETT", u"MYFAX");
    s.username = user.readString(u"SETT", u"USERNAME");
    s.password = readPassword(user);
    return s;
}

void saveUserSettings(const UserSettings& s) {
    const QString path = userSettingsPath();
    IniDocument doc = IniDocument::loadStrict(path);
    const QString section = QStringLiteral("SETT");
    doc.setValue(section, QStringLiteral("NAME"), s.name);
    doc.setValue(section, QStringLiteral("COMPANY"), s.company);
    doc.setValue(section, QStringLiteral("EMAIL"), s.email);
    doc.setValue(section, QStringLiteral("MYFAX"), s.myfax);
    doc.setValue(section, QStringLiteral("USERNAME"), s.username);
    doc.setValue(section, QStringLiteral("PASSW"), protectPassword(s.password));
    doc.save(path, FileAccess::OwnerOnly);
}

bool firstStartNoticeDue() {
    const IniDocument user = IniDocument::load(userSettingsPath());
    return !user.value(u"SETT", u"USERNAME").has_value() &&
           !user.readBool(u"SETT", u"STARTNOTICESEEN", false);
}

void markFirstStartNoticeSeen() {
    const QString path = userSettingsPath();
    IniDocument doc = IniDocument::loadStrict(path);
    doc.setInteger(QStringLiteral("SETT"), QStringLiteral("STARTNOTICESEEN"), 1);
    doc.save(path, FileAccess::OwnerOnly);
}

void writeFailoverServers(const QString& oldServerIp, const QString& oldServerIp2) {
    const QString path = programSettingsPath();
    IniDocument doc = IniDocument::loadStrict(path);
    doc.setValue(QStringLiteral("COMM"), QStringLiteral("SERVERIP"), oldServerIp2);
    doc.save(path);
    doc = IniDocument::loadStrict(path);
    doc.setValue(QStringLiteral("COMM"), QStringLiteral("SERVERIP2"), oldServerIp);
    doc.save(path);
}

QString protectPassword(const QString& plain) {
    if (plain.isEmpty())
        return {};
    const QByteArray utf8 = plain.toUtf8();
    const platform::Bytes protectedBytes =
        platform::protectData(platform::Bytes(utf8.begin(), utf8.end()));
    const QByteArray blob(reinterpret_cast<const char*>(protectedBytes.data()),
                          qsizetype(protectedBytes.size()));
    return QString::fromLatin1(kProtectedPasswordMarker) + QString::fromLatin1(blob.toBase64());
}

QString unprotectPassword(const QString& stored) {
    const QString marker = QString::fromLatin1(kProtectedPasswordMarker);
    if (!stored.startsWith(marker))
        return stored; // a plain value written by an older version
    const QByteArray blob = QByteArray::fromBase64(stored.mid(marker.size()).toLatin1(),
                                                   QByteArray::AbortOnBase64DecodingErrors);
    if (blob.isEmpty())
        return {};
    const auto plain = platform::unprotectData(platform::Bytes(blob.begin(), blob.end()));
    if (!plain) {
        qCWarning(lcSettings) << "the stored password cannot be unprotected; asking again";
        return {};
    }
    return QString::fromUtf8(reinterpret_cast<const char*>(plain->data()),
                             qsizetype(plain->size()));
}
