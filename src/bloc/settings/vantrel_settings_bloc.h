/*
 * Describes which visitor data is asked for and which sections are shown, as a comparable state
 * plus one event type per field. Events enter through the variant, a private handler stores the
 * field and the state's copyWith yields the next state. Period and session limit travel as text;
 * the three section switches are independent of each other and start as true until fromSettings
 * replaces them.
 */
#pragma once

#include "base/bloc.h"
#include "settings/vantrel_settings.h"

#include <QString>
#include <memory>
#include <optional>
#include <variant>

class SettingsDataProvider;

struct VantrelSettingsState
{
    // The order of these members is part of the contract: fromSettings and copyWith fill them by
    // position, and neighbours share a type, so a reordering would mix up values without a compile
    // error.
    QString periodInDays;
    QString sessionsLimit;
    bool enabledGeneralInfo = true;
    bool enabledTopPagesForPeriod = true;
    bool enabledAllSessionsForPeriod = true;

    static VantrelSettingsState fromSettings(const VantrelSettings &g)
    {
        return {g.periodInDays, g.sessionsLimit, g.enabledGeneralInfo, g.enabledTopPagesForPeriod,
                g.enabledAllSessionsForPeriod};
    }
    // Each optional left empty keeps the old value, so hiding a section needs an explicit false.
    // Callers using designated initialisers with several fields must keep this declaration order,
    // which is not that of the state.
    struct Changes
    {
        std::optional<bool> enabledAllSessionsForPeriod = std::nullopt;
        std::optional<bool> enabledGeneralInfo = std::nullopt;
        std::optional<bool> enabledTopPagesForPeriod = std::nullopt;
        std::optional<QString> periodInDays = std::nullopt;
        std::optional<QString> sessionsLimit = std::nullopt;
    };
    [[nodiscard]] VantrelSettingsState copyWith(const Changes &c) const
    {
        return {c.periodInDays.value_or(periodInDays), c.sessionsLimit.value_or(sessionsLimit),
                c.enabledGeneralInfo.value_or(enabledGeneralInfo),
                c.enabledTopPagesForPeriod.value_or(enabledTopPagesForPeriod),
                c.enabledAllSessionsForPeriod.value_or(enabledAllSessionsForPeriod)};
    }
    // Compares member by member, so a newly added field takes part in the comparison by itself,
    // whereas fromSettings, Changes and copyWith have to be extended by hand.
    bool operator==(const VantrelSettingsState &) const = default;
};

struct VantrelSettingsUpdatePeriodInDaysEvent
{
    QString periodInDays;
};
struct VantrelSettingsUpdateSessionsLimitEvent
{
    QString sessionsLimit;
};
// Despite the word Limit in its name, this carries the on/off switch of the general information
// section; the numeric-looking limit travels in the sessions event.
struct VantrelSettingsUpdateGeneralInfoLimitEvent
{
    bool enabledGeneralInfo;
};
struct VantrelSettingsUpdateAllSessionsForPeriodEvent
{
    bool enabledAllSessionsForPeriod;
};
struct VantrelSettingsUpdateTopPagesForPeriodEvent
{
    bool enabledTopPagesForPeriod;
};
using VantrelSettingsEvent =
    std::variant<VantrelSettingsUpdatePeriodInDaysEvent, VantrelSettingsUpdateSessionsLimitEvent,
                 VantrelSettingsUpdateGeneralInfoLimitEvent,
                 VantrelSettingsUpdateAllSessionsForPeriodEvent,
                 VantrelSettingsUpdateTopPagesForPeriodEvent>;

// What the visitor-insight pane asks for and which of its sections it shows.
class VantrelSettingsBloc final : public Bloc<VantrelSettingsEvent, VantrelSettingsState>
{
public:
    explicit VantrelSettingsBloc(std::shared_ptr<SettingsDataProvider> settings);

private:
    QCoro::Task<> _vantrelSettingsUpdateSessionsLimitEvent(VantrelSettingsUpdateSessionsLimitEvent e,
                                                           Emit emit);
    QCoro::Task<> _vantrelSettingsUpdatePeriodInDaysEvent(VantrelSettingsUpdatePeriodInDaysEvent e,
                                                          Emit emit);
    QCoro::Task<> _vantrelSettingsUpdateGeneralInfoLimitEvent(
        VantrelSettingsUpdateGeneralInfoLimitEvent e, Emit emit);
    QCoro::Task<> _vantrelSettingsUpdateAllSessionsForPeriodEvent(
        VantrelSettingsUpdateAllSessionsForPeriodEvent e, Emit emit);
    QCoro::Task<> _vantrelSettingsUpdateTopPagesForPeriodEvent(
        VantrelSettingsUpdateTopPagesForPeriodEvent e, Emit emit);

    // Shared with other holders that may write too, which is why handlers read the settings again
    // before each change instead of keeping a copy here.
    std::shared_ptr<SettingsDataProvider> m_settings;
};
