#pragma once

#include "base/bloc.h"

#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <variant>

class AppInfoDataProvider;
class SettingsDataProvider;
class UserDataProvider;

// What the debug page shows: the JSON forms of the stored user (none when nobody is stored), the
// settings (the defaults when none are stored) and the stored application information.
struct DebugState
{
    std::optional<nlohmann::ordered_json> user;
    nlohmann::ordered_json settings;
    std::optional<nlohmann::ordered_json> appInfo;
    bool operator==(const DebugState &) const = default;
};

struct DebugEvent
{};

// Made once from the stores when the page opens; it never changes.
class DebugBloc final : public Bloc<std::variant<DebugEvent>, DebugState>
{
public:
    DebugBloc(const std::shared_ptr<AppInfoDataProvider> &appInfo,
              const std::shared_ptr<SettingsDataProvider> &settings,
              const std::shared_ptr<UserDataProvider> &users);

    // The mask every secret shows as, whatever its length.
    static constexpr const char *mask = "********";
    // json with every secret masked, at any depth: the members named as credentials, and the
    // user name and password of an address written "scheme://user:pass@host" or "user:pass@host"
    // (a proxy). An absent (null) value stays as it is.
    static nlohmann::ordered_json maskSecrets(nlohmann::ordered_json json);
};
