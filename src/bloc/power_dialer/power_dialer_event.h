#pragma once

#include <QPointer>
#include <variant>

class VoIPBloc;

// Takes the stored person flags into the loaded state.
struct PowerDialerLoadEvent
{};
// Fetches the next row and has the call state machine call it.
struct PowerDialerStartEvent
{
    QPointer<VoIPBloc> voIPBloc;
};
struct PowerPowerDialerHasNewNumbersEvent
{
    bool hasNumbers = false;
};
struct PowerDialerStaffWasAddedToPowerDialerEvent
{};
// A dialer call ended without failing: the countdown to the next row starts.
struct PowerDialerCallEndedEvent
{
    QPointer<VoIPBloc> voIPBloc;
};
struct PowerDialerSetTimeForTimerEvent
{
    int seconds = 0;
};
struct PowerDialerSetTimerValueEvent
{
    bool value = false;
};
// Always pauses; value is not read.
struct PowerDialerSetPauseEvent
{
    bool value = true;
};

using PowerDialerEvent
    = std::variant<PowerDialerLoadEvent, PowerDialerStartEvent, PowerPowerDialerHasNewNumbersEvent,
                   PowerDialerStaffWasAddedToPowerDialerEvent, PowerDialerCallEndedEvent,
                   PowerDialerSetTimeForTimerEvent, PowerDialerSetTimerValueEvent,
                   PowerDialerSetPauseEvent>;
