#pragma once

#include <QString>
#include <nlohmann/json.hpp>
#include <optional>

// The decline rule for incoming calls and the user's STUN server ("host:port", empty for none).
struct VoIPSettings
{
    bool declineInbound = true;
    QString userSTUNServer;

    static VoIPSettings defaultState() { return {}; }
    // The "host.domain.tld:port" found in text, with the port in 1..65535; nothing when text
    // holds none. Only this part may go into an ICE entry: anything around it breaks calls.
    static std::optional<QString> stunAddressOf(const QString &text);
    static VoIPSettings fromJson(const nlohmann::ordered_json &json);
    [[nodiscard]] nlohmann::ordered_json toJson() const;
    bool operator==(const VoIPSettings &) const = default;
};
