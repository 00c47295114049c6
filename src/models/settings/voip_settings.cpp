#include "voip_settings.h"

#include "json/json_fields.h"

VoIPSettings VoIPSettings::fromJson(const nlohmann::ordered_json &json)
{
    jsonfields::requireObject(json, "\"voIPSettings\"");
    VoIPSettings out;
    out.declineInbound = jsonfields::requireBool(json, "declineInbound");
    out.userSTUNServer = jsonfields::requireString(json, "userSTUNServer");
    return out;
}

nlohmann::ordered_json VoIPSettings::toJson() const
{
    nlohmann::ordered_json out;
    out["declineInbound"] = declineInbound;
    out["userSTUNServer"] = jsonfields::toStd(userSTUNServer);
    return out;
}
