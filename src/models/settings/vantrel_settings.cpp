/*
 * Turns the visitor insight settings into a JSON object and back, with one key for each field,
 * named as the field is. Both directions must change together: fromJson requires all five keys, so
 * a key that toJson no longer writes makes the stored object unreadable.
 */
#include "vantrel_settings.h"

#include "json/json_fields.h"

VantrelSettings VantrelSettings::fromJson(const nlohmann::ordered_json &json)
{
    jsonfields::requireObject(json, "\"vantrelSettings\"");
    // The defaults of out are all overwritten below, so they never fill a gap in json.
    VantrelSettings out;
    out.periodInDays = jsonfields::requireString(json, "periodInDays");
    out.sessionsLimit = jsonfields::requireString(json, "sessionsLimit");
    out.enabledGeneralInfo = jsonfields::requireBool(json, "enabledGeneralInfo");
    out.enabledTopPagesForPeriod = jsonfields::requireBool(json, "enabledTopPagesForPeriod");
    out.enabledAllSessionsForPeriod = jsonfields::requireBool(json, "enabledAllSessionsForPeriod");
    return out;
}

nlohmann::ordered_json VantrelSettings::toJson() const
{
    nlohmann::ordered_json out;
    out["periodInDays"] = jsonfields::toStd(periodInDays);
    out["sessionsLimit"] = jsonfields::toStd(sessionsLimit);
    out["enabledGeneralInfo"] = enabledGeneralInfo;
    out["enabledTopPagesForPeriod"] = enabledTopPagesForPeriod;
    out["enabledAllSessionsForPeriod"] = enabledAllSessionsForPeriod;
    return out;
}
