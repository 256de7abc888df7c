#pragma once
// The two settings files, both named params.ini and in the program's ini dialect:
//  - the program settings file, ProgramFolder "ini/params.ini" (server, TLS, look);
//  - the user settings file, UserFolder "params.ini" (sender details, credentials).
// Nothing is cached: every read opens the files afresh.
//
// The program settings file lies in the program folder, which an ordinary user
// cannot write on an installed system. The keys the program itself changes
// (the server order after a fail-over, the logo switch) then go to a per-user
// override, UserFolder "program-params.ini", which readers take over the
// installed file while the installed file is the one the override was made
// for (it records a digest of it). The installed file is never changed by a
// user who cannot write it.

#include "inifile.h"

#include <QList>
#include <QString>

QString programSettingsPath();
QString programSettingsOverridePath();
QString userSettingsPath();

// ---- The keys ----

enum class SettingsFile { User, Program };
// One key of the settings files: the file, its section and key, and what it
// reads as when the file does not hold it (text as the file would hold it; a
// key with a fallback key reads as that key's value instead).
struct SettingKey {
    SettingsFile file;
    const char16_t* section;
    const char16_t* key;
    const char16_t* defaultValue;
    const SettingKey* fallback = nullptr;
};

// Every key the program reads or writes in the two settings files.
namespace settingkey {
// The user file, UserFolder "params.ini".
inline constexpr SettingKey Name{SettingsFile::User, u"SETT", u"NAME", u""};
inline constexpr SettingKey Company{SettingsFile::User, u"SETT", u"COMPANY", u""};
inline constexpr SettingKey Email{SettingsFile::User, u"SETT", u"EMAIL", u""};
inline constexpr SettingKey MyFax{SettingsFile::User, u"SETT", u"MYFAX", u""};
inline constexpr SettingKey UserName{SettingsFile::User, u"SETT", u"USERNAME", u""};
inline constexpr SettingKey Password{SettingsFile::User, u"SETT", u"PASSW", u""}; // protected
inline constexpr SettingKey StartNoticeSeen{SettingsFile::User, u"SETT", u"STARTNOTICESEEN", u"0"};
inline constexpr SettingKey Language{SettingsFile::User, u"SETT", u"LANGUAGE", u""};
inline constexpr SettingKey AutoReport{SettingsFile::User, u"SETT", u"AUTOREPORT", u"0"};
// The program file, ProgramFolder "ini/params.ini".
inline constexpr SettingKey NoDuplicatesCheck{SettingsFile::Program, u"SETT", u"NODUPSCHECK", u"0"};
inline constexpr SettingKey ServerIp{SettingsFile::Program, u"COMM", u"SERVERIP", u""};
inline constexpr SettingKey ServerIp2{SettingsFile::Program, u"COMM", u"SERVERIP2", u"", &ServerIp};
inline constexpr SettingKey BroadcastIp{SettingsFile::Program, u"COMM", u"BROADCASTIP", u"",
                                        &ServerIp};
inline constexpr SettingKey UseTls{SettingsFile::Program, u"COMM", u"SSL", u"1"};
inline constexpr SettingKey Title{SettingsFile::Program, u"APP", u"TITLE", u"Telvanta"};
inline constexpr SettingKey ShowLogo{SettingsFile::Program, u"APP", u"SHOWLOGO", u"0"};
inline constexpr SettingKey CompanyLine{SettingsFile::Program, u"APP", u"COMPANYLINE",
                                        u"www.telvanta.example"};
inline constexpr SettingKey HomeUrl{SettingsFile::Program, u"APP", u"HOMEURL", u""};
} // namespace settingkey

// The program settings as this user sees them: the installed file with the
// keys of an override that applies to it taken over it. An override that is
// damaged, empty, over the ini read bound or made for another installed file
// is ignored with a log line.
IniDocument readProgramSettings();

// One key of the program settings file that the program changes itself.
struct ProgramSetting {
    QString section;
    QString key;
    QString value;
};
ProgramSetting programSetting(const SettingKey& key, const QString& value);
// Writes the keys into the installed program settings file; when it cannot be
// written, into the per-user override (logged). Throws the installed file's
// AppError ("Unable to write to <path>") when neither can be written.
void writeProgramSettings(const QList<ProgramSetting>& settings);

// ---- Reading and writing ----

// The six keys of the user file, as the settings dialog shows and saves them.
// With them, the interface language the dialog also shows (LANGUAGE).
struct UserSettings {
    QString name;     // Name
    QString company;  // Company
    QString email;    // Email
    QString myfax;    // MyFax
    QString username; // UserName
    QString password; // Password, already turned back into the plain password
    QString language; // Language: a language code (core/language.h); empty: the system's
};
UserSettings readUserSettings();

// The keys of the program file the program reads (readProgramSettings).
struct ProgramFileSettings {
    bool no_check_duplicates = false; // NoDuplicatesCheck
    QString serverip;                 // ServerIp
    QString serverip2;                // ServerIp2
    QString broadcastip;              // BroadcastIp
    bool useSSL = true;               // UseTls
    QString app_title;                // Title
    int showLogo = 0;                 // ShowLogo
    QString companyline;              // CompanyLine
    QString homeURL;                  // HomeUrl
};
ProgramFileSettings readProgramFileSettings();

// Both files: what a send needs.
struct FaxSettings : ProgramFileSettings {
    UserSettings user;
};
// Reads both files, the user's keys first, then the program's.
FaxSettings readFaxSettings();
// The service login is there: a user name and a password.
bool hasCredentials(const UserSettings& settings);
// Writes all six keys in the order NAME, COMPANY, EMAIL, MYFAX, USERNAME, PASSW
// in one atomic write, the password protected, then LANGUAGE (left out while it
// is empty and the file has none). Throws AppError on failure.
void saveUserSettings(const UserSettings& settings);
// [SETT] LANGUAGE of the user file; empty when missing.
QString readLanguageSetting();

// The notice of a user's first start is due until the user has saved the
// settings once (the user file holds the key USERNAME, which the settings
// dialog always writes) or clicked or dismissed the notice ([SETT]
// STARTNOTICESEEN=1).
bool firstStartNoticeDue();
// Records that the user clicked or dismissed the notice. Throws AppError.
void markFirstStartNoticeSeen();

// After an exchange reached only the second server: swap SERVERIP and SERVERIP2
// in the program settings (writeProgramSettings). Throws AppError on failure.
void writeFailoverServers(const QString& oldServerIp, const QString& oldServerIp2);

// The stored form of a password: a marker and base64 of the protected bytes.
inline constexpr const char* kProtectedPasswordMarker = "PROTECTED:";
QString protectPassword(const QString& plain);
// A plain (legacy) value is returned as it is; a protected value that cannot be
// turned back (another user's or damaged) reads as empty, so the user is asked again.
QString unprotectPassword(const QString& stored);

// Whether the cabinet saves a delivery report by itself into UserFolder
// "reports/" when the poll learns that a fax was delivered: [SETT] AUTOREPORT
// of the user file, off when absent. The write throws AppError.
bool readAutoDeliveryReport();
void writeAutoDeliveryReport(bool on);
