#pragma once

#include "logging/app_error.h"

// The request was cancelled before it produced a result (its cache was disposed, its owner closed).
class RequestCancelled : public AppError
{
public:
    explicit RequestCancelled(const QString &message = {})
        : AppError(message)
    {}
    [[nodiscard]] QString typeName() const override { return QStringLiteral("RequestCancelled"); }
};
