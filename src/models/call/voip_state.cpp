/*
 * Derives each state of the call machine from the one before and answers look-ups over its calls.
 * copyWith first updates the shared record, then removes and adds map entries, and only then
 * builds the new state, so later steps see the result of earlier ones. The const on it covers the
 * pointers, not what they lead to: the predecessor sees the changed records and maps too.
 */
#include "call/voip_state.h"

VoIPState VoIPState::initState(const User &user)
{
    VoIPState state;
    state.user = user;
    return state;
}

VoIPState VoIPState::copyWith(const Changes &c) const
{
    // Looked up before any removal, so one Changes can update a record and end that same call.
    // With no id, or an unknown one, the record fields are skipped, though extendedType still
    // reaches the state below.
    const Record record = c.id ? calls->get(*c.id) : nullptr;
    if (record) {
        if (c.extendedStatus)
            record->extendedStatus = *c.extendedStatus;
        if (c.extendedType)
            record->extendedType = *c.extendedType;
        if (c.crmCallData)
            record->crmCallData = c.crmCallData;
        if (c.clientName)
            record->clientName = c.clientName;
        if (c.number)
            record->number = *c.number;
        if (c.callStart)
            record->callStart = *c.callStart;
        // Tests the type after the change above, so a call that becomes a listen-in call in this
        // very step already follows the rule of keeping its first client id.
        if (record->extendedType != ExtendedCallTypes::deepLinkSpy) {
            if (c.clientId)
                record->clientId = c.clientId;
        } else if (!record->clientId) {
            // The first client id of a listen-in call stays.
            record->clientId = c.clientId;
        }
    }
    // An ended call leaves both maps, while endedCallingCallId takes it off the ringing list alone
    // and keeps it in calls.
    if (c.endedCallId) {
        calls->remove(*c.endedCallId);
        callingCalls->remove(*c.endedCallId);
    }
    if (c.endedCallingCallId)
        callingCalls->remove(*c.endedCallingCallId);
    if (c.callingCallId) {
        // The record may already be gone (a call that ended while it was being announced):
        // never put an empty entry into the ringing list.
        if (const Record calling = calls->get(*c.callingCallId))
            callingCalls->insert(*c.callingCallId, calling);
    }

    // Copies the map pointers, not the maps, so the new state shares them with this one.
    VoIPState next = *this;
    if (c.kamailioTransportStatus)
        next.kamailioTransportStatus = *c.kamailioTransportStatus;
    if (c.user)
        next.user = *c.user;
    if (c.endedCallId)
        next.endedCallId = c.endedCallId;
    if (c.previousActiveCallId)
        next.previousActiveCallId = c.previousActiveCallId;
    if (c.activeCallsSessionTime)
        next.activeCallsSessionTime = *c.activeCallsSessionTime;
    if (c.extendedType)
        next.extendedType = *c.extendedType;
    if (c.isCloseCallView)
        next.isCloseCallView = *c.isCloseCallView;
    if (c.spyClientId)
        next.spyClientId = c.spyClientId;
    if (c.spyClientNumber)
        next.spyClientNumber = c.spyClientNumber;
    // Read after the removals: an unknown id, or the id of the call just ended, clears activeCall.
    // Without activeCallId the old record stays active, even if it has left the maps.
    if (c.activeCallId)
        next.activeCall = calls->get(*c.activeCallId);
    // Assigned without a test, so the next copyWith that leaves them out resets them to false and
    // none.
    next.isDeepLinkCall = c.isDeepLinkCall;
    next.voIPError = c.voIPError;
    return next;
}

std::vector<VoIPState::Record> VoIPState::getWaitingCalls() const
{
    std::vector<Record> out;
    // Every status but progress counts as waiting, ended included; a call in progress counts only
    // while held. Records are used without a null test, so the map must hold no null record.
    for (const auto &call : calls->values())
        if (call->extendedStatus != ExtendedCallStatuses::progress || call->isHold())
            out.push_back(call);
    return out;
}

std::vector<VoIPState::Record> VoIPState::getWaitingCallsWithoutActive() const
{
    std::vector<Record> out;
    // Matches the active call by id, not by pointer; with no active call, every held call is
    // listed.
    for (const auto &call : calls->values())
        if (call->isHold() && !(activeCall && activeCall->id == call->id))
            out.push_back(call);
    return out;
}

VoIPState::Record VoIPState::getSpyCall() const
{
    // The first match in insertion order wins, as in getCallByNumber, which compares the number's
    // text exactly.
    for (const auto &call : calls->values())
        if (call->extendedType == ExtendedCallTypes::deepLinkSpy)
            return call;
    return nullptr;
}

VoIPState::Record VoIPState::getCallByNumber(const QString &number) const
{
    for (const auto &call : calls->values())
        if (call->number == number)
            return call;
    return nullptr;
}

bool operator==(const VoIPState &a, const VoIPState &b)
{
    // The maps are compared as pointers: states derived from one another always agree here, while
    // two separate initState results differ even when both are empty.
    return a.kamailioTransportStatus == b.kamailioTransportStatus
           && a.callingCalls == b.callingCalls && a.calls == b.calls && a.user == b.user
           && a.isDeepLinkCall == b.isDeepLinkCall && a.endedCallId == b.endedCallId
           && a.activeCall == b.activeCall && a.previousActiveCallId == b.previousActiveCallId
           && a.activeCallsSessionTime == b.activeCallsSessionTime
           && a.extendedType == b.extendedType && a.isCloseCallView == b.isCloseCallView
           && a.spyClientId == b.spyClientId && a.spyClientNumber == b.spyClientNumber
           && a.voIPError == b.voIPError;
}
