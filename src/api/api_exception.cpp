/*
 * Sorts failures of very different origin into one family of translated exceptions.
 * handleException finds out what was thrown by throwing it again into an ordered list of handlers,
 * and an HTTP failure that carries a status goes on to handleExceptionResponse. Both hand back an
 * exception pointer, so the caller decides when to throw. The English keys in the constructors
 * repeat those in the header's macro list, and the two must be changed together.
 */
#include "api_exception.h"

#include "http_client_error.h"
#include "i18n/translator.h"
#include "json/json_type_error.h"

#include <nlohmann/json.hpp>

// Each message is translated when the exception is made (spelled out so the translation-table
// check finds every key).
NoInternetConnection::NoInternetConnection()
    : ApiExceptionOf(i18n(QStringLiteral("No internet connection")))
{}
ConnectTimeout::ConnectTimeout()
    : ApiExceptionOf(i18n(QStringLiteral("Connection request timeout")))
{}
SendTimeout::SendTimeout()
    : ApiExceptionOf(i18n(QStringLiteral("Send timeout in connection with API server")))
{}
ReceiveTimeout::ReceiveTimeout()
    : ApiExceptionOf(i18n(QStringLiteral("Connection receive timeout")))
{}
BadCertificate::BadCertificate()
    : ApiExceptionOf(i18n(QStringLiteral("Invalid SSL certificate")))
{}
RequestCancelled::RequestCancelled()
    : ApiExceptionOf(i18n(QStringLiteral("Request Cancelled")))
{}
ServiceUnavailable::ServiceUnavailable()
    : ApiExceptionOf(i18n(QStringLiteral("Service unavailable")))
{}
UnauthorizedRequest::UnauthorizedRequest()
    : ApiExceptionOf(i18n(QStringLiteral("Unauthorized request error occurred")))
{}
NotFound::NotFound()
    : ApiExceptionOf(i18n(QStringLiteral("Not found request error occurred")))
{}
// The text is the same as that of ConnectTimeout; only the type tells a 408 answer from a
// connection set-up that took too long.
RequestTimeout::RequestTimeout()
    : ApiExceptionOf(i18n(QStringLiteral("Connection request timeout")))
{}
Conflict::Conflict()
    : ApiExceptionOf(i18n(QStringLiteral("Error due to a conflict")))
{}
TooManyRequests::TooManyRequests()
    : ApiExceptionOf(i18n(QStringLiteral("Too many requests")))
{}
InternalServerError::InternalServerError()
    : ApiExceptionOf(i18n(QStringLiteral("Internal Server Error")))
{}
UnexpectedError::UnexpectedError()
    : ApiExceptionOf(i18n(QStringLiteral("Unexpected error occurred")))
{}
UnableToProcess::UnableToProcess()
    : ApiExceptionOf(i18n(QStringLiteral("Unable to process the data")))
{}
FormatException::FormatException()
    : ApiExceptionOf(i18n(QStringLiteral("Format error occurred")))
{}

std::exception_ptr ApiException::handleExceptionResponse(int statusCode)
{
    // 400, 401 and 403 share one type, so a caller cannot tell them apart afterwards. A code
    // without its own case, such as 502 or the 0 of a missing answer, ends as UnexpectedError.
    switch (statusCode) {
    case 400:
    case 401:
    case 403: return std::make_exception_ptr(UnauthorizedRequest());
    case 404: return std::make_exception_ptr(NotFound());
    case 408: return std::make_exception_ptr(RequestTimeout());
    case 409: return std::make_exception_ptr(Conflict());
    case 429: return std::make_exception_ptr(TooManyRequests());
    case 500: return std::make_exception_ptr(InternalServerError());
    case 503: return std::make_exception_ptr(ServiceUnavailable());
    default: return std::make_exception_ptr(UnexpectedError());
    }
}

std::exception_ptr ApiException::handleException(const std::exception_ptr &thrown)
{
    // Rethrowing a null pointer is undefined behaviour, so it has to be caught before the try
    // block.
    if (!thrown)
        return std::make_exception_ptr(UnexpectedError());
    try {
        // The first matching handler wins, so derived types must stand before their bases:
        // ApiException before AppError, and HttpClientError and the two nlohmann types before
        // std::exception.
        std::rethrow_exception(thrown);
    } catch (const ApiException &) {
        // Returning the pointer itself keeps the object and its text, for example the service's
        // own message in an ErrorResponse.
        return thrown;
    } catch (const JsonTypeError &) {
        // A failed type check while reading a record: a member missing or of another type.
        return std::make_exception_ptr(UnableToProcess());
    } catch (const HttpClientError &error) {
        switch (error.kind()) {
        case HttpClientError::Kind::ConnectionTimeout:
            return std::make_exception_ptr(ConnectTimeout());
        case HttpClientError::Kind::SendTimeout: return std::make_exception_ptr(SendTimeout());
        case HttpClientError::Kind::ReceiveTimeout:
            return std::make_exception_ptr(ReceiveTimeout());
        case HttpClientError::Kind::BadCertificate:
            return std::make_exception_ptr(BadCertificate());
        // The one kind that looks at the status code: a BadResponse with 404 becomes NotFound.
        case HttpClientError::Kind::BadResponse: return handleExceptionResponse(error.statusCode());
        case HttpClientError::Kind::Cancel: return std::make_exception_ptr(RequestCancelled());
        case HttpClientError::Kind::ConnectionError:
            return std::make_exception_ptr(NoInternetConnection());
        case HttpClientError::Kind::Unknown: return std::make_exception_ptr(ServiceUnavailable());
        }
        // Reached only for a value outside the enumerators, since each named kind returns above.
        return std::make_exception_ptr(ServiceUnavailable());
    } catch (const AppError &) {
        // Another error of the application's own: not a failed type check.
        return std::make_exception_ptr(UnexpectedError());
    } catch (const nlohmann::json::type_error &) {
        // A JSON member of the wrong type.
        return std::make_exception_ptr(UnableToProcess());
    } catch (const nlohmann::json::out_of_range &) {
        // A required JSON member that is missing.
        return std::make_exception_ptr(UnableToProcess());
    } catch (const std::exception &error) {
        // Here the type says nothing, so a failed type check is recognised by its wording alone.
        if (std::string_view(error.what()).find("is not a subtype of") != std::string_view::npos)
            return std::make_exception_ptr(UnableToProcess());
        return std::make_exception_ptr(UnexpectedError());
    } catch (...) {
        // Catches thrown values that do not derive from std::exception, such as an int.
        return std::make_exception_ptr(UnexpectedError());
    }
}
