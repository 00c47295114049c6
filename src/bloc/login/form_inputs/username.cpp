#include "login/form_inputs/username.h"

#include "i18n/translator.h"

#include <QRegularExpression>

std::optional<UsernameValidationError> validateUsername(const QString &value)
{
    // ",-." is a character range (comma, hyphen, dot). \z instead of $: a final line break is
    // text like any other and makes the name invalid.
    static const QRegularExpression pattern(QStringLiteral(
        R"(\A(^[ ]*?[a-zA-Z0-9][a-zA-Z0-9_,-.]*(\@[a-zA-Z0-9][a-zA-Z0-9-]{1,61}[a-zA-Z0-9]\.[a-zA-Z]{2,}(\.[a-zA-Z]{2,})?)?[ ]*?)\z)"));
    if (value.isEmpty())
        return UsernameValidationError::empty;
    if (value.size() < 6)
        return UsernameValidationError::min;
    if (value.size() > 120)
        return UsernameValidationError::max;
    if (!pattern.match(value).hasMatch())
        return UsernameValidationError::invalid;
    return std::nullopt;
}

QString UsernameValidationErrorExtension::text(UsernameValidationError error)
{
    switch (error) {
    case UsernameValidationError::empty:
        return i18n("Username is empty");
    case UsernameValidationError::min:
        return i18n("Username too short");
    case UsernameValidationError::max:
        return i18n("Username too long");
    case UsernameValidationError::invalid:
        return i18n("Username contains invalid characters");
    }
    return {};
}
