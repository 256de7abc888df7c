#pragma once
// A private world for faxdesk processes started by a test.

#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>

namespace testutil {

// Below one temporary folder: home, runtime (owner-only, as the system makes
// it), config, data, cache and temp folders, and a process environment that
// points at them, with the offscreen platform, a UTF-8 locale and every
// faxdesk log category on ("category: message" lines). Processes started with
// it meet only each other, and what they write (error reports included) stays
// in the folder.
class ProcessSandbox {
public:
    // Makes the folders; isValid() says whether they all exist.
    ProcessSandbox();

    bool isValid() const { return m_valid; }
    QString path() const { return m_root.path(); }
    const QProcessEnvironment& environment() const { return m_environment; }

private:
    QTemporaryDir m_root;
    bool m_valid = false;
    QProcessEnvironment m_environment;
};

} // namespace testutil
