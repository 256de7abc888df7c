/*
 * Builds a temporary folder tree and an environment pointing into it, for handing to child
 * processes. This process's own environment isn't changed. The folders go away with the object, so
 * it must outlive the processes using them.
 */
#include "processsandbox.h"

#include <QDir>
#include <QFile>

namespace testutil {

ProcessSandbox::ProcessSandbox() {
    // The environment stays empty in this case, so check isValid() before starting anything.
    if (!m_root.isValid())
        return;
    const QString root = m_root.path();
    m_valid = true;
    for (const char* sub : {"home", "run", "config", "data", "cache", "tmp"})
        m_valid = QDir(root).mkpath(QString::fromLatin1(sub)) && m_valid;
    QFile::setPermissions(root + QStringLiteral("/run"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // Starts from a full copy so that PATH and the like carry over; the inserts below replace
    // inherited values.
    m_environment = QProcessEnvironment::systemEnvironment();
    m_environment.insert(QStringLiteral("HOME"), root + QStringLiteral("/home"));
    m_environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), root + QStringLiteral("/run"));
    m_environment.insert(QStringLiteral("XDG_CONFIG_HOME"), root + QStringLiteral("/config"));
    m_environment.insert(QStringLiteral("XDG_DATA_HOME"), root + QStringLiteral("/data"));
    m_environment.insert(QStringLiteral("XDG_CACHE_HOME"), root + QStringLiteral("/cache"));
    m_environment.insert(QStringLiteral("TMPDIR"), root + QStringLiteral("/tmp"));
    // No session bus: the processes never reach the desktop keyring.
    m_environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    m_environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    m_environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    m_environment.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("faxdesk.*=true"));
    m_environment.insert(QStringLiteral("QT_MESSAGE_PATTERN"),
                         QStringLiteral("%{category}: %{message}"));
}

} // namespace testutil
