#pragma once

#include <QString>
#include <nlohmann/json.hpp>

// One department of an account: JSON {"id", "name"}, both required.
struct AccountDepartment
{
    qint64 id = 0;
    QString name;

    static AccountDepartment fromJson(const nlohmann::ordered_json &json);
    [[nodiscard]] nlohmann::ordered_json toJson() const;
    bool operator==(const AccountDepartment &) const = default;
};
