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
// Writes the keys into the installed program settings file; when it cannot be
// written, into the per-user override (logged). Throws the installed file's
// AppError ("Unable to write to <path>") when neither can be written.
void writeProgramSettings(const QList<ProgramSetting>& settings);

// What getSettingsFromIni reads, under the field names the Send Fax dialog uses.
struct FaxSettings {
    // user file, section SETT
    QString emailstr;    // EMAIL
    QString passwstr;    // PASSW, already turned back into the plain password
    QString companyname; // COMPANY
    QString fullname;    // NAME
    QString username;    // USERNAME
    QString mynumber;    // MYFAX
    // program file
    bool no_check_duplicates = false; // [SETT] NODUPSCHECK
    QString serverip;                 // [COMM] SERVERIP
    QString serverip2;                // [COMM] SERVERIP2, default SERVERIP
    QString broadcastip;              // [COMM] BROADCASTIP, default SERVERIP
    bool useSSL = true;               // [COMM] SSL
    QString app_title;                // [APP] TITLE
    int showLogo = 0;                 // [APP] SHOWLOGO
    QString companyline;              // [APP] COMPANYLINE
    QString homeURL;                  // [APP] HOMEURL
};

inline constexpr const char* kDefaultTitle = "Telvanta";
inline constexpr const char* kDefaultCompanyLine = "www.telvanta.example";

// Reads both files, the user's keys first, then the program's; the defaults of
// SERVERIP2 and BROADCASTIP are the SERVERIP just read.
FaxSettings readFaxSettings();
// The cabinet's own reading of [COMM] SSL (default true).
bool readUseSSL();

// The six keys of the user file, as the settings dialog shows and saves them.
struct UserSettings {
    QString name, company, email, myfax, username, password;
};
UserSettings readUserSettings();
// The service login is there: a user name and a password.
bool hasCredentials(const UserSettings& settings);
// Writes all six keys in the order NAME, COMPANY, EMAIL, MYFAX, USERNAME, PASSW
// in one atomic write, the password protected. Throws AppError on failure.
void saveUserSettings(const UserSettings& settings);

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
