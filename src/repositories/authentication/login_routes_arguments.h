#pragma once

#include <QString>

// What the sign-in route shows on arrival: a message with a link, or nothing (three empty texts).
struct LoginRoutesArguments
{
    QString message;
    QString link;
    QString linkText;

    [[nodiscard]] bool hasMessage() const { return !message.isEmpty(); }
    bool operator==(const LoginRoutesArguments &) const = default;
};
