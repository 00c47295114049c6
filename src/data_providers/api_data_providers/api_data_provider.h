#pragma once

#include "api_client.h"
#include "logging/app_logs.h"

#include <QString>
#include <memory>
#include <nlohmann/json.hpp>

// Base of every data provider that talks to the service. Each holds its own client, so headers
// one provider sets stay private to it.
//
// The pattern every request follows: log "Class:method"; post the envelope; an error response
// throws its exception; (most) a service "error" member throws ErrorResponse; read the result.
// Any failure on the way is logged under "Class:method" and reaches the caller as a member of
// the ApiException family only (rethrowAsApiException inside the catch block).
class APIDataProvider
{
public:
    using Json = nlohmann::ordered_json;

    explicit APIDataProvider(std::unique_ptr<ApiClient> client);
    virtual ~APIDataProvider();

    [[nodiscard]] ApiClient &client() const { return *m_client; }

    // The local date of the moment days × 24 hours before now, "yyyy-MM-dd".
    [[nodiscard]] QString getDateFrom(int days) const;

protected:
    // Throws ErrorResponse with the text of "error"."message" when body carries a service error
    // (a message that is missing or not text is a failed type check).
    static void throwIfServiceError(const Json &body);
    // Call inside a catch block: logs where with the failure at level, then throws the
    // ApiException the failure maps to (an ApiException itself passes unchanged).
    [[noreturn]] static void rethrowAsApiException(const QString &where,
                                                   LogLevel level = LogLevel::Error);

private:
    std::unique_ptr<ApiClient> m_client;
};
