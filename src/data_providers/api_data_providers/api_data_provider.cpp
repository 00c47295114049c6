/*
 * Gives service requests their common parts: an owned client, a start date for queries, and the
 * path that turns failures into exceptions. What throwIfServiceError() throws inside a provider's
 * try block is meant to reach that provider's catch block.
 */
#include "api_data_provider.h"

#include "api_response.h"
#include "error_response.h"
#include "json/json_fields.h"

#include <QDateTime>

APIDataProvider::APIDataProvider(std::unique_ptr<ApiClient> client)
    : m_client(std::move(client))
{
    // A null client is replaced here, so client() can dereference without a check.
    if (!m_client)
        m_client = std::make_unique<ApiClient>();
}

APIDataProvider::~APIDataProvider() = default;

QString APIDataProvider::getDateFrom(int days) const
{
    appLogs->d(QStringLiteral("APIDataProvider:getDateFrom"));
    // Widening days first keeps the product out of int range trouble: 30000 days are 2592000000
    // seconds.
    const QDateTime from = QDateTime::currentDateTime().addSecs(-qint64(days) * 24 * 3600);
    return from.toString(QStringLiteral("yyyy-MM-dd"));
}

void APIDataProvider::throwIfServiceError(const Json &body)
{
    if (!body.is_object())
        return;
    const auto error = body.find("error");
    if (error == body.end() || error->is_null())
        return;
    throw ErrorResponse(jsonfields::requireString(*error, "message"));
}

void APIDataProvider::rethrowAsApiException(const QString &where, LogLevel level)
{
    const std::exception_ptr failure = std::current_exception();
    const LogError error = LogError::fromPointer(failure);
    if (level == LogLevel::Debug)
        appLogs->d(where, error);
    else
        appLogs->e(where, error);
    const ApiResponse response = ApiResponse::error(failure);
    response.throwIfError();
    // Keeps the noreturn promise should throwIfError() come back.
    throw UnexpectedError();
}
