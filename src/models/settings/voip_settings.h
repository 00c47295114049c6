#pragma once

#include <QString>
#include <nlohmann/json.hpp>

// The decline rule for incoming calls and the user's STUN server ("host:port", empty for none).
struct VoIPSettings
{
    bool declineInbound = true;
    QString userSTUNServer;

    static VoIPSettings defaultState() { return {}; }
    static VoIPSettings fromJson(const nlohmann::ordered_json &json);
    [[nodiscard]] nlohmann::ordered_json toJson() const;
    bool operator==(const VoIPSettings &) const = default;
};
