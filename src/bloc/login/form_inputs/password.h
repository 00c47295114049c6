#pragma once

#include "login/form_inputs/form_input.h"

#include <QString>
#include <optional>

enum class PasswordValidationError { empty, min, max };

// Any characters, 8 to 120 of them.
std::optional<PasswordValidationError> validatePassword(const QString &value);

using Password = FormInput<PasswordValidationError, &validatePassword>;

struct PasswordValidationErrorExtension
{
    static QString text(PasswordValidationError error);
};
