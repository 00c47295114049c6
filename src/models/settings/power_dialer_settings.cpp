/*
 * Reads and writes the power-dialer settings; an empty object gives "60", "30" and false.
 */
#include "power_dialer_settings.h"

#include "json/json_fields.h"

PowerDialerSettings PowerDialerSettings::fromJson(const nlohmann::ordered_json &json)
{
    jsonfields::requireObject(json, "\"powerDialerSettings\"");
    // The fallbacks come from a default-constructed record, so the member initialisers in the
    // header remain the one place to change a default.
    const PowerDialerSettings defaults;
    PowerDialerSettings out;
    out.timeoutBetweenCalls
        = jsonfields::stringOr(json, "timeoutBetweenCalls", defaults.timeoutBetweenCalls);
    out.dialingDuration = jsonfields::stringOr(json, "dialingDuration", defaults.dialingDuration);
    out.isPriority = jsonfields::boolOr(json, "isPriority", defaults.isPriority);
    return out;
}

nlohmann::ordered_json PowerDialerSettings::toJson() const
{
    nlohmann::ordered_json out;
    out["timeoutBetweenCalls"] = jsonfields::toStd(timeoutBetweenCalls);
    out["dialingDuration"] = jsonfields::toStd(dialingDuration);
    out["isPriority"] = isPriority;
    return out;
}
