#pragma once

#include "storage/storage_error.h"

// The storage key exists but cannot be reached now (keychain locked, access refused, no answer).
// This is not a missing key: the store is left as it is instead of being reset.
class StorageKeyUnavailableError final : public StorageError
{
public:
    using StorageError::StorageError;
    [[nodiscard]] QString typeName() const override
    {
        return QStringLiteral("StorageKeyUnavailableError");
    }
};
