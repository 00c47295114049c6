#pragma once

#include <QString>
#include <nlohmann/json.hpp>

// Window and language. The sizes are real numbers, written with a fraction (400.0).
struct ApplicationSettings
{
    bool alwaysOnTop = true;
    QString lang = QStringLiteral("en");
    double appWidth = 400.0;
    double appHeight = 710.0;

    static ApplicationSettings defaultState() { return {}; }
    static ApplicationSettings fromJson(const nlohmann::ordered_json &json);
    [[nodiscard]] nlohmann::ordered_json toJson() const;
    bool operator==(const ApplicationSettings &) const = default;
};
