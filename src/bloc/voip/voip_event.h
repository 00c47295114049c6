/*
 * Defines the call messages as plain structs and closes them into one variant, VoIPEvent, so that
 * a single value can carry whichever was raised. The structs have no behaviour; a receiver tells
 * them apart by type, and where a struct has no fields the type is the whole message. A new struct
 * cannot travel as a VoIPEvent until it is also listed in the variant at the end.
 */
#pragma once

#include "call/crm_call_data.h"
#include "call/extended_call_types.h"
#include "call/voip_error.h"

#include <QString>
#include <optional>
#include <variant>

// The events of the call state machine. Public ones drive the calls from the views and the
// other state holders; the rest are raised by the SIP callbacks, the ticker and the links.

// Public.
struct CallTheNumberVoipEvent
{
    QString number;
    QString clientId;
    // Applies when the sender gives only the first two fields, as in
    // CallTheNumberVoipEvent{number, clientId}.
    ExtendedCallTypes type = ExtendedCallTypes::outgoing;
};
struct SpyCallTheNumberVoipEvent
{
    QString number;
    QString spyId;
    ExtendedCallTypes type = ExtendedCallTypes::deepLinkSpy;
    // Comes after type, so positional initialisation must spell out type to reach it: {number,
    // spyId, type, clientId}.
    QString clientId;
};
struct AcceptCallControlVoIPEvent
{
    QString id;
};
struct DeclineCallControlVoIPEvent
{
    QString id;
};
struct EndCallControlVoIPEvent
{
    QString id;
};
struct MuteCallControlVoipEvent
{
    QString id;
};
struct UnmuteCallControlVoipEvent
{
    QString id;
};
struct HoldCallControlVoipEvent
{
    QString id;
};
struct UnholdCallControlVoipEvent
{
    QString id;
};
struct ChangeActiveControlVoipEvent
{
    QString id;
};
struct BlindTransferVoipEvent
{
    QString number;
};
struct AttendedTransferTheNumberVoipEvent
{
    // An id, where the blind transfer takes a number; both are QString, so the compiler will not
    // notice a mix-up.
    QString otherId;
};
struct SendDTMFVoipEvent
{
    QString value;
};
struct CloseCallViewVoIPEvent
{
    bool isCloseCallView = false;
};
struct SetClientDataFromTelephonyEvent
{
    QString number;
    QString clientId;
    QString from;
    QString to;
};
struct SetClientNameToCallVoIPEvent
{
    QString number;
    QString clientName;
};
struct SetCrmDataToCallVoIPEvent
{
    QString number;
    // Held by value, so every VoIPEvent reserves room for it, whichever alternative it holds.
    CRMCallData crmCallData;
};
struct SetActiveCallNumberAfterTransferEvent
{
    QString number;
    QString originClid;
};
struct ReconnectVoIPEvent
{};
struct SetVoIPErrorEvent
{
    // May be empty, so a receiver has to test it before reading the error.
    std::optional<VoIPError> error;
};
struct EndAllCallsVoIPEvent
{};
struct EndSpyCallEvent
{};

// Internal.
struct TickCallVoipEvent
{};
struct IncomeCallVoIPEvent
{
    QString id;
    QString number;
};
struct ConnectingCallVoIPEvent
{
    QString id;
    QString number;
};
struct ProgressCallVoIPEvent
{
    QString id;
    QString number;
};
struct EndCallVoIPEvent
{
    QString id;
    QString number;
};
// Carries the number besides the id, unlike MuteCallControlVoipEvent; the two are distinct types,
// so one is not matched as the other.
struct MuteCallVoipEvent
{
    QString id;
    QString number;
};
struct UnmuteCallVoipEvent
{
    QString id;
    QString number;
};
struct BusyCallControlVoipEvent
{
    QString id;
};
struct OutgoingCallVoIPEvent
{
    QString id;
    QString number;
};
struct TransportConnectedEvent
{};
struct TransportDisconnectedEvent
{};
struct TransportConnectingEvent
{};
// The line registered with the registrar.
struct RegisteredVoIPEvent
{};
struct GetCrmDataByNumberVoIPEvent
{
    QString number;
};
struct IsDeepLinkCallEvent
{};

using VoIPEvent = std::variant<
    CallTheNumberVoipEvent, SpyCallTheNumberVoipEvent, AcceptCallControlVoIPEvent,
    DeclineCallControlVoIPEvent, EndCallControlVoIPEvent, MuteCallControlVoipEvent,
    UnmuteCallControlVoipEvent, HoldCallControlVoipEvent, UnholdCallControlVoipEvent,
    ChangeActiveControlVoipEvent, BlindTransferVoipEvent, AttendedTransferTheNumberVoipEvent,
    SendDTMFVoipEvent, CloseCallViewVoIPEvent, SetClientDataFromTelephonyEvent,
    SetClientNameToCallVoIPEvent, SetCrmDataToCallVoIPEvent, SetActiveCallNumberAfterTransferEvent,
    ReconnectVoIPEvent, SetVoIPErrorEvent, EndAllCallsVoIPEvent, EndSpyCallEvent, TickCallVoipEvent,
    IncomeCallVoIPEvent, ConnectingCallVoIPEvent, ProgressCallVoIPEvent, EndCallVoIPEvent,
    MuteCallVoipEvent, UnmuteCallVoipEvent, BusyCallControlVoipEvent, OutgoingCallVoIPEvent,
    TransportConnectedEvent, TransportDisconnectedEvent, GetCrmDataByNumberVoIPEvent,
    IsDeepLinkCallEvent, TransportConnectingEvent, RegisteredVoIPEvent>;
