/*
 * Maps the SIP user agent's enumerations to fixed texts and renders a whole call state as one
 * readable line. The overloads are picked by argument type, and the one for a call state builds on
 * those for its kind and originator. Nothing here keeps state, but changing a text changes
 * behaviour for whoever compares it.
 */
#include "sip_types.h"

QString toString(SipTransportState state)
{
    switch (state) {
    case SipTransportState::Connecting: return QStringLiteral("CONNECTING");
    case SipTransportState::Connected: return QStringLiteral("CONNECTED");
    case SipTransportState::Disconnected: return QStringLiteral("DISCONNECTED");
    }
    // The switch has no default, so a compiler that warns about unhandled enumerators can point
    // out a new one. Only a value outside the listed ones gets here, and it yields a null string.
    return {};
}

QString toString(SipRegistrationState state)
{
    switch (state) {
    case SipRegistrationState::Registered: return QStringLiteral("REGISTERED");
    case SipRegistrationState::Unregistered: return QStringLiteral("UNREGISTERED");
    case SipRegistrationState::RegistrationFailed: return QStringLiteral("REGISTRATION_FAILED");
    }
    return {};
}

QString toString(SipCallStateKind kind)
{
    switch (kind) {
    case SipCallStateKind::Initiation: return QStringLiteral("INITIATION");
    case SipCallStateKind::Connecting: return QStringLiteral("CONNECTING");
    case SipCallStateKind::Progress: return QStringLiteral("PROGRESS");
    case SipCallStateKind::Accepted: return QStringLiteral("ACCEPTED");
    case SipCallStateKind::Confirmed: return QStringLiteral("CONFIRMED");
    case SipCallStateKind::Hold: return QStringLiteral("HOLD");
    case SipCallStateKind::Unhold: return QStringLiteral("UNHOLD");
    case SipCallStateKind::Muted: return QStringLiteral("MUTED");
    case SipCallStateKind::Unmuted: return QStringLiteral("UNMUTED");
    case SipCallStateKind::Refer: return QStringLiteral("REFER");
    case SipCallStateKind::Stream: return QStringLiteral("STREAM");
    case SipCallStateKind::Ended: return QStringLiteral("ENDED");
    case SipCallStateKind::Failed: return QStringLiteral("FAILED");
    }
    return {};
}

QString toString(SipOriginator originator)
{
    switch (originator) {
    case SipOriginator::Local: return QStringLiteral("local");
    case SipOriginator::Remote: return QStringLiteral("remote");
    case SipOriginator::System: return QStringLiteral("system");
    }
    return {};
}

QString toString(const SipCallState &state)
{
    // A Progress state with code 180 gives "PROGRESS (180)"; a Failed one with a remote cause 486
    // gives "FAILED cause: remote 486 Busy Here". Zero codes and an empty phrase are left out.
    QString text = toString(state.kind);
    if (state.responseCode)
        text += u" (" + QString::number(state.responseCode) + u')';
    if (state.cause) {
        text += u" cause: " + toString(state.cause->originator);
        if (state.cause->statusCode)
            text += u' ' + QString::number(state.cause->statusCode);
        if (!state.cause->reasonPhrase.isEmpty())
            text += u' ' + state.cause->reasonPhrase;
    }
    return text;
}
