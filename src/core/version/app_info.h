#pragma once

#include <QString>
#include <nlohmann/json.hpp>

// The identity of the running build: how the application names itself to the service.
struct AppInfo
{
    QString name;
    QString version;
    QString branch;
    QString commit;
    QString platform;

    bool operator==(const AppInfo &) const = default;

    // The members in this order: name, version, branch, commit, platform.
    [[nodiscard]] nlohmann::ordered_json toJson() const;
    // Requires all five members as text (throws nlohmann::json::exception otherwise).
    static AppInfo fromJson(const nlohmann::ordered_json &json);
};
