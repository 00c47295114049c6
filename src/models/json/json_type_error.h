#pragma once

#include "logging/app_error.h"

// A JSON record that cannot be read: a required key missing or null, or a value of another type.
// The message names the key, never the value (records carry credentials).
class JsonTypeError final : public AppError
{
public:
    using AppError::AppError;
    [[nodiscard]] QString typeName() const override { return QStringLiteral("TypeError"); }
};
