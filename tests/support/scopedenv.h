#pragma once
// An environment variable set for one scope: the destructor restores the value
// it had before, or removes it when it had none, also when an assertion ends
// the test early.

#include <QByteArray>

#include <optional>
#include <utility>

namespace testutil {

class ScopedEnv {
public:
    // Sets name to value; a null value removes it.
    ScopedEnv(const char* name, const QByteArray& value) : m_name(name) {
        if (qEnvironmentVariableIsSet(name))
            m_old = qgetenv(name);
        set(value);
    }
    ~ScopedEnv() {
        if (m_old)
            qputenv(m_name, *m_old);
        else
            qunsetenv(m_name);
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

    // Gives the variable another value for the rest of the scope.
    void set(const QByteArray& value) {
        if (value.isNull())
            qunsetenv(m_name);
        else
            qputenv(m_name, value);
    }

private:
    const char* m_name;
    std::optional<QByteArray> m_old;
};

} // namespace testutil
