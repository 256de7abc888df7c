/*
 * Reads and writes the per-user settings file and the installed program settings file, with
 * SettingKey entries naming section, key and default. When the installed file cannot be changed,
 * writeProgramSettings puts the values into a per-user override, which readProgramSettings lays
 * over the installed ones as long as its stamp matches. Nothing is cached: each read loads the
 * file again, and each save loads it, changes its own keys and writes it back. Passwords go
 * through protectPassword on the way to disk and unprotectPassword on the way back.
 */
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

// The roots end with '/', so the file name is appended directly.
QString programSettingsPath() {
    return ProgramFolder() + QStringLiteral("ini/params.ini");
}
QString programSettingsOverridePath() {
    return UserFolder() + QStringLiteral("program-params.ini");
}
QString userSettingsPath() {
    return UserFolder() + QStringLiteral("params.ini");
}

ProgramSetting programSetting(const SettingKey& key, const QString& value) {
    return {QString::fromUtf16(key.section), QString::fromUtf16(key.key), value};
}

namespace {

// ---- One key read from its file, with its default ----

QString readText(const IniDocument& doc, const SettingKey& key) {
    // A key with a fallback takes that key's value as its default, and so on down the chain until
    // a key without one supplies its defaultValue. The chain must not loop back on itself.
    const QString fallback =
        key.fallback ? readText(doc, *key.fallback) : QString::fromUtf16(key.defaultValue);
    return doc.readString(key.section, key.key, fallback);
}

int readNumber(const IniDocument& doc, const SettingKey& key) {
    // Defaults are kept as text; one that is not a number counts as 0. Unlike readText, this and
    // readFlag do not follow key.fallback.
    return doc.readInteger(key.section, key.key, QStringView(key.defaultValue).toInt());
}

bool readFlag(const IniDocument& doc, const SettingKey& key) {
    return doc.readBool(key.section, key.key, QStringView(key.defaultValue).toInt() != 0);
}

void setText(IniDocument& doc, const SettingKey& key, const QString& value) {
    doc.setValue(QString::fromUtf16(key.section), QString::fromUtf16(key.key), value);
}

// Protects a plain password found in the user file at once, so that it does
// not stay readable on disk until the user next saves the settings. Only while
// the file still holds that value (another process may have saved since). A
// failure is logged; the password is still used.
void protectStoredPlainPassword(const QString& plain) {
    try {
        const QString path = userSettingsPath();
        // Loaded again rather than taken from the caller, so that the comparison below sees what
        // the file holds now.
        IniDocument doc = IniDocument::loadForRewrite(path);
        if (readText(doc, settingkey::Password) != plain)
            return;
        // Protection comes before the save, so if it throws, the file keeps its old content.
        setText(doc, settingkey::Password, protectPassword(plain));
        doc.save(path, FileAccess::OwnerOnly);
        qCInfo(lcSettings) << "the stored password was plain text; it is protected now";
    } catch (const std::exception& e) {
        qCWarning(lcSettings) << "the stored plain password could not be protected:" << e.what();
    }
}

// [SETT] PASSW of the user file as the plain password.
QString readPassword(const IniDocument& user) {
    const QString stored = readText(user, settingkey::Password);
    QString plain = unprotectPassword(stored);
    // The test looks at the stored text, not the result: a protected password that cannot be
    // unprotected comes back empty, but its marker keeps it from being overwritten here.
    if (!stored.isEmpty() && !stored.startsWith(QLatin1StringView(kProtectedPasswordMarker)))
        protectStoredPlainPassword(plain);
    return plain;
}

// ---- The per-user override of the program settings file ----

// The keys the program writes into the program settings file; only these are
// taken from the override.
constexpr const SettingKey* kOverridableKeys[] = {
    &settingkey::ServerIp,
    &settingkey::ServerIp2,
    &settingkey::ShowLogo,
};

// Section and key must both match one entry, ignoring upper and lower case.
bool isOverridable(const ProgramSetting& setting) {
    for (const SettingKey* name : kOverridableKeys)
        if (setting.section.compare(QStringView(name->section), Qt::CaseInsensitive) == 0 &&
            setting.key.compare(QStringView(name->key), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// Where the override records the installed file it was made for.
constexpr char16_t kStampSection[] = u"OVERRIDE";
// The stamp is an ordinary key of the override. It does not reach the merged settings, because
// readProgramSettings copies only the keys in kOverridableKeys.
constexpr char16_t kStampKey[] = u"INSTALLED";

// A digest of the installed file as read: an override applies only to the
// installed file it was made for, so a new installation's settings are not
// hidden by a user's older ones.
QString installedStamp(const IniDocument& installed) {
    // The line break after each line keeps the boundaries in the digest: "ab", "c" and "a", "bc"
    // would otherwise give the same result.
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
    // An oversized file is turned away before its stamp is looked at, since what was read of it
    // may lack keys.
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
    // The digest covers the whole installed file, so a change to any of its lines, even an
    // unrelated one, ends the override.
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
    // Starts empty and is replaced by the current override when that applies, so keys saved
    // earlier survive a write that names only some of them.
    IniDocument userOverride;
    if (std::optional<IniDocument> current = applicableOverride(installed)) {
        userOverride = std::move(*current);
    } else if (QFileInfo::exists(path)) {
        const QString old = path + QStringLiteral(".old");
        // QFile::rename does not overwrite an existing file, so the previous ".old" has to go
        // first. Just one older override is kept.
        QFile::remove(old);
        QFile::rename(path, old);
    }
    for (const ProgramSetting& s : settings)
        userOverride.setValue(s.section, s.key, s.value);
    // Without the stamp the next read would ignore the file as damaged.
    userOverride.setValue(QString::fromUtf16(kStampSection), QString::fromUtf16(kStampKey),
                          installedStamp(installed));
    userOverride.save(path);
}

} // namespace

IniDocument readProgramSettings() {
    IniDocument settings = IniDocument::load(programSettingsPath());
    if (const std::optional<IniDocument> userOverride = applicableOverride(settings)) {
        // A key that the override lacks keeps its installed value.
        for (const SettingKey* name : kOverridableKeys)
            if (const std::optional<QString> value = userOverride->value(name->section, name->key))
                settings.setValue(QString::fromUtf16(name->section), QString::fromUtf16(name->key),
                                  *value);
    }
    return settings;
}

void writeProgramSettings(const QList<ProgramSetting>& settings) {
    // The whole list is checked before a file is touched, so one wrong key means nothing is
    // written. Such a key could be stored in the override but would not be read back from it.
    for (const ProgramSetting& s : settings)
        if (!isOverridable(s))
            throw std::invalid_argument("not a key the program writes: " +
                                        QString(s.section + u'/' + s.key).toStdString());
    const QString path = programSettingsPath();
    // Declared outside the try because the handler needs it for the stamp. If loadStrict throws,
    // it is still empty and the stamp is that of an empty document.
    IniDocument installed;
    try {
        installed = IniDocument::loadStrict(path);
        // The changes go into a copy. If the save fails, the file on disk still has the old
        // content, and the override's stamp must match that, not the changed text.
        IniDocument changed = installed;
        for (const ProgramSetting& s : settings)
            changed.setValue(s.section, s.key, s.value);
        // A save that alters the text also alters its digest, so an override made for the earlier
        // text stops applying.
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
        // The inner handler has ended, so this rethrows the first error, the refusal of the
        // installed file, and not the failure to write the override.
        throw;
    }
}

UserSettings readUserSettings() {
    const IniDocument user = IniDocument::load(userSettingsPath());
    UserSettings s;
    s.name = readText(user, settingkey::Name);
    s.company = readText(user, settingkey::Company);
    s.email = readText(user, settingkey::Email);
    s.myfax = readText(user, settingkey::MyFax);
    s.username = readText(user, settingkey::UserName);
    s.password = readPassword(user);
    s.language = readText(user, settingkey::Language);
    return s;
}

// Reads the one key by itself, so the password is neither unprotected nor rewritten as
// readUserSettings may do.
QString readLanguageSetting() {
    return readText(IniDocument::load(userSettingsPath()), settingkey::Language);
}

ProgramFileSettings readProgramFileSettings() {
    // The merged view: the two server addresses and the logo setting may come from the user's
    // override, the other values from the installed file.
    const IniDocument program = readProgramSettings();
    ProgramFileSettings s;
    s.no_check_duplicates = readFlag(program, settingkey::NoDuplicatesCheck);
    s.serverip = readText(program, settingkey::ServerIp);
    s.serverip2 = readText(program, settingkey::ServerIp2);
    s.broadcastip = readText(program, settingkey::BroadcastIp);
    s.useSSL = readFlag(program, settingkey::UseTls);
    s.app_title = readText(program, settingkey::Title);
    s.showLogo = readNumber(program, settingkey::ShowLogo);
    s.companyline = readText(program, settingkey::CompanyLine);
    s.homeURL = readText(program, settingkey::HomeUrl);
    return s;
}

FaxSettings readFaxSettings() {
    FaxSettings s;
    s.user = readUserSettings();
    // Assigns only the base part of s, so the user settings read just before stay in place.
    static_cast<ProgramFileSettings&>(s) = readProgramFileSettings();
    // The password is left out of the log on purpose; keep it so when adding fields.
    qCDebug(lcSettings) << "settings read; user" << s.user.username << "server" << s.serverip
                        << "second" << s.serverip2 << "broadcast" << s.broadcastip << "TLS"
                        << s.useSSL;
    return s;
}

bool hasCredentials(const UserSettings& settings) {
    return !settings.username.isEmpty() && !settings.password.isEmpty();
}

void saveUserSettings(const UserSettings& s) {
    const QString path = userSettingsPath();
    // Starting from the existing file carries over keys not set here, such as the start notice and
    // the automatic report.
    IniDocument doc = IniDocument::loadForRewrite(path);
    setText(doc, settingkey::Name, s.name);
    setText(doc, settingkey::Company, s.company);
    setText(doc, settingkey::Email, s.email);
    setText(doc, settingkey::MyFax, s.myfax);
    setText(doc, settingkey::UserName, s.username);
    // An empty password is stored as empty text without a marker, and readPassword leaves such a
    // value alone.
    setText(doc, settingkey::Password, protectPassword(s.password));
    // The language key is not created while no language is chosen. Once it exists, an empty choice
    // is written as well; otherwise the old language could not be cleared.
    if (!s.language.isEmpty() || doc.value(settingkey::Language.section, settingkey::Language.key))
        setText(doc, settingkey::Language, s.language);
    doc.save(path, FileAccess::OwnerOnly);
}

bool firstStartNoticeDue() {
    const IniDocument user = IniDocument::load(userSettingsPath());
    // What counts is whether the user name key is present, not what it holds. saveUserSettings
    // writes that key even for an empty name, so the notice is no longer due after the first save.
    return !user.value(settingkey::UserName.section, settingkey::UserName.key).has_value() &&
           !readFlag(user, settingkey::StartNoticeSeen);
}

void markFirstStartNoticeSeen() {
    const QString path = userSettingsPath();
    IniDocument doc = IniDocument::loadStrict(path);
    setText(doc, settingkey::StartNoticeSeen, QStringLiteral("1"));
    doc.save(path, FileAccess::OwnerOnly);
}

// Swaps the two servers: with A first and B second, the file then holds B first and A second. Both
// go into one call and so into one save, which avoids a state where both keys name the same
// server.
void writeFailoverServers(const QString& oldServerIp, const QString& oldServerIp2) {
    writeProgramSettings({programSetting(settingkey::ServerIp, oldServerIp2),
                          programSetting(settingkey::ServerIp2, oldServerIp)});
}

QString protectPassword(const QString& plain) {
    if (plain.isEmpty())
        return {};
    const QByteArray utf8 = plain.toUtf8();
    const platform::Bytes protectedBytes =
        platform::protectData(platform::Bytes(utf8.begin(), utf8.end()));
    const QByteArray blob(reinterpret_cast<const char*>(protectedBytes.data()),
                          qsizetype(protectedBytes.size()));
    // The protected bytes are binary and the INI file is text, hence Base64. The marker in front
    // is how unprotectPassword tells this form from a plain value.
    return QString::fromLatin1(kProtectedPasswordMarker) + QString::fromLatin1(blob.toBase64());
}

QString unprotectPassword(const QString& stored) {
    const QString marker = QString::fromLatin1(kProtectedPasswordMarker);
    if (!stored.startsWith(marker))
        return stored; // a plain value written by an older version
    // With this option a damaged text decodes to nothing, instead of to wrong bytes with the bad
    // characters skipped. The result is then an empty password, as if none were stored.
    const QByteArray blob = QByteArray::fromBase64(stored.mid(marker.size()).toLatin1(),
                                                   QByteArray::AbortOnBase64DecodingErrors);
    if (blob.isEmpty())
        return {};
    const auto plain = platform::unprotectData(platform::Bytes(blob.begin(), blob.end()));
    // An empty result makes hasCredentials false, so the failure looks like a missing password to
    // callers and not like an error.
    if (!plain) {
        qCWarning(lcSettings) << "the stored password cannot be unprotected; asking again";
        return {};
    }
    // The length is passed because the bytes have no terminating null.
    return QString::fromUtf8(reinterpret_cast<const char*>(plain->data()),
                             qsizetype(plain->size()));
}

bool readAutoDeliveryReport() {
    return readFlag(IniDocument::load(userSettingsPath()), settingkey::AutoReport);
}

void writeAutoDeliveryReport(bool on) {
    const QString path = userSettingsPath();
    // Changes this one key in the file as it is now, so it can be called apart from
    // saveUserSettings without undoing what that saved.
    IniDocument doc = IniDocument::loadForRewrite(path);
    setText(doc, settingkey::AutoReport, on ? QStringLiteral("1") : QStringLiteral("0"));
    doc.save(path, FileAccess::OwnerOnly);
}
