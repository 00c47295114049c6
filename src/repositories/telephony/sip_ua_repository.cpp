/*
 * Builds a user agent from the stored user, the stored settings and the deployment values, and
 * puts a bridge between it and the line's listener. connect() reads the settings, disposes of the
 * running agent, readies the media, starts the new agent and keeps it in m_ua. Outgoing calls go
 * through m_ua and are dropped while it is null. Events travel from the agent through the bridge,
 * which wraps each call for the listener; the wrapper carries the listener's actions back to the
 * call.
 */
#include "telephony/sip_ua_repository.h"

#include "config/app_config.h"
#include "config/app_debug.h"
#include "logging/app_logs.h"
#include "sip/sip_call.h"
#include "sip/sip_user_agent.h"
#include "store_data_providers/settings_data_provider.h"
#include "store_data_providers/user_data_provider.h"
#include "version/app_version.h"

#include <QFile>
#include <QUrl>
#include <QPointer>
#include <map>
#include <stdexcept>

namespace {
CallSipState toCallSipState(SipCallStateKind kind)
{
    switch (kind) {
    case SipCallStateKind::Initiation: return CallSipState::initiation;
    case SipCallStateKind::Connecting: return CallSipState::connecting;
    case SipCallStateKind::Progress: return CallSipState::progress;
    case SipCallStateKind::Accepted: return CallSipState::accepted;
    case SipCallStateKind::Confirmed: return CallSipState::confirmed;
    case SipCallStateKind::Hold: return CallSipState::hold;
    case SipCallStateKind::Unhold: return CallSipState::unhold;
    case SipCallStateKind::Muted: return CallSipState::muted;
    case SipCallStateKind::Unmuted: return CallSipState::unmuted;
    case SipCallStateKind::Refer: return CallSipState::refer;
    case SipCallStateKind::Stream: return CallSipState::stream;
    case SipCallStateKind::Ended: return CallSipState::ended;
    case SipCallStateKind::Failed: return CallSipState::failed;
    }
    // A value that matches no case counts as a failed call. With no default label above, a
    // compiler that checks switches can still warn about a missing enumerator.
    return CallSipState::failed;
}
} // namespace

// One call of the user agent as the call records hold it.
class SIPUARepository::Call final : public VoIPCall
{
public:
    Call(std::shared_ptr<SipCall> call, SipCallOptions answerOptions)
        : m_call(std::move(call))
        , m_answerOptions(std::move(answerOptions))
    {}
    QString id() const override { return m_call->id(); }
    QString direction() const override { return m_call->directionText(); }
    QString remoteUser() const override { return m_call->remoteIdentity().user; }
    QString remoteDisplayName() const override { return m_call->remoteIdentity().displayName; }
    CallSipState lastState() const override { return toCallSipState(m_call->lastState()); }
    VoIPSessionInfo session() const override
    {
        const SipSessionInfo s = m_call->session();
        return {s.direction, s.callId, s.fromTag, s.toTag, s.remoteIdentity.user};
    }
    bool answer() override { return m_call->answer(m_answerOptions); }
    void terminate(int statusCode) override { m_call->terminate(statusCode); }
    void hangup() override { m_call->hangup(); }
    bool hold() override { return m_call->hold(); }
    bool unhold() override { return m_call->unhold(); }
    void mute(bool audio, bool video) override { m_call->mute(audio, video); }
    void unmute() override { m_call->unmute(); }
    bool refer(const QString &target, const std::optional<CallTagReplaces> &replaces,
               const QStringList &extraHeaders, ReferDone done) override
    {
        SipReferOptions options;
        if (replaces)
            options.replaces = SipReplaces{replaces->call_id, replaces->from_tag, replaces->to_tag};
        options.extraHeaders = extraHeaders;
        // The handler has to disconnect itself but is built before connect() returns the handle,
        // so the handle sits in a shared object that the lambda captures. Connecting before
        // refer() lets an outcome emitted during refer() still reach done.
        auto connection = std::make_shared<QMetaObject::Connection>();
        if (done) {
            *connection = QObject::connect(
                m_call.get(), &SipCall::referFinished, m_call.get(),
                [connection, done](const SipReferOutcome &outcome) {
                    // Disconnected first, so done runs once for this request even if it starts
                    // another refer on the same call.
                    QObject::disconnect(*connection);
                    done(outcome.result == SipReferOutcome::Result::Succeeded, outcome.statusCode);
                });
        }
        const bool sent = m_call->refer(target, options);
        // A request that was not sent is told by the return value; the handler is removed so that
        // the outcome of a later refer cannot reach this done. Without a done the handle is empty
        // and the disconnect does nothing.
        if (!sent)
            QObject::disconnect(*connection);
        return sent;
    }
    bool sendDtmf(const QString &tones) override
    {
        SipPeerConnection *pc = m_call->peerConnection();
        if (!pc)
            return false;
        // The first audio sender decides: if it has no DTMF sender the answer is false, and later
        // senders are not tried.
        for (const SipRtpSender &sender : pc->senders())
            if (sender.trackKind == u"audio")
                return sender.dtmfSender && sender.dtmfSender->insertDtmf(tones);
        return false;
    }

private:
    // Shared ownership: a listener that keeps the wrapper can go on using the call after the
    // bridge has dropped it.
    std::shared_ptr<SipCall> m_call;
    // Fixed at connect(), so a changed STUN server reaches answered calls only after the next
    // connect().
    SipCallOptions m_answerOptions;
};

