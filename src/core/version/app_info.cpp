/*
 * Converts the build's identity to a JSON object and back. Both directions spell out the same five
 * keys, so a key changed in one must change in the other or the round trip throws.
 */
#include "app_info.h"

namespace {
QString textMember(const nlohmann::ordered_json &json, const char *key)
{
    // at() throws for a missing member, get<std::string>() for one that is not text.
    return QString::fromStdString(json.at(key).get<std::string>());
}
} // namespace

nlohmann::ordered_json AppInfo::toJson() const
{
    // ordered_json keeps insertion order, so these assignments fix the member order of the
    // serialized text.
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    json["name"] = name.toStdString();
    json["version"] = version.toStdString();
    json["branch"] = branch.toStdString();
    json["commit"] = commit.toStdString();
    json["platform"] = platform.toStdString();
    return json;
}

AppInfo AppInfo::fromJson(const nlohmann::ordered_json &json)
{
    return AppInfo{textMember(json, "name"), textMember(json, "version"),
                   textMember(json, "branch"), textMember(json, "commit"),
                   textMember(json, "platform")};
}
