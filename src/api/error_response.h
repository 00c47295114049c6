#pragma once

#include "api_exception.h"

// A service error carried in a completed answer ("error"."message"). Its text is the service's
// own message, shown as it stands (not translated).
class ErrorResponse final : public ApiExceptionOf<ErrorResponse>
{
public:
    explicit ErrorResponse(const QString &message)
        : ApiExceptionOf(message)
    {}
    [[nodiscard]] QString typeName() const override { return QStringLiteral("ErrorResponse"); }
};
