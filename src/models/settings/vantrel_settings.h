#pragma once

#include <QString>
#include <nlohmann/json.hpp>

// What the visitor insight shows. Numbers are kept as the texts the settings screen enters.
struct VantrelSettings
{
    QString periodInDays = QStringLiteral("7");
    QString sessionsLimit = QStringLiteral("10");
    bool enabledGeneralInfo = true;
    bool enabledTopPagesForPeriod = true;
    bool enabledAllSessionsForPeriod = true;

    static VantrelSettings defaultState() { return {}; }
    static VantrelSettings fromJson(const nlohmann::ordered_json &json);
    [[nodiscard]] nlohmann::ordered_json toJson() const;
    bool operator==(const VantrelSettings &) const = default;
};
