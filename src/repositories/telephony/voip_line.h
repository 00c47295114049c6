#pragma once

#include "telephony/voip_line_listener.h"

#include <QString>

// The application's one SIP line as the call state machine drives it.
class VoIPLine
{
public:
    virtual ~VoIPLine() = default;
    // Starts a new user agent and makes listener its one listener; throws std::runtime_error
    // when it cannot (no stored user or settings, no Contact URI).
    virtual void connect(VoIPLineListener *listener) = 0;
    // A voice-only call; nothing happens (and nothing is notified) when the line is not up.
    virtual void callTo(const QString &number) = 0;
    // The listen-in call: to "spychannel" with the header "X-spy-unique: " + spyId.
    virtual void callToSpy(const QString &spyId) = 0;
    // A call is about to be placed: ready its media ahead (a hint; nothing is dialled).
    virtual void callIsNear() {}
    // Stops the current user agent (it ends and reports its calls, unregisters, closes).
    virtual void dispose() = 0;
    // Registers the current user agent again, keeping its calls; false when there is none (the
    // caller then starts a new one).
    virtual bool registerAgain() { return false; }
    // The SIP domain of the Referred-By header of attended transfers.
    [[nodiscard]] virtual QString sipDomain() const = 0;
    // The line's own SIP login (the referrer named in the Referred-By header).
    [[nodiscard]] virtual QString localUser() const { return {}; }
};
