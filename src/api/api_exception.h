#pragma once

#include "logging/app_error.h"

#include <QString>
#include <exception>

// A failed request as the rest of the application sees it: one translated message, fixed when the
// exception is made, which is also its whole text form (no class name in front). Data providers
// throw only members of this family.
class ApiException : public AppError
{
public:
    [[nodiscard]] QString typeName() const override = 0;
    [[nodiscard]] QString toString() const override { return message(); }
    // Throws this exception as its own class (for a holder that only knows the base).
    [[noreturn]] virtual void raise() const = 0;

    // Any thrown value as a member of the family: an ApiException passes unchanged (the same
    // object), an HTTP client failure by its kind, a failed type check while reading JSON becomes
    // UnableToProcess, anything else (or nothing) UnexpectedError.
    static std::exception_ptr handleException(const std::exception_ptr &thrown);
    // The member of the family for an HTTP status code (0: no answer).
    static std::exception_ptr handleExceptionResponse(int statusCode);

protected:
    explicit ApiException(const QString &message)
        : AppError(message)
    {}
};

template<typename Derived>
class ApiExceptionOf : public ApiException
{
public:
    [[noreturn]] void raise() const override { throw static_cast<const Derived &>(*this); }

protected:
    using ApiException::ApiException;
};

// The members made from a transport failure or an HTTP status. Each translates its English key
// when it is made, so a later change of language leaves an existing message as it was.
#define TPX_API_EXCEPTION(Name, englishKey)                                                        \
    class Name final : public ApiExceptionOf<Name>                                                 \
    {                                                                                              \
    public:                                                                                        \
        Name();                                                                                    \
        static QString key() { return QStringLiteral(englishKey); }                                \
        [[nodiscard]] QString typeName() const override { return QStringLiteral(#Name); }          \
    };

TPX_API_EXCEPTION(NoInternetConnection, "No internet connection")
TPX_API_EXCEPTION(ConnectTimeout, "Connection request timeout")
TPX_API_EXCEPTION(SendTimeout, "Send timeout in connection with API server")
TPX_API_EXCEPTION(ReceiveTimeout, "Connection receive timeout")
TPX_API_EXCEPTION(BadCertificate, "Invalid SSL certificate")
TPX_API_EXCEPTION(RequestCancelled, "Request Cancelled")
TPX_API_EXCEPTION(ServiceUnavailable, "Service unavailable")
TPX_API_EXCEPTION(UnauthorizedRequest, "Unauthorized request error occurred")
TPX_API_EXCEPTION(NotFound, "Not found request error occurred")
TPX_API_EXCEPTION(RequestTimeout, "Connection request timeout")
TPX_API_EXCEPTION(Conflict, "Error due to a conflict")
TPX_API_EXCEPTION(TooManyRequests, "Too many requests")
TPX_API_EXCEPTION(InternalServerError, "Internal Server Error")
TPX_API_EXCEPTION(UnexpectedError, "Unexpected error occurred")
TPX_API_EXCEPTION(UnableToProcess, "Unable to process the data")
TPX_API_EXCEPTION(FormatException, "Format error occurred")

#undef TPX_API_EXCEPTION
