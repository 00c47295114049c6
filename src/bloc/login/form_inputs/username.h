#pragma once

#include "login/form_inputs/form_input.h"

#include <QString>
#include <optional>

enum class UsernameValidationError { empty, min, max, invalid };

// A SIP account name or an e-mail address, blanks around it allowed.
std::optional<UsernameValidationError> validateUsername(const QString &value);

using Username = FormInput<UsernameValidationError, &validateUsername>;

struct UsernameValidationErrorExtension
{
    // The translated message of the error.
    static QString text(UsernameValidationError error);
};
