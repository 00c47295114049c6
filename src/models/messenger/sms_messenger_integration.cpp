/*
 * Recognises SMS integrations by name and reads an integration record from JSON.
 */
#include "sms_messenger_integration.h"

#include "json/json_fields.h"

bool SMSMessengerIntegration::checkIntegrationIsSMSService(const QString &name)
{
    // These names repeat the enumerators of IntegrationThatSupportSMSMessage by hand, so a new
    // integration has to be added in both places.
    return name == u"telnyx" || name == u"peoplefone" || name == u"didww" || name == u"turbosms";
}

SMSMessengerIntegration SMSMessengerIntegration::fromJson(const nlohmann::ordered_json &json)
{
    using namespace jsonfields;
    requireObject(json, "integration");
    return {requireString(json, "integrationName"), requireString(json, "botName")};
}
