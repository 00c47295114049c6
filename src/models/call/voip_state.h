#pragma once

#include "call/extended_call_map.h"
#include "call/kamailio_transport_status.h"
#include "call/voip_error.h"
#include "user/user.h"

#include <memory>
#include <optional>

// The call state machine's state. Every derived state holds the very same two map objects as its
// predecessor and the records in them are changed in place, so a change to records alone never
// makes a new state differ from the old one: it shows with the next state that differs in
// another field (at the latest the next tick). activeCall compares by identity.
class VoIPState
{
public:
    using Map = std::shared_ptr<ExtendedCallMap>;
    using Record = std::shared_ptr<ExtendedCall>;

    KamailioTransportStatus kamailioTransportStatus = KamailioTransportStatus::connected;
    Map callingCalls = std::make_shared<ExtendedCallMap>();
    Map calls = std::make_shared<ExtendedCallMap>();
    User user;
    bool isDeepLinkCall = false;
    std::optional<QString> endedCallId;
    Record activeCall;
    std::optional<QString> previousActiveCallId = QString();
    qint64 activeCallsSessionTime = 0;
    ExtendedCallTypes extendedType = ExtendedCallTypes::outgoing;
    bool isCloseCallView = false;
    std::optional<QString> spyClientId;
    std::optional<QString> spyClientNumber;
    std::optional<VoIPError> voIPError;

    static VoIPState initState(const User &user);

    // The arguments of copyWith; each is applied only when given. isDeepLinkCall and voIPError
    // are one-shot: not given means false and none.
    struct Changes
    {
        std::optional<QString> id;
        std::optional<ExtendedCallStatuses> extendedStatus;
        std::optional<ExtendedCallTypes> extendedType;
        std::optional<CRMCallData> crmCallData;
        std::optional<QString> clientName;
        std::optional<QString> number;
        std::optional<qint64> callStart;
        std::optional<QString> clientId;
        std::optional<QString> endedCallId;
        std::optional<QString> endedCallingCallId;
        std::optional<QString> callingCallId;
        std::optional<QString> activeCallId;
        std::optional<QString> previousActiveCallId;
        std::optional<qint64> activeCallsSessionTime;
        bool isDeepLinkCall = false;
        std::optional<bool> isCloseCallView;
        std::optional<KamailioTransportStatus> kamailioTransportStatus;
        std::optional<User> user;
        std::optional<QString> spyClientId;
        std::optional<QString> spyClientNumber;
        std::optional<VoIPError> voIPError;
    };
    // Changes the record calls[id] in place (when there is one), applies the removals and gives
    // the next state.
    [[nodiscard]] VoIPState copyWith(const Changes &changes) const;

    // Held calls and calls not yet answered, in insertion order.
    [[nodiscard]] std::vector<Record> getWaitingCalls() const;
    // Held calls other than the active one.
    [[nodiscard]] std::vector<Record> getWaitingCallsWithoutActive() const;
    [[nodiscard]] Record getSpyCall() const;
    [[nodiscard]] Record getCallByNumber(const QString &number) const;
    // Five or more calls: the power dialer places no call.
    [[nodiscard]] bool disableOutgoingCall() const { return calls->size() >= 5; }

    friend bool operator==(const VoIPState &a, const VoIPState &b);
};
