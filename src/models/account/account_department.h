#pragma once

#include <nlohmann/json.hpp>
#include <QString>

// One department of an account: JSON {"id", "name"}, both required.
struct AccountDepartment
{
    qint64 id = 0;
    QString name;

    static AccountDepartment fromJson(const nlohmann::ordered_json &json);
    [[nodiscard]] nlohmann::ordered_json toJson() const;
    bool operator==(const AccountDepartment &) const = default;
};
