/*
 * Reads a sender number and its integration from a JSON object; both texts are required.
 */
#include "sms_messenger_number.h"

#include "json/json_fields.h"

SMSMessengerNumber SMSMessengerNumber::fromJson(const nlohmann::ordered_json &json)
{
    using namespace jsonfields;
    requireObject(json, "sms number");
    return {requireString(json, "n_alias"), requireString(json, "integration")};
}
