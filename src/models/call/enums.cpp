/*
 * Gives the call enums their text forms. Two kinds of text leave here: fixed names, which do not
 * depend on the language, and notices for the user, which go through i18n. Each function is a
 * plain switch without shared state, and a value outside the enumerators gets a fallback instead
 * of an error.
 */
#include "call/call_sip_state.h"
#include "call/extended_call_statuses.h"
#include "call/extended_call_types.h"
#include "call/kamailio_transport_status.h"
#include "call/voip_error.h"
#include "i18n/translator.h"

QString toString(ExtendedCallTypes type)
{
    // No switch here has a default label, so a compiler that checks enum switches can point out an
    // enumerator added without a text.
    switch (type) {
    case ExtendedCallTypes::incoming: return QStringLiteral("ExtendedCallTypes.incoming");
    case ExtendedCallTypes::outgoing: return QStringLiteral("ExtendedCallTypes.outgoing");
    case ExtendedCallTypes::deepLinkSpy: return QStringLiteral("ExtendedCallTypes.deepLinkSpy");
    case ExtendedCallTypes::powerDialer: return QStringLiteral("ExtendedCallTypes.powerDialer");
    }
    // Reached only by a value that is no enumerator, for example one cast from an integer; the
    // result is then an empty string.
    return {};
}

QString toString(ExtendedCallStatuses status)
{
    // ExtendedCall::toString builds its log text from these names, so a call in progress appears
    // there as "ExtendedCallStatuses.progress", with the enum's name in front.
    switch (status) {
    case ExtendedCallStatuses::init: return QStringLiteral("ExtendedCallStatuses.init");
    case ExtendedCallStatuses::incoming: return QStringLiteral("ExtendedCallStatuses.incoming");
    case ExtendedCallStatuses::outgoing: return QStringLiteral("ExtendedCallStatuses.outgoing");
    case ExtendedCallStatuses::connecting: return QStringLiteral("ExtendedCallStatuses.connecting");
    case ExtendedCallStatuses::progress: return QStringLiteral("ExtendedCallStatuses.progress");
    case ExtendedCallStatuses::busy: return QStringLiteral("ExtendedCallStatuses.busy");
    case ExtendedCallStatuses::declined: return QStringLiteral("ExtendedCallStatuses.declined");
    case ExtendedCallStatuses::ended: return QStringLiteral("ExtendedCallStatuses.ended");
    }
    return {};
}

QString toString(KamailioTransportStatus status)
{
    switch (status) {
    case KamailioTransportStatus::connected:
        return QStringLiteral("KamailioTransportStatus.connected");
    case KamailioTransportStatus::connecting:
        return QStringLiteral("KamailioTransportStatus.connecting");
    // Leaves the switch to share the final return, so a value outside the enumerators also reads
    // as disconnected and this function has no empty result.
    case KamailioTransportStatus::disconnected: break;
    }
    return QStringLiteral("KamailioTransportStatus.disconnected");
}

QString toString(VoIPError error)
{
    // These are the untranslated names of the errors; the wording for the user comes from
    // noticeText, and a new error needs a case in both.
    switch (error) {
    case VoIPError::connectToSpyError: return QStringLiteral("VoIPError.connectToSpyError");
    case VoIPError::spyCallExistError: return QStringLiteral("VoIPError.spyCallExistError");
    case VoIPError::transferError: return QStringLiteral("VoIPError.transferError");
    }
    return {};
}

QString noticeText(VoIPError error)
{
    // The text is looked up on each call and not kept here, so a notice asked for after a language
    // change is translated anew.
    switch (error) {
    case VoIPError::connectToSpyError:
        return i18n(QStringLiteral("Failed to connect to the dialog, please try again"));
    case VoIPError::spyCallExistError:
        return i18n(QStringLiteral("Finish the call before starting to listen to a new one"));
    case VoIPError::transferError:
        return i18n(QStringLiteral("Failed to transfer the call, please try again"));
    }
    return {};
}

QString toString(CallSipState state)
{
    // These texts are bare upper-case words without the enum's name, unlike the other toString
    // overloads: hold gives "HOLD", not "CallSipState.hold".
    switch (state) {
    case CallSipState::initiation: return QStringLiteral("INITIATION");
    case CallSipState::connecting: return QStringLiteral("CONNECTING");
    case CallSipState::progress: return QStringLiteral("PROGRESS");
    case CallSipState::accepted: return QStringLiteral("ACCEPTED");
    case CallSipState::confirmed: return QStringLiteral("CONFIRMED");
    case CallSipState::hold: return QStringLiteral("HOLD");
    case CallSipState::unhold: return QStringLiteral("UNHOLD");
    case CallSipState::muted: return QStringLiteral("MUTED");
    case CallSipState::unmuted: return QStringLiteral("UNMUTED");
    case CallSipState::refer: return QStringLiteral("REFER");
    case CallSipState::stream: return QStringLiteral("STREAM");
    case CallSipState::ended: return QStringLiteral("ENDED");
    case CallSipState::failed: return QStringLiteral("FAILED");
    }
    return {};
}
