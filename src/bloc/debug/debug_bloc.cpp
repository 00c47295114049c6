#include "debug/debug_bloc.h"

#include "app_info_data_providers/app_info_data_provider.h"
#include "logging/app_logs.h"
#include "store_data_providers/settings_data_provider.h"
#include "store_data_providers/user_data_provider.h"

#include <QRegularExpression>
#include <QString>
#include <set>
#include <string>

namespace {
const std::set<std::string> &secretNames()
{
    static const std::set<std::string> names{"password",    "tpxPassword", "apiToken",
                                             "kongAuthKey", "token",       "userSocialNetworkId"};
    return names;
}

// "scheme://user:pass@host..." or "user:pass@host...": the part before "@" is masked.
std::string maskCredentialsIn(const std::string &text)
{
    static const QRegularExpression withCredentials(
        QStringLiteral(R"(^([A-Za-z][A-Za-z0-9+.-]*://)?([^/@\s]*:[^/@\s]*)@)"));
    const QString value = QString::fromStdString(text);
    const QRegularExpressionMatch m = withCredentials.match(value);
    if (!m.hasMatch())
        return text;
    const QString masked =
        m.captured(1) + QString::fromLatin1(DebugBloc::mask) + u'@' + value.mid(m.capturedEnd(0));
    return masked.toStdString();
}

DebugState makeState(const std::shared_ptr<AppInfoDataProvider> &appInfo,
                     const std::shared_ptr<SettingsDataProvider> &settings,
                     const std::shared_ptr<UserDataProvider> &users)
{
    DebugState state;
    if (users)
        if (const auto user = users->getUser())
            state.user = user->toJson();
    state.settings = (settings ? settings->getSettings() : std::nullopt)
                         .value_or(Settings::defaultState())
                         .toJson();
    if (appInfo)
        if (const auto info = appInfo->getAppInfo())
            state.appInfo = info->toJson();
    return state;
}
} // namespace

DebugBloc::DebugBloc(const std::shared_ptr<AppInfoDataProvider> &appInfo,
                     const std::shared_ptr<SettingsDataProvider> &settings,
                     const std::shared_ptr<UserDataProvider> &users)
    : Bloc(makeState(appInfo, settings, users))
{
    appLogs->d(QStringLiteral("DebugBloc:constructor"));
}

nlohmann::ordered_json DebugBloc::maskSecrets(nlohmann::ordered_json json)
{
    if (json.is_object()) {
        for (auto it = json.begin(); it != json.end(); ++it) {
            if (secretNames().count(it.key()) && !it.value().is_null())
                it.value() = mask;
            else
                it.value() = maskSecrets(std::move(it.value()));
        }
    } else if (json.is_array()) {
        for (auto &item : json)
            item = maskSecrets(std::move(item));
    } else if (json.is_string()) {
        json = maskCredentialsIn(json.get<std::string>());
    }
    return json;
}
