#pragma once

#include <QDateTime>
#include <QString>
#include <nlohmann/json.hpp>

// The mini-CRM bearer token and the local time at which it counts as lapsed. JSON is read from
// {"token", "expired"} (both texts, required) and written as {"expired", "token"}, the time as
// "yyyy-MM-dd HH:mm:ss" in local time.
struct MiniCrmAccess
{
    QString token;
    QDateTime expired;

    static MiniCrmAccess fromJson(const nlohmann::ordered_json &json);
    [[nodiscard]] nlohmann::ordered_json toJson() const;
    static QString formatExpiry(const QDateTime &time);

    friend bool operator==(const MiniCrmAccess &a, const MiniCrmAccess &b)
    {
        return a.token == b.token && a.expired == b.expired;
    }
};
