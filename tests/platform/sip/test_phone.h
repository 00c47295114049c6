/*
 * Drives one SipUserAgent from a test and keeps what it reports. The constructor fills in
 * settings, which a test may still change before start() creates the agent and hands them over.
 * The agent then calls back into the listener methods, which append to the event vectors and
 * update registered and incoming. The wait helpers run the Qt event loop until a predicate over
 * that recorded state holds, so a test reads as a sequence of actions and waits.
 */
#pragma once

#include "fake_media_session.h"
#include "kamailio_fixture.h"
#include "sip/sip_call.h"
#include "sip/sip_user_agent.h"

#include <QTest>
#include <functional>
#include <memory>
#include <vector>

// One of our user agents in a test, registered with the test's Kamailio as user, with fake media
// and a listener that records every notification.
class TestPhone final : public SipUserAgentListener
{
public:
    struct CallEvent
    {
        std::shared_ptr<SipCall> call;
        SipCallState state;
    };

    TestPhone(const KamailioFixture &kamailio, const QString &user, const QString &password = {})
    {
        const QString hostPort = u"127.0.0.1:" + QString::number(kamailio.wssPort());
        settings.webSocketUrl = kamailio.wssUrl();
        settings.uri = u"sip:" + user + u'@' + hostPort;
        settings.authorizationUser = user;
        settings.displayName = user;
        // An empty password selects the default, so user "anna" gets "anna-secret". To use a
        // really empty one, a test has to set settings.password before start().
        settings.password = password.isEmpty() ? user + u"-secret" : password;
        settings.extraContactUriParams
            = {{QStringLiteral("transport"), QStringLiteral("ws")},
               {QStringLiteral("port"), QString::number(kamailio.wssPort())}};
        settings.contactUri = settings.uri + u";transport=ws";
        settings.userAgent = QStringLiteral("JsSIP Wtest 1.0");
        settings.caCertificates = KamailioFixture::testCa();
        // Reconnect delays of 200 to 1000 ms and timeouts of 5000 ms stay below the 8000 ms
        // default of waitFor, so the expected event can arrive before the wait gives up.
        settings.reconnectMinMs = 200;
        settings.reconnectMaxMs = 1000;
        settings.transactionTimeoutMs = 5000;
        settings.referTimeoutMs = 5000;
        settings.minSessionExpires = 1;
    }
    // Members are destroyed in reverse order, so the event vectors and onCall go before ua.
    // Detaching the listener first keeps the agent's own teardown from calling into members that
    // no longer exist.
    ~TestPhone() override
    {
        if (ua)
            ua->setListener(nullptr);
    }

    // settings and appLogging are read here, so later changes to them do not reach the running
    // agent through this class. The listener is attached before the agent starts, so that the
    // first notifications are recorded too.
    bool start()
    {
        ua = std::make_unique<SipUserAgent>(media);
        ua->setAppLogging(appLogging);
        ua->setListener(this);
        return ua->start(settings);
    }
    bool startAndRegister()
    {
        return start() && waitFor([this] { return registered; }, 8000);
    }

    static bool waitFor(const std::function<bool()> &predicate, int ms = 8000)
    {
        return QTest::qWaitFor(predicate, ms);
    }

    // SipUserAgentListener
    void callStateChanged(const std::shared_ptr<SipCall> &call, const SipCallState &state) override
    {
        // The event is recorded first, so anything reported from inside answer() or onCall lands
        // after it in callEvents.
        callEvents.push_back({call, state});
        if (state.kind == SipCallStateKind::Initiation
            && call->direction() == SipCall::Direction::Incoming)
            incoming = call;
        if (autoAnswer && state.kind == SipCallStateKind::Progress
            && call->direction() == SipCall::Direction::Incoming)
            call->answer(answerOptions);
        if (onCall)
            onCall(call, state);
    }
    void registrationStateChanged(SipRegistrationState state,
                                  const std::optional<SipRegistrationCause> &cause) override
    {
        registrationEvents.push_back({state, cause});
        // Follows the latest state, so it turns false again when a registration is lost.
        registered = state == SipRegistrationState::Registered;
    }
    void transportStateChanged(SipTransportState state, const SipTransportCause &cause) override
    {
        transportEvents.push_back({state, cause});
    }
    void onNewMessage(const SipIncomingMessage &message) override { messages.push_back(message); }

    QList<SipCallStateKind> statesOf(const std::shared_ptr<SipCall> &call) const
    {
        QList<SipCallStateKind> kinds;
        for (const auto &e : callEvents) {
            if (e.call == call)
                kinds << e.state.kind;
        }
        return kinds;
    }
    std::optional<SipCallState> lastStateOf(const std::shared_ptr<SipCall> &call) const
    {
        for (auto it = callEvents.rbegin(); it != callEvents.rend(); ++it) {
            if (it->call == call)
                return it->state;
        }
        return std::nullopt;
    }
    bool reached(const std::shared_ptr<SipCall> &call, SipCallStateKind kind) const
    {
        return statesOf(call).contains(kind);
    }
    // Ended and Failed are added up, so a call that reported both, or one of them twice, gives 2
    // instead of 1.
    int terminalCount(const std::shared_ptr<SipCall> &call) const
    {
        return int(statesOf(call).count(SipCallStateKind::Ended)
                   + statesOf(call).count(SipCallStateKind::Failed));
    }
    // Looks at the whole history, not the current state: it returns true at once if the call
    // passed through kind earlier.
    bool waitForState(const std::shared_ptr<SipCall> &call, SipCallStateKind kind,
                      int ms = 8000) const
    {
        return waitFor([&] { return reached(call, kind); }, ms);
    }

    SipUserAgentSettings settings;
    FakeMediaSessionFactory media;
    std::unique_ptr<SipUserAgent> ua;
    bool appLogging = false;
    bool autoAnswer = false;
    SipCallOptions answerOptions;
    bool registered = false;
    std::shared_ptr<SipCall> incoming;
    std::function<void(const std::shared_ptr<SipCall> &, const SipCallState &)> onCall;
    std::vector<CallEvent> callEvents;
    std::vector<std::pair<SipRegistrationState, std::optional<SipRegistrationCause>>>
        registrationEvents;
    std::vector<std::pair<SipTransportState, SipTransportCause>> transportEvents;
    std::vector<SipIncomingMessage> messages;
};
