#pragma once

#include "storage/storage_error.h"

// The preferences file exists but is not a JSON object of texts; the store cannot be opened.
class PreferencesFormatError final : public StorageError
{
public:
    using StorageError::StorageError;
    [[nodiscard]] QString typeName() const override { return QStringLiteral("FormatException"); }
};
