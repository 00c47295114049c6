#include "login/form_inputs/password.h"

#include "i18n/translator.h"

std::optional<PasswordValidationError> validatePassword(const QString &value)
{
    if (value.isEmpty())
        return PasswordValidationError::empty;
    if (value.size() < 8)
        return PasswordValidationError::min;
    if (value.size() > 120)
        return PasswordValidationError::max;
    return std::nullopt;
}

QString PasswordValidationErrorExtension::text(PasswordValidationError error)
{
    switch (error) {
    case PasswordValidationError::empty:
        return i18n("Password is empty");
    case PasswordValidationError::min:
        return i18n("Password too short");
    case PasswordValidationError::max:
        return i18n("Password too long");
    }
    return {};
}
