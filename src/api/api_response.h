#pragma once

#include "api_exception.h"

#include <QString>
#include <exception>
#include <nlohmann/json.hpp>

enum class ApiResponseStatus { completed, error };

// "ApiResponseStatus.completed" / "ApiResponseStatus.error".
QString toString(ApiResponseStatus status);

// The outcome of one request: completed with the decoded answer body (also when the body holds a
// JSON-RPC "error" member), or failed with a member of the ApiException family.
class ApiResponse
{
public:
    using Json = nlohmann::ordered_json;

    // A completed response with the decoded body.
    static ApiResponse completed(Json data);
    // A failed response made from any thrown value: an ApiException is kept as that very object,
    // anything else is mapped by ApiException::handleException.
    static ApiResponse error(const std::exception_ptr &thrown);

    [[nodiscard]] ApiResponseStatus status() const { return m_status; }
    [[nodiscard]] bool isError() const { return m_status == ApiResponseStatus::error; }
    [[nodiscard]] const Json &data() const { return m_data; }
    // The failure of an error response; null for a completed one.
    [[nodiscard]] const ApiException *exception() const { return m_exception; }
    [[nodiscard]] std::exception_ptr exceptionPointer() const { return m_error; }
    // Throws the exception of an error response as its own class; does nothing when completed.
    void throwIfError() const;

private:
    ApiResponseStatus m_status = ApiResponseStatus::completed;
    Json m_data;
    std::exception_ptr m_error;
    // Points into the exception object that m_error keeps alive.
    const ApiException *m_exception = nullptr;
};
