/*
 * Runs a phone with one SIP user agent per number, all sharing one media engine, one media factory
 * and one list of call records. Each line listens to its own agent and passes call states to
 * onCallState, which updates the record, then refuses the call, leaves it ringing or schedules an
 * answer, and last emits callChanged. Media sessions belong to whoever asked the factory for them;
 * the phone keeps guarded pointers to them for its packet counts and gathers received tones in one
 * string. Agents use the engine and the factory, so these are built first and outlive the lines.
 */
#include "far_end_phone.h"

#include "logging/app_logs.h"
#include "media/media_engine.h"
#include "media/webrtc_media_session.h"
#include "sip/sip_user_agent.h"
#include "sip/sip_user_agent_listener.h"

#include <QTimer>

// Makes each call's media on the phone's engine and keeps an eye on them (key tones, counters).
class FarEndPhone::Media final : public MediaSessionFactory
{
public:
    explicit Media(FarEndPhone &phone)
        : m_phone(phone)
    {}
    std::unique_ptr<MediaSession> create(const MediaSessionOptions &options) override
    {
        std::unique_ptr<WebRtcMediaSession> session = m_phone.m_engine->createSession(options);
        // The phone is the context object, so the connection ends with it as well as with the
        // session. Tones of parallel calls mix in one string, in order of arrival.
        QObject::connect(session.get(), &MediaSession::dtmfReceived, &m_phone,
                         [phone = &m_phone](const QString &tone) { phone->m_tones += tone; });
        // Sessions deleted since the last call leave null pointers behind; clearing them here
        // keeps the list from growing with every call.
        m_phone.m_sessions.removeIf([](const auto &s) { return s.isNull(); });
        m_phone.m_sessions.append(QPointer<WebRtcMediaSession>(session.get()));
        return session;
    }

private:
    FarEndPhone &m_phone;
};

// One registered number.
class FarEndPhone::Line final : public SipUserAgentListener
{
public:
    Line(FarEndPhone &phone, QString number)
        : m_phone(phone)
        , m_number(std::move(number))
    {}
    ~Line() override
    {
        // The agent is a member and dies after this body. Detaching first keeps its teardown from
        // calling back into a line that is already being destroyed.
        if (ua)
            ua->setListener(nullptr);
    }

    void start()
    {
        const FarEndOptions &o = m_phone.m_options;
        const QString hostPort
            = o.webSocketUrl.host() + u':' + QString::number(o.webSocketUrl.port());
        SipUserAgentSettings s;
        s.webSocketUrl = o.webSocketUrl;
        s.uri = u"sip:" + m_number + u'@' + hostPort;
        s.authorizationUser = m_number;
        s.displayName = m_number;
        // A given callback decides alone, even when it returns an empty string; the "-secret" form
        // is used only when there is no callback.
        s.password = o.password ? o.password(m_number) : m_number + u"-secret";
        s.extraContactUriParams
            = {{QStringLiteral("transport"), QStringLiteral("ws")},
               {QStringLiteral("port"), QString::number(o.webSocketUrl.port())}};
        s.contactUri = s.uri + u";transport=ws";
        s.userAgent = o.userAgent;
        s.caCertificates = o.caCertificates;
        s.reconnectMinMs = 500;
        s.reconnectMaxMs = 5000;
        s.acceptIncomingRefer = true;
        s.minSessionExpires = 90;
        ua = std::make_unique<SipUserAgent>(*m_phone.m_media);
        ua->setAppLogging(false);
        // Set before start() so that states reported while starting are not lost.
        ua->setListener(this);
        if (!ua->start(s))
            appLogs->w(u"FarEndPhone: line " + m_number + u" did not start");
    }
    void stop()
    {
        if (!ua)
            return;
        // The listener stays attached during stop(), so the call endings reported there still
        // reach the call records.
        ua->stop();
        ua->setListener(nullptr);
        ua.reset();
        // With the listener gone, no callback can clear this flag any more, so it is done by hand.
        registered = false;
    }

    void callStateChanged(const std::shared_ptr<SipCall> &call, const SipCallState &state) override
    {
        m_phone.onCallState(*this, call, state);
    }
    void registrationStateChanged(SipRegistrationState state,
                                  const std::optional<SipRegistrationCause> &cause) override
    {
        // Any state other than Registered clears the flag, including the steps on the way to a new
        // registration.
        registered = state == SipRegistrationState::Registered;
        if (state == SipRegistrationState::RegistrationFailed)
            appLogs->w(u"FarEndPhone: line " + m_number + u" not registered: "
                       + QString::number(cause ? cause->statusCode : 0));
    }
    void transportStateChanged(SipTransportState, const SipTransportCause &) override {}
    void onNewMessage(const SipIncomingMessage &) override {}

    [[nodiscard]] const QString &number() const { return m_number; }

    // Null before start() and after stop(); callUser checks it before placing a call.
    std::unique_ptr<SipUserAgent> ua;
    bool registered = false;

private:
    FarEndPhone &m_phone;
    QString m_number;
};

FarEndPhone::FarEndPhone(FarEndOptions options, QObject *parent)
    : QObject(parent)
    , m_options(std::move(options))
{
    MediaEngineOptions media;
    media.iceLocalAddresses = m_options.iceLocalAddresses;
    media.inputToneHz = m_options.toneHz;
    media.discardOutput = m_options.discardOutput;
    m_engine = std::make_unique<MediaEngine>(media);
    m_media = std::make_unique<Media>(*this);
    // Only the line objects are made here; their agents come with start(). A number listed twice
    // still ends up as one line, because the map is keyed by number.
    for (const QString &number : m_options.numbers)
        m_lines[number] = std::make_unique<Line>(*this, number);
}

