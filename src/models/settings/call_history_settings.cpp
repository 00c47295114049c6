/*
 * Reads and writes the two call-history texts, both required. Just their type is checked here, so
 * "abc" passes; Settings refuses it in a copy from the service.
 */
#include "call_history_settings.h"

#include "json/json_fields.h"

CallHistorySettings CallHistorySettings::fromJson(const nlohmann::ordered_json &json)
{
    jsonfields::requireObject(json, "\"callHistorySettings\"");
    CallHistorySettings out;
    out.periodInDays = jsonfields::requireString(json, "periodInDays");
    out.callsLimit = jsonfields::requireString(json, "callsLimit");
    return out;
}

nlohmann::ordered_json CallHistorySettings::toJson() const
{
    nlohmann::ordered_json out;
    out["periodInDays"] = jsonfields::toStd(periodInDays);
    out["callsLimit"] = jsonfields::toStd(callsLimit);
    return out;
}
