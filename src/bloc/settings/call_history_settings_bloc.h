/*
 * Declares the state, the events and the holder for two call history settings. An event carries
 * one new value; its handler stores it and emits a state made by copyWith, in which the other
 * value is unchanged.
 */
#pragma once

#include "base/bloc.h"
#include "settings/call_history_settings.h"

#include <QString>
#include <memory>
#include <optional>
#include <variant>

class SettingsDataProvider;

struct CallHistorySettingsState
{
    QString periodInDays;
    QString callsLimit;

    // Fills by position: both fields are QString, so a swap of their order would still compile.
    static CallHistorySettingsState fromSettings(const CallHistorySettings &g)
    {
        return {g.periodInDays, g.callsLimit};
    }
    struct Changes
    {
        std::optional<QString> callsLimit = std::nullopt;
        std::optional<QString> periodInDays = std::nullopt;
    };
    // With periodInDays "30" and callsLimit "100", a change of callsLimit to "50" gives "30" and
    // "50". An empty string counts as a given value and replaces the old one.
    [[nodiscard]] CallHistorySettingsState copyWith(const Changes &c) const
    {
        return {c.periodInDays.value_or(periodInDays), c.callsLimit.value_or(callsLimit)};
    }
    bool operator==(const CallHistorySettingsState &) const = default;
};

struct CallHistorySettingsUpdatePeriodInDaysEvent
{
    QString periodInDays;
};
struct CallHistorySettingsUpdateCallsLimitEvent
{
    QString callsLimit;
};
using CallHistorySettingsEvent =
    std::variant<CallHistorySettingsUpdatePeriodInDaysEvent, CallHistorySettingsUpdateCallsLimitEvent>;

// How far back the call history reaches and how many calls it fetches.
class CallHistorySettingsBloc final : public Bloc<CallHistorySettingsEvent, CallHistorySettingsState>
{
public:
    explicit CallHistorySettingsBloc(std::shared_ptr<SettingsDataProvider> settings);

private:
    QCoro::Task<> _callHistorySettingsUpdatePeriodInDaysEvent(
        CallHistorySettingsUpdatePeriodInDaysEvent event, Emit emit);
    QCoro::Task<> _callHistorySettingsUpdateCallsLimitEvent(
        CallHistorySettingsUpdateCallsLimitEvent event, Emit emit);

    std::shared_ptr<SettingsDataProvider> m_settings;
};
