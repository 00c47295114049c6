#pragma once

#include "call/voip_call.h"
#include "sip/sip_types.h"

#include <memory>
#include <optional>

// What the SIP line tells the call state machine, one notification at a time on the event loop.
class VoIPLineListener
{
public:
    virtual ~VoIPLineListener() = default;
    virtual void callStateChanged(const std::shared_ptr<VoIPCall> &call, const SipCallState &state)
        = 0;
    virtual void registrationStateChanged(SipRegistrationState state,
                                          const std::optional<SipRegistrationCause> &cause)
        = 0;
    virtual void transportStateChanged(SipTransportState state, const SipTransportCause &cause) = 0;
    virtual void onNewMessage(const QString &message) = 0;
};