// Forwards one user agent's notifications, each call under one wrapper for its whole life. A
// child of its user agent: it goes when the user agent goes.
class SIPUARepository::Bridge final : public QObject, public SipUserAgentListener
{
public:
    Bridge(SipUserAgent *ua, VoIPLineListener *listener, SipCallOptions answerOptions)
        : QObject(ua)
        , m_listener(listener)
        , m_answerOptions(std::move(answerOptions))
    {}
    void callStateChanged(const std::shared_ptr<SipCall> &call, const SipCallState &state) override
    {
        // An unseen call gets an empty slot here, filled just below; later notifications find the
        // same wrapper, so the listener can recognise a call by its pointer.
        auto &wrapper = m_calls[call.get()];
        if (!wrapper)
            wrapper = std::make_shared<Call>(call, m_answerOptions);
        // wrapper is a reference into the map and dangles after the erase below; this copy keeps
        // the object alive until the listener has returned.
        const std::shared_ptr<Call> keep = wrapper;
        // The entry keeps the SipCall alive through its wrapper, so a finished call is dropped
        // here instead of staying until the agent goes. It happens before the listener runs, so
        // the map is not touched after that call.
        if (state.kind == SipCallStateKind::Ended || state.kind == SipCallStateKind::Failed)
            m_calls.erase(call.get());
        if (m_listener)
            m_listener->callStateChanged(keep, state);
    }
    void registrationStateChanged(SipRegistrationState state,
                                  const std::optional<SipRegistrationCause> &cause) override
    {
        if (m_listener)
            m_listener->registrationStateChanged(state, cause);
    }
    void transportStateChanged(SipTransportState state, const SipTransportCause &cause) override
    {
        if (m_listener)
            m_listener->transportStateChanged(state, cause);
    }
    void onNewMessage(const SipIncomingMessage &message) override
    {
        if (m_listener)
            m_listener->onNewMessage(message.toString());
    }

    // Not owned and not tracked: it has to stay valid for as long as the agent can report, stop()
    // included. Null turns the forwarding off.
    VoIPLineListener *m_listener;
    SipCallOptions m_answerOptions;
    // A bare address is enough as the key, because the wrapper beside it owns the call and the
    // address cannot be reused while the entry exists.
    std::map<const SipCall *, std::shared_ptr<Call>> m_calls;
};

// The stage's server URL supplies just the port, and the default in Config stands when the URL
// names none. A certificate file that cannot be opened is logged and skipped; the others still
// load.
SIPUARepository::Config SIPUARepository::Config::fromApp()
{
    Config config;
    const AppStage &stage = appConfig->stage();
    config.builtInIceServers = stage.iceServers;
    config.sipDomain = stage.sipDomain;
    // The registrar's WebSocket port is the stage's (a test registrar runs on a free port).
    config.port = QUrl(stage.sipServer).port(config.port);
    for (const QString &path : stage.extraCaCertificates) {
        QFile file(path);
        // fromData() returns a list, so a file with several certificates is added whole and one
        // with none adds nothing.
        if (file.open(QIODevice::ReadOnly))
            config.caCertificates += QSslCertificate::fromData(file.readAll(), QSsl::Pem);
        else
            appLogs->w(u"SIPUARepository: CA certificate not readable: " + path);
    }
    config.userAgent = appVersion->sipUserAgent();
    config.sipLogs = appDebug->sipLogs();
    return config;
}

