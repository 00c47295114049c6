#pragma once

#include "logging/app_error.h"

// A feature the running platform does not have.
class UnimplementedError final : public AppError
{
public:
    using AppError::AppError;
    [[nodiscard]] QString typeName() const override { return QStringLiteral("UnimplementedError"); }
};
