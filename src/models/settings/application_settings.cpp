/*
 * Reads and writes the window and language settings, checking types but not ranges or known
 * languages.
 */
#include "application_settings.h"

#include "json/json_fields.h"

ApplicationSettings ApplicationSettings::fromJson(const nlohmann::ordered_json &json)
{
    jsonfields::requireObject(json, "\"applicationSettings\"");
    ApplicationSettings out;
    out.alwaysOnTop = jsonfields::requireBool(json, "alwaysOnTop");
    out.lang = jsonfields::requireString(json, "lang");
    // The sizes have fallbacks, unlike the two members above. These numbers repeat the header's
    // defaults, so change both together.
    out.appWidth = jsonfields::realOr(json, "appWidth", 400.0);
    out.appHeight = jsonfields::realOr(json, "appHeight", 710.0);
    return out;
}

nlohmann::ordered_json ApplicationSettings::toJson() const
{
    nlohmann::ordered_json out;
    out["alwaysOnTop"] = alwaysOnTop;
    out["lang"] = jsonfields::toStd(lang);
    out["appWidth"] = appWidth;
    out["appHeight"] = appHeight;
    return out;
}
