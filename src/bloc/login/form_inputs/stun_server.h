#pragma once

#include "login/form_inputs/form_input.h"

#include <QString>
#include <optional>

enum class STUNServerValidationError { min, max, invalid };

// Empty (no STUN server of the user's own), or text holding somewhere a "host.domain.tld:port".
std::optional<STUNServerValidationError> validateSTUNServer(const QString &value);

using STUNServer = FormInput<STUNServerValidationError, &validateSTUNServer>;

struct STUNServerValidationErrorExtension
{
    static QString text(STUNServerValidationError error);
};
