/*
 * Holds the dialer's three settings as an immutable-style state that a settings screen can show
 * and change through events. The state is first built from the stored settings by fromSettings;
 * after that each event names one field, and copyWith makes the next state from the current one
 * plus that field. The two durations stay as text here and are neither parsed nor checked.
 */
#pragma once

#include "base/bloc.h"
#include "settings/power_dialer_settings.h"

#include <QString>
#include <memory>
#include <optional>
#include <variant>

class SettingsDataProvider;

struct PowerDialerSettingsState
{
    // Both builders below fill this struct by position. The first two members are both QString, so
    // swapping them here without changing the builders would compile and exchange their values.
    QString timeoutBetweenCalls;
    QString dialingDuration;
    bool isPriority = false;

    static PowerDialerSettingsState fromSettings(const PowerDialerSettings &g)
    {
        return {g.timeoutBetweenCalls, g.dialingDuration, g.isPriority};
    }
    // An unset field means "keep the current value"; a field set to false or to an empty text is a
    // real change. Designated initialisers must follow the order declared here, which differs from
    // the state's.
    struct Changes
    {
        std::optional<QString> dialingDuration = std::nullopt;
        std::optional<bool> isPriority = std::nullopt;
        std::optional<QString> timeoutBetweenCalls = std::nullopt;
    };
    [[nodiscard]] PowerDialerSettingsState copyWith(const Changes &c) const
    {
        return {c.timeoutBetweenCalls.value_or(timeoutBetweenCalls),
                c.dialingDuration.value_or(dialingDuration), c.isPriority.value_or(isPriority)};
    }
    bool operator==(const PowerDialerSettingsState &) const = default;
};

struct PowerDialerSettingsUpdateTimeoutBetweenCallsEvent
{
    QString timeoutBetweenCalls;
};
struct PowerDialerSettingsUpdateDialingDurationEvent
{
    QString dialingDuration;
};
struct PowerDialerSettingsUpdateisPriorityEvent
{
    bool isPriority;
};
using PowerDialerSettingsEvent =
    std::variant<PowerDialerSettingsUpdateTimeoutBetweenCallsEvent,
                 PowerDialerSettingsUpdateDialingDurationEvent,
                 PowerDialerSettingsUpdateisPriorityEvent>;

// The pause between dialer calls, how long a dialer call rings, and the dialer's priority.
class PowerDialerSettingsBloc final : public Bloc<PowerDialerSettingsEvent, PowerDialerSettingsState>
{
public:
    explicit PowerDialerSettingsBloc(std::shared_ptr<SettingsDataProvider> settings);

private:
    QCoro::Task<> _onPowerDialerUpdateisPriorityEvent(PowerDialerSettingsUpdateisPriorityEvent e,
                                                      Emit emit);
    QCoro::Task<> _onPowerDialerUpdateDialingDurationEvent(
        PowerDialerSettingsUpdateDialingDurationEvent e, Emit emit);
    QCoro::Task<> _onPowerDialerUpdateTimeoutBetweenCallsEvent(
        PowerDialerSettingsUpdateTimeoutBetweenCallsEvent e, Emit emit);

    std::shared_ptr<SettingsDataProvider> m_settings;
};
