#pragma once

#include <QList>
#include <QString>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>

// A visitor on the customer's web site now, with the phone number the site captured. Records are
// held by shared pointer and compared by identity: every refreshed list is a new list.
struct ClientOnSite
{
    QString fio;
    QString userfield;
    QString currentPage;
    QString clientId;
    qint64 sessionDuration = 0;
    std::optional<qint64> clvrContactId;

    // Requires "userfield", "current_page", "client_id", "session_duration", "pages" (text) and
    // "calldate" (text of whole Unix seconds); a bad "calldate" is an unexpected answer, any
    // other missing or ill-typed member a failed type check.
    static ClientOnSite fromJson(const nlohmann::ordered_json &json);

    // The name, or the formatted phone number when there is none.
    [[nodiscard]] QString getClientTitle() const;
    [[nodiscard]] QString getClearedPhoneNumber() const;
    [[nodiscard]] QString getDuration() const;
};

using ClientOnSiteList = QList<std::shared_ptr<const ClientOnSite>>;
