#pragma once

#include <QString>
#include <stdexcept>

// Base of the application's own exceptions. typeName() is the class name that log lines, the
// error-report filters and the translation of messages use (typeid names are mangled).
class AppError : public std::runtime_error
{
public:
    explicit AppError(const QString &message = {})
        : std::runtime_error(message.toStdString()), m_message(message)
    {}
    [[nodiscard]] virtual QString typeName() const { return QStringLiteral("AppError"); }
    [[nodiscard]] virtual QString message() const { return m_message; }
    // The text form used in log lines and reports.
    [[nodiscard]] virtual QString toString() const
    {
        return m_message.isEmpty() ? typeName() : typeName() + u": " + m_message;
    }

private:
    QString m_message;
};
