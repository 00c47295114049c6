/*
 * Builds the two outcomes of a request; a failure goes through ApiException::handleException
 * first, so even a null pointer gives an error response that holds an UnexpectedError.
 */
#include "api_response.h"

QString toString(ApiResponseStatus status)
{
    return status == ApiResponseStatus::completed ? QStringLiteral("ApiResponseStatus.completed")
                                                  : QStringLiteral("ApiResponseStatus.error");
}

ApiResponse ApiResponse::completed(Json data)
{
    ApiResponse response;
    response.m_status = ApiResponseStatus::completed;
    response.m_data = std::move(data);
    return response;
}

ApiResponse ApiResponse::error(const std::exception_ptr &thrown)
{
    ApiResponse response;
    response.m_status = ApiResponseStatus::error;
    response.m_error = ApiException::handleException(thrown);
    try {
        // An exception_ptr gives no direct access to its object, so it is thrown once more to
        // reach it by reference.
        std::rethrow_exception(response.m_error);
    } catch (const ApiException &exception) {
        response.m_exception = &exception;
    }
    return response;
}

void ApiResponse::throwIfError() const
{
    if (m_status == ApiResponseStatus::error && m_error)
        std::rethrow_exception(m_error);
}
