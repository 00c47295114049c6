#pragma once

#include "logging/app_error.h"

// The request was cancelled before it produced a result (its cache was disposed, its owner closed).
// Not the API family's RequestCancelled: a cache knows nothing of requests to the service, and one
// name for two classes would break the program wherever both meet.
class CacheRequestCancelled : public AppError
{
public:
    explicit CacheRequestCancelled(const QString &message = {})
        : AppError(message)
    {}
    [[nodiscard]] QString typeName() const override { return QStringLiteral("RequestCancelled"); }
};