SIPUARepository::SIPUARepository(std::shared_ptr<SettingsDataProvider> settings,
                                 std::shared_ptr<UserDataProvider> users,
                                 MediaSessionFactory &media, Config config)
    : m_settings(std::move(settings))
    , m_users(std::move(users))
    , m_media(media)
    , m_config(std::move(config))
{}

// Unlike dispose(), this does not wait for the closed signal: the current agent is gone when the
// destructor returns. stop() comes first, while the bridge still exists to pass on its reports.
SIPUARepository::~SIPUARepository()
{
    if (SipUserAgent *ua = m_ua.data()) {
        ua->stop();
        delete ua;
    }
}

SipUserAgent *SIPUARepository::userAgent() const
{
    return m_ua.data();
}

QStringList SIPUARepository::iceServers(const QString &userStunServer, const QStringList &builtIn)
{
    QStringList out;
    // The stored text may come from another machine's copy: only a usable address goes in.
    if (!userStunServer.isEmpty()) {
        if (const auto address = VoIPSettings::stunAddressOf(userStunServer))
            out.append(u"stun:" + *address);
        else
            appLogs->w(QStringLiteral(
                "SIPUARepository:iceServers: the user's STUN server is not usable, skipped"));
    }
    // The comparison is by exact text and also removes repeats within the built-in list. If the
    // user's server gives "stun:a:3478" and the built-in entries are "stun:a:3478" and
    // "stun:b:3478", the result is a, then b.
    for (const QString &entry : builtIn)
        if (!out.contains(entry))
            out.append(entry);
    return out;
}

bool SIPUARepository::isValidSpyId(const QString &spyId)
{
    // The size counts UTF-16 units: 256 passes, 257 does not.
    if (spyId.isEmpty() || spyId.size() > 256)
        return false;
    // The key goes unchanged into a header line, where a CR or LF would end the header and begin
    // another; refusing all codes below 0x20, and 0x7f, keeps them out.
    for (const QChar c : spyId)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            return false;
    return true;
}

SipUserAgentSettings SIPUARepository::buildSettings() const
{
    const std::optional<User> user = m_users->getUser();
    if (!user)
        throw std::runtime_error("SIPUARepository: no stored user");
    const std::optional<Settings> settings = m_settings->getSettings();
    if (!settings)
        throw std::runtime_error("SIPUARepository: no stored settings");

    // One string feeds both the socket address and the SIP URI, so the two cannot name different
    // ports. With server R, login L and port 5071 the URI is sip:L@R:5071.
    const QString hostPort = user->registrationServer + u':' + QString::number(m_config.port);
    SipUserAgentSettings s;
    s.webSocketUrl = QUrl(u"wss://" + hostPort);
    s.uri = u"sip:" + user->tpxSip + u'@' + hostPort;
    s.authorizationUser = user->tpxSip;
    s.displayName = user->tpxSip;
    s.password = user->tpxPassword;
    s.registerOnStart = true;
    s.registerExpires = 600;
    s.extraContactUriParams = {{QStringLiteral("transport"), QStringLiteral("ws")},
                               {QStringLiteral("port"), QString::number(m_config.port)}};
    s.contactUri = s.uri + u";transport=ws";
    s.userAgent = m_config.userAgent;
    s.iceServers = iceServers(settings->voIPSettings.userSTUNServer, m_config.builtInIceServers);
    s.iceGatheringTimeoutMs = 500;
    s.sessionTimersExpires = 120;
    s.caCertificates = m_config.caCertificates;
    // A registrar that accepts the connection and hangs in the handshake is given up after the
    // deadline; with the back-off capped below, a healthy registrar on the same address is
    // reached within half a minute.
    s.connectTimeoutMs = 10000;
    // In numbers: a hanging attempt of 10 s and the longest pause of 15 s make 25 s before the
    // next attempt starts.
    s.reconnectMinMs = 2000;
    s.reconnectMaxMs = 15000;
    appLogs->d(u"SIPUARepository:_buildSetting STUN-Servers: " + s.iceServers.join(u", "));
    return s;
}

