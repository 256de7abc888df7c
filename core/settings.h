#pragma once
// The two settings files, both named params.ini and in the program's ini dialect:
//  - the program settings file, ProgramFolder "ini/params.ini" (server, TLS, look);
//  - the user settings file, UserFolder "params.ini" (sender details, credentials).
// Nothing is cached: every read opens the files afresh.

#include <QString>

QString programSettingsPath();
QString userSettingsPath();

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
// in the program file. Throws AppError on failure.
void writeFailoverServers(const QString& oldServerIp, const QString& oldServerIp2);

// The stored form of a password: a marker and base64 of the protected bytes.
inline constexpr const char* kProtectedPasswordMarker = "PROTECTED:";
QString protectPassword(const QString& plain);
// A plain (legacy) value is returned as it is; a protected value that cannot be
// turned back (another user's or damaged) reads as empty, so the user is asked again.
QString unprotectPassword(const QString& stored);
