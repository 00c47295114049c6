#pragma once

#include "sip_types.h"

#include <memory>
#include <optional>

class SipCall;

// What the user agent tells its one listener. Every notification arrives on the event loop, one at
// a time, never from inside a call into the user agent (stop() excepted: it reports the calls it
// ends and the closed transport before it returns).
class SipUserAgentListener
{
public:
    virtual ~SipUserAgentListener() = default;
    virtual void callStateChanged(const std::shared_ptr<SipCall> &call, const SipCallState &state)
        = 0;
    virtual void registrationStateChanged(SipRegistrationState state,
                                          const std::optional<SipRegistrationCause> &cause)
        = 0;
    virtual void transportStateChanged(SipTransportState state, const SipTransportCause &cause) = 0;
    virtual void onNewMessage(const SipIncomingMessage &message) = 0;
};
