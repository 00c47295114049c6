#pragma once

#include "settings/accounts_settings.h"
#include "settings/application_settings.h"
#include "settings/call_history_settings.h"
#include "settings/notifications_and_sounds_settings.h"
#include "settings/power_dialer_settings.h"
#include "settings/vantrel_settings.h"
#include "settings/voip_settings.h"

#include <QString>
#include <nlohmann/json.hpp>
#include <optional>

// Everything the person can set, in seven groups with their defaults. Stored under "settings"
// and uploaded as Base64 of the same JSON text, so the settings follow the person to another
// machine. Readers take a fresh copy from the store, change a field and store the whole again.
class Settings
{
public:
    AccountsSettings accountsSettings;
    ApplicationSettings applicationSettings;
    NotificationsAndSoundsSettings notificationsAndSoundsSettings;
    VantrelSettings vantrelSettings;
    CallHistorySettings callHistorySettings;
    VoIPSettings voIPSettings;
    PowerDialerSettings powerDialerSettings;

    static Settings defaultState() { return {}; }
    // Throws JsonTypeError when a required key of any group is missing, null or of another type.
    static Settings fromJson(const nlohmann::ordered_json &json);
    [[nodiscard]] nlohmann::ordered_json toJson() const;
    // A copy from the service (written by another machine or version): every member of a wrong
    // type or out of range falls back to its default on its own, with a log line; the rest is
    // kept. Throws only when json is not an object.
    static Settings fromServiceJson(const nlohmann::ordered_json &json);

    // Never fails: nothing gives the defaults, and so does anything that is not the Base64 of a
    // readable settings record (logged as "Settings:fromBase64").
    static Settings fromBase64(const std::optional<QString> &text);
    // Standard Base64 (with padding) of the UTF-8 JSON text: the copy the upload sends.
    [[nodiscard]] QString toBase64() const;

    friend bool operator==(const Settings &a, const Settings &b) = default;
};
