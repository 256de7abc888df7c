#include "settings.h"

#include "errors.h"
#include "inifile.h"
#include "logging.h"
#include "platform.h"
#include "roots.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <optional>
#include <stdexcept>

QString programSettingsPath() {
    return ProgramFolder() + QStringLiteral("ini/params.ini");
}
QString programSettingsOverridePath() {
    return UserFolder() + QStringLiteral("program-params.ini");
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
        IniDocument doc = IniDocument::loadForRewrite(path);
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

// ---- The per-user override of the program settings file ----

// The keys the program writes into the program settings file; only these are
// taken from the override.
struct SettingName {
    const char16_t* section;
    const char16_t* key;
};
constexpr SettingName kOverridableKeys[] = {
    {u"COMM", u"SERVERIP"},
    {u"COMM", u"SERVERIP2"},
    {u"APP", u"SHOWLOGO"},
};

bool isOverridable(const ProgramSetting& setting) {
    for (const SettingName& name : kOverridableKeys)
        if (setting.section.compare(QStringView(name.section), Qt::CaseInsensitive) == 0 &&
            setting.key.compare(QStringView(name.key), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// Where the override records the installed file it was made for.
constexpr char16_t kStampSection[] = u"OVERRIDE";
constexpr char16_t kStampKey[] = u"INSTALLED";

// A digest of the installed file as read: an override applies only to the
// installed file it was made for, so a new installation's settings are not
// hidden by a user's older ones.
QString installedStamp(const IniDocument& installed) {
    QCryptographicHash hash(QCryptographicHash::Sha256);
    for (const QString& line : installed.lines()) {
        hash.addData(line.toUtf8());
        hash.addData(QByteArrayView("\n"));
    }
    return QString::fromLatin1(hash.result().toHex());
}

// The override when one exists and applies to `installed`; nullopt otherwise,
// with a log line when there is a file that does not apply.
std::optional<IniDocument> applicableOverride(const IniDocument& installed) {
    const QString path = programSettingsOverridePath();
    if (!QFileInfo::exists(path))
        return std::nullopt;
    IniDocument userOverride = IniDocument::load(path);
    if (!userOverride.isComplete()) {
        qCWarning(lcSettings) << "the program settings override" << path << "is larger than"
                              << IniDocument::kMaxIniBytes << "bytes; ignored";
        return std::nullopt;
    }
    const QString stamp = userOverride.readString(kStampSection, kStampKey);
    if (stamp.isEmpty()) {
        qCWarning(lcSettings) << "the program settings override" << path
                              << "is empty, damaged or unreadable; ignored";
        return std::nullopt;
    }
    if (stamp != installedStamp(installed)) {
        qCInfo(lcSettings) << "the program settings override" << path
                           << "was made for another installed settings file; ignored";
        return std::nullopt;
    }
    return userOverride;
}

// Writes the keys into the override made for `installed`. An override that
// does not apply is kept beside it as ".old" and a new one is begun.
void writeOverride(const IniDocument& installed, const QList<ProgramSetting>& settings) {
    const QString path = programSettingsOverridePath();
    IniDocument userOverride;
    if (std::optional<IniDocument> current = applicableOverride(installed)) {
        userOverride = std::move(*current);
    } else if (QFileInfo::exists(path)) {
        const QString old = path + QStringLiteral(".old");
        QFile::remove(old);
        QFile::rename(path, old);
    }
    for (const ProgramSetting& s : settings)
        userOverride.setValue(s.section, s.key, s.value);
    userOverride.setValue(QString::fromUtf16(kStampSection), QString::fromUtf16(kStampKey),
                          installedStamp(installed));
    userOverride.save(path);
}

} // namespace

IniDocument readProgramSettings() {
    IniDocument settings = IniDocument::load(programSettingsPath());
    if (const std::optional<IniDocument> userOverride = applicableOverride(settings)) {
        for (const SettingName& name : kOverridableKeys)
            if (const std::optional<QString> value = userOverride->value(name.section, name.key))
                settings.setValue(QString::fromUtf16(name.section), QString::fromUtf16(name.key),
                                  *value);
    }
    return settings;
}

void writeProgramSettings(const QList<ProgramSetting>& settings) {
    for (const ProgramSetting& s : settings)
        if (!isOverridable(s))
            throw std::invalid_argument("not a key the program writes: " +
                                        QString(s.section + u'/' + s.key).toStdString());
    const QString path = programSettingsPath();
    IniDocument installed;
    try {
        installed = IniDocument::loadStrict(path);
        IniDocument changed = installed;
        for (const ProgramSetting& s : settings)
            changed.setValue(s.section, s.key, s.value);
        changed.save(path);
        return;
    } catch (const AppError& refused) {
        try {
            writeOverride(installed, settings);
            qCInfo(lcSettings).noquote()
                << refused.message() << "- the change is kept for this user in"
                << QDir::toNativeSeparators(programSettingsOverridePath());
            return;
        } catch (const std::exception& e) {
            qCWarning(lcSettings) << "the program settings override cannot be written either:"
                                  << e.what();
        }
        throw;
    }
}

FaxSettings readFaxSettings() {
    FaxSettings s;
    const IniDocument user = IniDocument::load(userSettingsPath());
    s.emailstr = user.readString(u"SETT", u"EMAIL");
    s.passwstr = readPassword(user);
    s.companyname = user.readString(u"SETT", u"COMPANY");
    s.fullname = user.readString(u"SETT", u"NAME");
    s.username = user.readString(u"SETT", u"USERNAME");
    s.mynumber = user.readString(u"SETT", u"MYFAX");

    const IniDocument program = readProgramSettings();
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
    return readProgramSettings().readBool(u"COMM", u"SSL", true);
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

bool hasCredentials(const UserSettings& settings) {
    return !settings.username.isEmpty() && !settings.password.isEmpty();
}

void saveUserSettings(const UserSettings& s) {
    const QString path = userSettingsPath();
    IniDocument doc = IniDocument::loadForRewrite(path);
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
    writeProgramSettings({{QStringLiteral("COMM"), QStringLiteral("SERVERIP"), oldServerIp2},
                          {QStringLiteral("COMM"), QStringLiteral("SERVERIP2"), oldServerIp}});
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
