#pragma once

#include <QString>
#include <nlohmann/json.hpp>

// Pause between power-dialer calls and ring time (texts, in seconds), and its priority over
// incoming calls. Every key is optional on reading.
struct PowerDialerSettings
{
    QString timeoutBetweenCalls = QStringLiteral("60");
    QString dialingDuration = QStringLiteral("30");
    bool isPriority = false;

    static PowerDialerSettings defaultState() { return {}; }
    static PowerDialerSettings fromJson(const nlohmann::ordered_json &json);
    [[nodiscard]] nlohmann::ordered_json toJson() const;
    bool operator==(const PowerDialerSettings &) const = default;
};
