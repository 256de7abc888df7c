#pragma once
// Whose print job the CUPS backend may deliver. The job names its user and the
// backend, started as root, becomes that user: never root, never a system
// account (a uid below UID_MIN of /etc/login.defs) and never an account that
// cannot log in (a nologin shell, a locked password, an expired account).

#include <QString>
#include <QStringList>

#include <optional>
#include <sys/types.h>

struct PrintAccount {
    uid_t uid = 0;
    QString name;
    QString shell;
    // The password field of the account's shadow entry; nullopt when there is
    // none or it cannot be read.
    std::optional<QString> password;
    // The day the account expires (days since 1970-01-01); 0 or less: never.
    long expiresOnDay = -1;
};

inline constexpr uid_t kDefaultUidMin = 1000;

// UID_MIN of the lines of a login.defs file; kDefaultUidMin when not set.
uid_t uidMinFromLoginDefs(const QStringList& lines);
// UID_MIN of /etc/login.defs; kDefaultUidMin when the file or the setting is missing.
uid_t systemUidMin();

// Why a job of `account` must not be delivered, in one line that names the
// account; empty when it may be. `today` counts days since 1970-01-01.
QString printAccountRefusal(const PrintAccount& account, uid_t uidMin, long today);
