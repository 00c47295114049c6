#pragma once

#include "logging/app_error.h"

// A failure of the local storage. Its message never carries a stored value or a key.
class StorageError : public AppError
{
public:
    using AppError::AppError;
    [[nodiscard]] QString typeName() const override { return QStringLiteral("StorageError"); }
};
