/*
 * Keeps the window and language settings as one comparable value, built from the stored group or
 * as a changed copy, next to the events that carry new values in.
 */
#pragma once

#include "settings/application_settings.h"

#include <QString>
#include <optional>
#include <variant>

struct ApplicationSettingsState
{
    bool alwaysOnTop = true;
    QString lang = QStringLiteral("en");
    double appWidth = 400.0;
    double appHeight = 710.0;

    static ApplicationSettingsState fromSettings(const ApplicationSettings &group)
    {
        /* Filled by position, so this order must follow the field declarations; swapping the two
           doubles would still compile. */
        return {group.alwaysOnTop, group.lang, group.appWidth, group.appHeight};
    }
    struct Changes
    {
        std::optional<bool> alwaysOnTop = std::nullopt;
        std::optional<double> appHeight = std::nullopt;
        std::optional<double> appWidth = std::nullopt;
        std::optional<QString> lang = std::nullopt;
    };
    /* An unset field keeps its present value: on the defaults, setting just appWidth to 500 gives
       500 by 710. */
    [[nodiscard]] ApplicationSettingsState copyWith(const Changes &c) const
    {
        return {c.alwaysOnTop.value_or(alwaysOnTop), c.lang.value_or(lang),
                c.appWidth.value_or(appWidth), c.appHeight.value_or(appHeight)};
    }
    bool operator==(const ApplicationSettingsState &) const = default;
};

struct ApplicationSettingsUpdateAlwaysOnTopEvent
{
    bool alwaysOnTop;
};
struct ApplicationSettingsUpdateLangEvent
{
    QString lang;
};
struct ApplicationSettingsUpdateAppSizeEvent
{
    double appWidth;
    double appHeight;
};
using ApplicationSettingsEvent =
    std::variant<ApplicationSettingsUpdateAlwaysOnTopEvent, ApplicationSettingsUpdateLangEvent,
                 ApplicationSettingsUpdateAppSizeEvent>;
