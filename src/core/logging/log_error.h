#pragma once

#include <QString>
#include <exception>

// The error attached to a log line or a report: its class name (as the filters match it) and its
// text. An empty LogError means "no error given".
struct LogError
{
    QString type;
    QString text;

    LogError() = default;
    LogError(QString type, QString text) : type(std::move(type)), text(std::move(text)) {}
    // A plain text error (its type is "String").
    LogError(const QString &text); // NOLINT(google-explicit-constructor)
    LogError(const char *text);    // NOLINT(google-explicit-constructor)
    LogError(const std::exception &error); // NOLINT(google-explicit-constructor)
    // The exception held by ptr (or "unknown" for a non-standard one).
    static LogError fromPointer(const std::exception_ptr &ptr);
    // The exception being handled; call inside a catch block.
    static LogError current();

    [[nodiscard]] bool isEmpty() const { return type.isEmpty() && text.isEmpty(); }
};
