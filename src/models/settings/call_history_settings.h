#pragma once

#include <QString>
#include <nlohmann/json.hpp>

// Period and length of the call history, as texts.
struct CallHistorySettings
{
    QString periodInDays = QStringLiteral("7");
    QString callsLimit = QStringLiteral("25");

    static CallHistorySettings defaultState() { return {}; }
    static CallHistorySettings fromJson(const nlohmann::ordered_json &json);
    [[nodiscard]] nlohmann::ordered_json toJson() const;
    bool operator==(const CallHistorySettings &) const = default;
};
