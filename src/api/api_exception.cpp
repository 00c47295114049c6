#include "api_exception.h"

#include "http_client_error.h"
#include "i18n/translator.h"

#include <nlohmann/json.hpp>

#define TPX_API_EXCEPTION_CTOR(Name)                                                               \
    Name::Name() : ApiExceptionOf(tr(key())) {}

TPX_API_EXCEPTION_CTOR(NoInternetConnection)
TPX_API_EXCEPTION_CTOR(ConnectTimeout)
TPX_API_EXCEPTION_CTOR(SendTimeout)
TPX_API_EXCEPTION_CTOR(ReceiveTimeout)
TPX_API_EXCEPTION_CTOR(BadCertificate)
TPX_API_EXCEPTION_CTOR(RequestCancelled)
TPX_API_EXCEPTION_CTOR(ServiceUnavailable)
TPX_API_EXCEPTION_CTOR(UnauthorizedRequest)
TPX_API_EXCEPTION_CTOR(NotFound)
TPX_API_EXCEPTION_CTOR(RequestTimeout)
TPX_API_EXCEPTION_CTOR(Conflict)
TPX_API_EXCEPTION_CTOR(TooManyRequests)
TPX_API_EXCEPTION_CTOR(InternalServerError)
TPX_API_EXCEPTION_CTOR(UnexpectedError)
TPX_API_EXCEPTION_CTOR(UnableToProcess)
TPX_API_EXCEPTION_CTOR(FormatException)

#undef TPX_API_EXCEPTION_CTOR

std::exception_ptr ApiException::handleExceptionResponse(int statusCode)
{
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
    if (!thrown)
        return std::make_exception_ptr(UnexpectedError());
    try {
        std::rethrow_exception(thrown);
    } catch (const ApiException &) {
        return thrown;
    } catch (const HttpClientError &error) {
        switch (error.kind()) {
        case HttpClientError::Kind::ConnectionTimeout: return std::make_exception_ptr(ConnectTimeout());
        case HttpClientError::Kind::SendTimeout: return std::make_exception_ptr(SendTimeout());
        case HttpClientError::Kind::ReceiveTimeout: return std::make_exception_ptr(ReceiveTimeout());
        case HttpClientError::Kind::BadCertificate: return std::make_exception_ptr(BadCertificate());
        case HttpClientError::Kind::BadResponse: return handleExceptionResponse(error.statusCode());
        case HttpClientError::Kind::Cancel: return std::make_exception_ptr(RequestCancelled());
        case HttpClientError::Kind::ConnectionError:
            return std::make_exception_ptr(NoInternetConnection());
        case HttpClientError::Kind::Unknown: return std::make_exception_ptr(ServiceUnavailable());
        }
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
        if (std::string_view(error.what()).find("is not a subtype of") != std::string_view::npos)
            return std::make_exception_ptr(UnableToProcess());
        return std::make_exception_ptr(UnexpectedError());
    } catch (...) {
        return std::make_exception_ptr(UnexpectedError());
    }
}