// Stops the agents while the records and options that onCallState uses still exist. Left to member
// order, m_calls would be destroyed before m_lines.
FarEndPhone::~FarEndPhone()
{
    stop();
    m_lines.clear();
    m_calls.clear();
}

void FarEndPhone::start()
{
    // Done before a line can register, and so before a call can come in and need media.
    m_engine->warmUp();
    for (auto &[number, line] : m_lines)
        line->start();
}

void FarEndPhone::stop()
{
    for (auto &[number, line] : m_lines)
        line->stop();
}

bool FarEndPhone::isRegistered(const QString &number) const
{
    const auto it = m_lines.find(number);
    return it != m_lines.end() && it->second->registered;
}

// A phone without lines counts as not registered, so a caller waiting for true is not let through
// by an empty list.
bool FarEndPhone::allRegistered() const
{
    for (const auto &[number, line] : m_lines)
        if (!line->registered)
            return false;
    return !m_lines.empty();
}

// Used both for calls the phone places and for those it answers. The session expiry of 120 stays
// above the minimum of 90 that each line sets.
SipCallOptions FarEndPhone::callOptions() const
{
    SipCallOptions options;
    options.audio = true;
    options.video = false;
    options.iceGatheringTimeoutMs = 500;
    options.sessionTimersExpires = 120;
    return options;
}

std::shared_ptr<SipCall> FarEndPhone::callUser(const QString &from, const QString &target)
{
    const auto it = m_lines.find(from);
    if (it == m_lines.end() || !it->second->ua) {
        appLogs->w(u"FarEndPhone: no line " + from);
        return nullptr;
    }
    appLogs->d(u"FarEndPhone: " + from + u" calls " + target);
    return it->second->ua->call(target, callOptions());
}

// Walks a copy: hangup() may report the new state at once, and onCallState then writes to m_calls.
// The copy also holds a reference to each call.
void FarEndPhone::hangupAll()
{
    const QList<CallRecord> live = liveCalls();
    for (const CallRecord &r : live)
        r.call->hangup();
}

QList<FarEndPhone::CallRecord> FarEndPhone::calls() const
{
    return m_calls;
}

QList<FarEndPhone::CallRecord> FarEndPhone::liveCalls() const
{
    QList<CallRecord> out;
    for (const CallRecord &r : m_calls)
        if (!r.isTerminal())
            out << r;
    return out;
}

std::optional<FarEndPhone::CallRecord> FarEndPhone::lastCallOf(const QString &line) const
{
    // Records are appended in order of appearance, so the first match from the back is the newest
    // call.
    for (auto it = m_calls.crbegin(); it != m_calls.crend(); ++it)
        if (it->line == line)
            return *it;
    return std::nullopt;
}

// The sum can fall: with two open sessions at 100 and 50 packets it is 150, and it drops to 50
// once the first one closes.
quint64 FarEndPhone::receivedPackets() const
{
    quint64 sum = 0;
    for (const auto &s : m_sessions)
        if (s && !s->isClosed())
            sum += s->counters().receivedPackets;
    return sum;
}

quint64 FarEndPhone::sentPackets() const
{
    quint64 sum = 0;
    for (const auto &s : m_sessions)
        if (s && !s->isClosed())
            sum += s->counters().sentPackets;
    return sum;
}

void FarEndPhone::onCallState(Line &line, const std::shared_ptr<SipCall> &call,
                              const SipCallState &state)
{
    CallRecord *record = nullptr;
    // Calls are matched by object identity, so two calls between the same numbers keep separate
    // records.
    for (CallRecord &r : m_calls)
        if (r.call == call)
            record = &r;
    if (!record) {
        // A long demo run forgets its ended calls once it has seen many.
        constexpr qsizetype kKeptCalls = 200;
        // Only ended calls are dropped, so live ones can push the list past the limit. With 200
        // records of which 3 are live, those 3 stay and the new call becomes the fourth.
        if (m_calls.size() >= kKeptCalls)
            m_calls.removeIf([](const CallRecord &r) { return r.isTerminal(); });
        // The list of states starts empty because the common code below appends the current state;
        // filling it here would record the first state twice.
        m_calls.append(CallRecord{line.number(),
                                  call->remoteIdentity().user,
                                  call->direction() == SipCall::Direction::Incoming,
                                  state.kind,
                                  {},
                                  std::nullopt,
                                  call});
        record = &m_calls.last();
    }
    record->state = state.kind;
    record->states << state.kind;
    // Read again at each state, so the record follows a change of the remote party during the
    // call.
    record->remote = call->remoteIdentity().user;
    if (record->isTerminal())
        record->cause = state.cause;
    appLogs->d(u"FarEndPhone: " + line.number() + u" " + toString(state));

    // Busy is tested before silent, so a number in both lists refuses. Outgoing calls pass through
    // here untouched.
    if (record->incoming && state.kind == SipCallStateKind::Progress) {
        if (m_options.busyNumbers.contains(line.number()))
            call->terminate(486);
        else if (!m_options.silentNumbers.contains(line.number()))
            answerLater(call);
    }
    Q_EMIT callChanged(line.number(), call, state.kind);
}

void FarEndPhone::answerLater(const std::shared_ptr<SipCall> &call)
{
    if (m_options.answerAfterMs < 0)
        return;
    // A weak pointer, so that a waiting timer does not keep a finished call alive.
    std::weak_ptr<SipCall> weak = call;
    const SipCallOptions options = callOptions();
    // The delay is read when the call rings, so setAnswerAfterMs affects later calls only. The
    // context object cancels the timer when the phone is destroyed, and the check inside covers a
    // caller who gave up while waiting.
    QTimer::singleShot(m_options.answerAfterMs, this, [weak, options] {
        if (const auto c = weak.lock(); c && !c->isEnded())
            c->answer(options);
    });
}
