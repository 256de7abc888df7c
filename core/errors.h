#pragma once
// The program's own error type. Operations that fail throw it; window handlers
// catch it and show its message, as the platform's error box would.

#include <QByteArray>
#include <QString>
#include <exception>

class AppError : public std::exception {
public:
    explicit AppError(QString message, const char* className = "Exception")
        : m_message(std::move(message)), m_utf8(m_message.toUtf8()), m_className(className) {}

    const QString& message() const noexcept { return m_message; }
    // The class name an error report shows before the message.
    const char* className() const noexcept { return m_className; }
    const char* what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_message;
    QByteArray m_utf8;
    const char* m_className;
};
