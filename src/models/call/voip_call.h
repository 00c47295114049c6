#pragma once

#include "call/call_sip_state.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

// The Replaces record of an attended transfer: the replaced dialog as this side sees it.
struct CallTagReplaces
{
    QString call_id;
    QString from_tag; // this side's tag in the replaced dialog
    QString to_tag;   // the other side's tag in the replaced dialog
    bool operator==(const CallTagReplaces &) const = default;
};

// The session's own fields that an attended transfer reads.
struct VoIPSessionInfo
{
    QString direction; // "incoming" or "outgoing"
    QString callId;
    QString fromTag; // as in the dialog's From header
    QString toTag;   // as in the dialog's To header
    QString remoteUser;
};

// One call of the SIP line as the call records hold it: who is at the other end, the last
// notified SIP state, and the operations the state machine performs on it. Every operation is
// refused (doing nothing) where the call's state does not allow it.
class VoIPCall
{
public:
    virtual ~VoIPCall() = default;

    // Call-ID followed by the From tag; empty when the user agent gives none.
    [[nodiscard]] virtual QString id() const = 0;
    // "INCOMING" or "OUTGOING".
    [[nodiscard]] virtual QString direction() const = 0;
    [[nodiscard]] virtual QString remoteUser() const = 0;        // "" when missing
    [[nodiscard]] virtual QString remoteDisplayName() const = 0; // "" when missing
    [[nodiscard]] virtual CallSipState lastState() const = 0;
    [[nodiscard]] virtual VoIPSessionInfo session() const = 0;

    // Answers a ringing call with the line's call options.
    virtual bool answer() = 0;
    // Ends the call; statusCode (e.g. 486) is the final answer of an unanswered incoming call.
    virtual void terminate(int statusCode) = 0;
    // terminate without a status code.
    virtual void hangup() = 0;
    virtual bool hold() = 0;
    virtual bool unhold() = 0;
    virtual void mute(bool audio, bool video) = 0;
    virtual void unmute() = 0;
    // A REFER within this call: blind without replaces; attended with replaces and extra header
    // lines. done (when given) gets the outcome once: true on success. False when refused (no
    // REFER sent, done not called).
    using ReferDone = std::function<void(bool succeeded, int statusCode)>;
    virtual bool refer(const QString &target, const std::optional<CallTagReplaces> &replaces,
                       const QStringList &extraHeaders, ReferDone done)
        = 0;
    // Key tones on the first audio sender; false when there is none (no media yet).
    virtual bool sendDtmf(const QString &tones) = 0;
};