SipCallOptions SIPUARepository::getCallOptions() const
{
    appLogs->d(QStringLiteral("SIPUARepository:getCallOptions"));
    SipCallOptions options;
    options.audio = true;
    options.video = false;
    // Uses the list the running agent was started with, not the stored settings, so a call and its
    // line share the same servers.
    if (const SipUserAgent *ua = userAgent())
        options.iceServers = ua->settings().iceServers;
    options.iceGatheringTimeoutMs = 500;
    options.sessionTimersExpires = 120;
    return options;
}

void SIPUARepository::connect(VoIPLineListener *listener)
{
    appLogs->d(QStringLiteral("SIPUARepository:connect"));
    // Built before dispose(): when no user or settings are stored this throws and the running
    // agent is left as it was.
    const SipUserAgentSettings settings = buildSettings();
    // A running user agent is stopped first: left running it would stay registered and keep
    // reporting to a listener that may be gone.
    dispose();
    // A call can come as soon as the line registers: the media engine readies itself while the
    // line connects (on a worker thread; the first time only).
    m_media.prepareForCalls();
    auto *ua = new SipUserAgent(m_media);
    ua->setAppLogging(m_config.sipLogs);
    ua->start(settings);
    // At this point neither a bridge nor m_ua refers to the new agent, so it can be deleted
    // directly. The earlier agent has already been disposed of, and m_ua stays null after the
    // throw.
    if (ua->contactUri().isEmpty()) {
        ua->stop();
        delete ua;
        throw std::runtime_error("contact_uri doesn't exist in settings");
    }
    SipCallOptions answerOptions;
    answerOptions.iceServers = settings.iceServers;
    // The bridge is the user agent's child and goes with it.
    ua->setListener(new Bridge(ua, listener, answerOptions));
    // Set last, so callTo() and registerAgain() never find an agent that is still being set up.
    m_ua = ua;
}

void SIPUARepository::callTo(const QString &number)
{
    appLogs->d(u"SIPUARepository:callTo " + number);
    if (SipUserAgent *ua = userAgent())
        ua->call(number, getCallOptions());
}

void SIPUARepository::callIsNear()
{
    if (SipUserAgent *ua = userAgent())
        ua->callIsNear();
}

void SIPUARepository::callToSpy(const QString &spyId)
{
    appLogs->d(QStringLiteral("SIPUARepository:callToSpy"));
    SipUserAgent *ua = userAgent();
    if (!ua)
        return;
    if (!isValidSpyId(spyId)) {
        appLogs->w(QStringLiteral("SIPUARepository:callToSpy: listen-in key refused"));
        return;
    }
    // An ordinary call's options plus one header. The callee is the same for each listen-in call;
    // only the key in the header differs.
    SipCallOptions options = getCallOptions();
    options.extraHeaders = {u"X-spy-unique: " + spyId};
    ua->call(QStringLiteral("spychannel"), options);
}

bool SIPUARepository::registerAgain()
{
    appLogs->d(QStringLiteral("SIPUARepository:registerAgain"));
    SipUserAgent *ua = userAgent();
    return ua && ua->registerAgain();
}

// Read from the store each time, not from the agent, so it follows a change of user even before
// the next connect(). Empty without a stored user.
QString SIPUARepository::localUser() const
{
    const std::optional<User> user = m_users->getUser();
    return user ? user->tpxSip : QString();
}

void SIPUARepository::dispose()
{
    appLogs->d(QStringLiteral("SIPUARepository:dispose"));
    SipUserAgent *ua = m_ua.data();
    // Cleared before stop(), which can call the listener: a call or dispose() made from there
    // finds no current agent, and an agent set by a connect() from there is not overwritten.
    m_ua = nullptr;
    if (!ua)
        return;
    // Deleted once its unREGISTER is done; stop() reports its calls and "close by local" now.
    QObject::connect(ua, &SipUserAgent::closed, ua, &QObject::deleteLater);
    // Comes after the connection above, or a closed signal sent during stop() would be missed and
    // the agent never deleted. deleteLater() waits for the event loop, so the agent is not
    // destroyed inside its own signal.
    ua->stop();
}
