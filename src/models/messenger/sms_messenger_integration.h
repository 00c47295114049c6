#pragma once

#include <QString>
#include <nlohmann/json.hpp>

// The integrations that carry SMS, compared case-sensitively with the service's names.
enum class IntegrationThatSupportSMSMessage { telnyx, peoplefone, didww, turbosms };

// An active SMS integration of a project; botName is its own sender.
class SMSMessengerIntegration
{
public:
    QString integrationName;
    QString botName;

    // Whether name is one of the SMS integrations (exact, case-sensitive).
    static bool checkIntegrationIsSMSService(const QString &name);
    // Throws on a missing or mistyped member.
    static SMSMessengerIntegration fromJson(const nlohmann::ordered_json &json);
    bool operator==(const SMSMessengerIntegration &) const = default;
};
