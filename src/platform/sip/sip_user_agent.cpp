/*
 * Runs one SIP account over one WebSocket transport: it registers, matches responses to requests,
 * sorts incoming requests to calls and reports events to a listener. Incoming bytes are parsed,
 * then go either to the pending transaction with the same branch and method or to a call found by
 * its dialog tags. Outgoing requests carry a handler that gets the response, or a locally made one
 * on time-out. Notifications are queued and delivered in order from the event loop, except that
 * stop() drains them at once. An agent is started once; after stop() it lingers briefly to
 * unregister, then emits closed().
 */
#include "sip_user_agent.h"

#include "async/signal_awaiter.h"
#include "config/app_debug.h"
#include "logging/app_logs.h"
#include "media/media_session.h"
#include "sip_call.h"
#include "sip_completion.h"
#include "sip_digest.h"
#include "sip_grammar.h"
#include "sip_log.h"
#include "sip_transport.h"

#include <QLoggingCategory>
#include <QRandomGenerator>
#include <QSslConfiguration>
#include <QUuid>

// Debug lines of this category are off by default, since the threshold is warnings; they must be
// enabled through Qt's logging rules.
Q_LOGGING_CATEGORY(lcSip, "tpx.sip", QtWarningMsg)

namespace {
const QString kAllow
    = QStringLiteral("INVITE, ACK, CANCEL, BYE, UPDATE, MESSAGE, OPTIONS, REFER, NOTIFY, INFO");
const QString kSupported = QStringLiteral("timer, replaces, norefersub");
const QString kCloseByLocal = QStringLiteral("close by local");

// A response the user agent made up itself (time-out, transport down): it has no Via.
bool isLocalResponse(const SipMessage &response)
{
    return !response.hasHeader(u"Via");
}
} // namespace

// Whether lines go to the application log is read once here, so a later change of the setting does
// not affect an existing agent.
SipUserAgent::SipUserAgent(MediaSessionFactory &media, QObject *parent)
    : QObject(parent)
    , m_mediaFactory(media)
    , m_appLogging(appDebug.exists() && appDebug->sipLogs())
{
    m_refreshTimer.setSingleShot(true);
    connect(&m_refreshTimer, &QTimer::timeout, this, [this] {
        if (!m_stopped && isConnected())
            sendRegister(m_settings.registerExpires, false);
    });
    m_lingerTimer.setSingleShot(true);
    // The end of the agent's life on the wire. Dropping the transactions means that handlers still
    // waiting are never called, and the flag keeps closed() to a single emission even if the timer
    // runs again.
    connect(&m_lingerTimer, &QTimer::timeout, this, [this] {
        if (m_transport)
            m_transport->close();
        m_transactions.clear();
        if (!m_closedEmitted) {
            m_closedEmitted = true;
            Q_EMIT closed();
        }
    });
}

// Calls are shared pointers and may outlive the agent, so their back pointer is cleared. The
// transactions go first, so that no response handler or time-out can run while the agent is taken
// apart.
SipUserAgent::~SipUserAgent()
{
    m_listener = nullptr;
    m_transactions.clear();
    for (const auto &call : std::as_const(m_calls))
        call->m_ua = nullptr;
}

// Draws from the system's random source because tags, Call-IDs and branches should be hard to
// guess. The bound of 36 must equal the number of letters and digits in the alphabet; a larger one
// would read past it.
QString SipUserAgent::randomToken(int length)
{
    static const char alphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    QString out;
    out.reserve(length);
    for (int i = 0; i < length; ++i)
        out += QLatin1Char(alphabet[QRandomGenerator::system()->bounded(36)]);
    return out;
}

// The prefix is the fixed cookie by which RFC 3261 marks a branch as unique to its transaction.
// onResponse() depends on that uniqueness to find the request again.
QString SipUserAgent::newBranch() const
{
    return u"z9hG4bK" + randomToken(16);
}

// Validates the settings, fixes the identifiers used for the agent's lifetime and opens the
// transport. A refused start leaves m_started false and may be tried again; after a successful one
// every further call is refused, even after stop().
bool SipUserAgent::start(const SipUserAgentSettings &settings)
{
    if (m_started) {
        log(QStringLiteral("SipUserAgent: start refused, already started"));
        return false;
    }
    const auto uri = SipUri::parse(settings.uri);
    const auto contact = SipUri::parse(settings.contactUri);
    if (!uri || uri->user().isEmpty() || !contact || !settings.webSocketUrl.isValid()
        || settings.webSocketUrl.scheme() != u"wss") {
        log(QStringLiteral("SipUserAgent: start refused, the URI, Contact URI or WebSocket address "
                           "is missing or malformed"));
        return false;
    }
    // These texts end up inside header lines, where a line break would begin a new header.
    if (settings.authorizationUser.isEmpty()
        || SipGrammar::hasControlChars(settings.authorizationUser)
        || SipGrammar::hasControlChars(settings.displayName)
        || SipGrammar::hasControlChars(settings.userAgent)) {
        log(QStringLiteral("SipUserAgent: start refused, malformed user settings"));
        return false;
    }
    m_settings = settings;
    m_uri = *uri;
    m_contact = *contact;
    if (!settings.registrarServer.isEmpty()) {
        const auto registrar = SipUri::parse(settings.registrarServer);
        if (!registrar) {
            log(QStringLiteral("SipUserAgent: start refused, malformed registrar"));
            return false;
        }
        m_registrar = *registrar;
    } else {
        // Without a configured registrar, REGISTER goes to the host and port of the account's own
        // URI, with no user part.
        m_registrar = SipUri(QString(), m_uri.host(), m_uri.port());
    }
    m_viaHost = m_contact.host();
    // These three stay the same in every REGISTER of this agent, so the registrar can see
    // refreshes as updates of one binding. The instance id also helps onRegisterResponse() to find
    // our own Contact among several.
    m_instanceId = QUuid::createUuid().toString(QUuid::WithoutBraces);
    m_registerCallId = randomToken(22);
    m_registerFromTag = randomToken(10);
    m_started = true;

    QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
    // The certificates are added to those of the default configuration, not put in their place.
    if (!settings.caCertificates.isEmpty())
        ssl.addCaCertificates(settings.caCertificates);
    m_transport = new SipTransport(settings.webSocketUrl, ssl, settings.reconnectMinMs,
                                   settings.reconnectMaxMs, settings.connectTimeoutMs, this);
    // Connected before open(), so that the signals of the very first attempt are not missed.
    connect(m_transport, &SipTransport::connecting, this, &SipUserAgent::onTransportConnecting);
    connect(m_transport, &SipTransport::connected, this, &SipUserAgent::onTransportConnected);
    connect(m_transport, &SipTransport::disconnected, this, &SipUserAgent::onTransportDisconnected);
    connect(m_transport, &SipTransport::messageReceived, this, &SipUserAgent::onTransportMessage);
    log(u"SipUserAgent: start " + m_uri.toString() + u" over " + settings.webSocketUrl.toString());
    m_transport->open();
    return true;
}

// Everything the listener must still hear is posted before m_stopped is set, because post() drops
// notifications afterwards. The order is calls, registration, transport; then the queue is drained
// and the transport kept open only as long as unregistering needs. A second call does nothing.
void SipUserAgent::stop()
{
    if (!m_started || m_stopped)
        return;
    log(QStringLiteral("SipUserAgent: stop"));
    // Calls first: each is ended on the wire and reported while the listener still hears us.
    const auto calls = m_calls;
    for (const auto &call : calls)
        call->terminate(0);
    m_refreshTimer.stop();
    // Worked out before the flags are cleared. A REGISTER still in flight counts too, since the
    // registrar may yet create the binding.
    const bool unregister = (m_registered || m_registering) && isConnected();
    if (m_registered)
        post([](SipUserAgentListener &l) {
            l.registrationStateChanged(SipRegistrationState::Unregistered, std::nullopt);
        });
    m_registered = false;
    post([](SipUserAgentListener &l) {
        l.transportStateChanged(SipTransportState::Disconnected, SipTransportCause{kCloseByLocal});
    });
    m_stopped = true;
    // When stop() is called by the listener itself, deliver() is already running further up the
    // stack; its loop sends the rest and then lets go of the listener.
    if (!m_delivering)
        deliver();
    if (unregister) {
        // The last challenge is reused so that the request can carry credentials at once and save
        // a round trip. Without one it goes out bare, and onRegisterResponse() answers a single
        // challenge.
        sendRegister(0, m_lastChallenge.has_value(), m_lastChallenge.value_or(SipMessage()));
        // Two seconds is the longest wait for the registrar; a final answer that comes earlier
        // restarts the timer with 0. A zero timer still fires from the event loop, so closed() is
        // not emitted from inside stop().
        m_lingerTimer.start(2000);
    } else {
        m_lingerTimer.start(0);
    }
}

// True means that the agent is running, not that a REGISTER went out. None is sent while another
// is under way or the connection is down; in the latter case the next connection registers if
// registerOnStart is set.
bool SipUserAgent::registerAgain()
{
    if (!m_started || m_stopped)
        return false;
    log(QStringLiteral("SipUserAgent: register again"));
    if (isConnected() && !m_registering) {
        m_refreshTimer.stop();
        sendRegister(m_settings.registerExpires, false);
    }
    return true;
}

QString SipUserAgent::contactUri() const
{
    return m_started ? m_contact.toString() : QString();
}

bool SipUserAgent::isConnected() const
{
    return m_transport && m_transport->isConnected();
}

// ---- transport ----

void SipUserAgent::onTransportConnecting()
{
    if (m_stopped)
        return;
    post([](SipUserAgentListener &l) {
        l.transportStateChanged(SipTransportState::Connecting, {});
    });
}

void SipUserAgent::onTransportConnected()
{
    if (m_stopped)
        return;
    m_wasConnected = true;
    post(
        [](SipUserAgentListener &l) { l.transportStateChanged(SipTransportState::Connected, {}); });
    // Each new connection registers afresh, including one that follows a loss, because
    // onTransportDisconnected() has dropped the earlier registration.
    if (m_settings.registerOnStart)
        sendRegister(m_settings.registerExpires, false);
}

void SipUserAgent::onTransportDisconnected(const QString &reason)
{
    if (m_stopped)
        return;
    log(u"SipUserAgent: transport lost: " + reason);
    post([reason](SipUserAgentListener &l) {
        l.transportStateChanged(SipTransportState::Disconnected, SipTransportCause{reason});
    });
    // A refresh is pointless without a connection, and the raised generation makes a REGISTER
    // handler from the lost connection ignore its late time-out. Other transactions are left to
    // run into their own time-outs.
    m_refreshTimer.stop();
    m_registering = false;
    ++m_registerGeneration;
    if (m_registered) {
        m_registered = false;
        post([](SipUserAgentListener &l) {
            l.registrationStateChanged(SipRegistrationState::Unregistered, std::nullopt);
        });
    }
}

// Entry point for every received frame. An unreadable message is parsed a second time, just far
// enough to answer it, and one that lacks mandatory headers is answered with 400; neither reaches
// a call or a transaction.
void SipUserAgent::onTransportMessage(const QByteArray &data)
{
    trace("received", data);
    QString error;
    const auto message = SipMessage::parse(data, &error);
    if (!message) {
        log(u"SipUserAgent: dropped a malformed message: " + error);
        // A request is answered wherever its Via can be read (RFC 3261 section 8.2.2).
        const bool tooLarge = data.size() > SipMessage::kMaxMessageSize;
        if (const auto head = SipMessage::parseForReply(data))
            answerBadRequest(*head, tooLarge ? 513 : 400,
                             tooLarge ? QStringLiteral("Message Too Large")
                                      : QStringLiteral("Bad Request"));
        return;
    }
    if (!message->hasMandatoryHeaders(&error)) {
        log(u"SipUserAgent: dropped a message: " + error);
        answerBadRequest(*message, 400, QStringLiteral("Bad Request"));
        return;
    }
    if (message->isResponse())
        onResponse(*message);
    else
        onRequest(*message);
}

// Keeps silent for a response, for an ACK, which SIP never answers, and for a request without a
// Via, which gives the reply no way back.
void SipUserAgent::answerBadRequest(const SipMessage &request, int code, const QString &reason)
{
    if (!request.isRequest() || request.method() == u"ACK"
        || request.headerValues(u"Via").isEmpty())
        return;
    respond(request, code, reason);
}

bool SipUserAgent::sendMessage(const SipMessage &message)
{
    const QByteArray bytes = message.toBytes();
    if (!m_transport || !m_transport->isConnected()) {
        log(u"SipUserAgent: not sent, transport down: " + message.startLine());
        return false;
    }
    trace("sent", bytes);
    return m_transport->send(bytes);
}

// ---- transactions ----

void SipUserAgent::sendRequest(const SipMessage &request, ResponseHandler handler)
{
    const QString key = request.topViaBranch() + u' ' + request.method();
    const bool sent = sendMessage(request);
    ClientTransaction tx;
    tx.method = request.method();
    tx.handler = std::move(handler);
    tx.request = request;
    tx.timer = std::make_unique<QTimer>();
    tx.timer->setSingleShot(true);
    // A request that could not go out is answered on the next turn, never from inside the caller.
    const int code = sent ? 408 : 503;
    QObject::connect(tx.timer.get(), &QTimer::timeout, this, [this, key, code] {
        auto it = m_transactions.find(key);
        if (it == m_transactions.end())
            return;
        // The handler is moved out before the entry is erased, since it may send a new request and
        // so change the map.
        ResponseHandler h = std::move(it->second.handler);
        m_transactions.erase(it);
        if (h)
            h(SipMessage::response(code, code == 408 ? QStringLiteral("Request Timeout")
                                                     : QStringLiteral("Transport Unavailable")));
    });
    tx.timer->start(sent ? m_settings.transactionTimeoutMs : 0);
    m_transactions[key] = std::move(tx);
}

// A response belongs to the request with the same branch and CSeq method. Provisional ones leave
// the transaction in place, while a final one removes it before the handler runs.
void SipUserAgent::onResponse(const SipMessage &response)
{
    const QString key = response.topViaBranch() + u' ' + response.cseqMethod();
    auto it = m_transactions.find(key);
    if (it == m_transactions.end()) {
        // A 2xx to an INVITE outlives its transaction: the dialog answers it again with an ACK.
        if (response.cseqMethod() == u"INVITE" && response.statusCode() / 100 == 2) {
            if (const auto call = findByCallId(response.callId()))
                call->onRetransmitted2xx(response);
        }
        return;
    }
    if (response.statusCode() < 200) {
        // Once an INVITE has been answered provisionally it may ring for long, so the
        // transaction's timer stops for good. Other methods keep their deadline whatever
        // provisional responses arrive.
        if (it->second.method == u"INVITE" && !it->second.provisionalSeen) {
            it->second.provisionalSeen = true;
            it->second.timer->stop();
        }
        // Copied, because the handler may change the map and invalidate the iterator, which is not
        // used after the call.
        ResponseHandler handler = it->second.handler; // the transaction goes on
        if (handler)
            handler(response);
        return;
    }
    // Moved out and erased first: a handler that answers a challenge files a new transaction from
    // inside this call.
    ClientTransaction tx = std::move(it->second);
    m_transactions.erase(it);
    // The ACK of a failed INVITE belongs to the transaction and is sent here for 300 and above;
    // the ACK of a 2xx is the call's own business.
    if (tx.method == u"INVITE" && response.statusCode() >= 300)
        sendAckForFailure(tx.request, response);
    if (tx.handler)
        tx.handler(response);
}

// This ACK must look like part of the INVITE's transaction: same top Via with its branch, same
// request URI, same CSeq number. The To header comes from the response, because it carries the tag
// the other side added. It goes through sendMessage() since an ACK gets no response to wait for.
void SipUserAgent::sendAckForFailure(const SipMessage &invite, const SipMessage &response)
{
    SipMessage ack = SipMessage::request(QStringLiteral("ACK"), invite.requestUri());
    ack.addHeader(QStringLiteral("Via"), invite.headerValues(u"Via").value(0));
    ack.addHeader(QStringLiteral("Max-Forwards"), QStringLiteral("70"));
    for (const QString &route : invite.headerValues(u"Route"))
        ack.addHeader(QStringLiteral("Route"), route);
    ack.addHeader(QStringLiteral("To"), response.header(u"To"));
    ack.addHeader(QStringLiteral("From"), invite.header(u"From"));
    ack.addHeader(QStringLiteral("Call-ID"), invite.callId());
    ack.addHeader(QStringLiteral("CSeq"), QString::number(invite.cseq()) + u" ACK");
    sendMessage(ack);
}

SipMessage SipUserAgent::buildResponse(const SipMessage &request, int code, const QString &reason,
                                       const QString &toTag) const
{
    SipMessage response = SipMessage::response(code, reason);
    // Every Via is copied in its order, since the response travels back along them.
    for (const auto &h : request.headers()) {
        if (h.name.compare(u"Via", Qt::CaseInsensitive) == 0)
            response.addHeader(QStringLiteral("Via"), h.value);
    }
    // A header the request lacks (answering a bad request) is left out, not sent empty.
    if (request.hasHeader(u"From"))
        response.addHeader(QStringLiteral("From"), request.header(u"From"));
    if (request.hasHeader(u"To")) {
        QString to = request.header(u"To");
        // A tag is added only when the request's To has none, so a response inside a dialog keeps
        // the existing one. A 100 gets no tag, as it does not set up a dialog.
        if (code > 100 && !toTag.isEmpty() && request.toTag().isEmpty())
            to += u";tag=" + toTag;
        response.addHeader(QStringLiteral("To"), to);
    }
    if (request.hasHeader(u"Call-ID"))
        response.addHeader(QStringLiteral("Call-ID"), request.callId());
    if (request.hasHeader(u"CSeq"))
        response.addHeader(QStringLiteral("CSeq"), request.header(u"CSeq"));
    if (!m_settings.userAgent.isEmpty())
        response.addHeader(QStringLiteral("Server"), m_settings.userAgent);
    return response;
}

// Without a given tag, each response gets a new random one. A caller whose responses must belong
// to one dialog passes its own, as the CANCEL branch does with the call's local tag.
void SipUserAgent::respond(const SipMessage &request, int code, const QString &reason,
                           const QString &toTag, const QStringList &extraHeaders,
                           const QByteArray &body, const QString &contentType)
{
    SipMessage response
        = buildResponse(request, code, reason, toTag.isEmpty() ? randomToken(10) : toTag);
    for (const QString &line : extraHeaders) {
        // Cuts at the first colon, so "Min-SE: 90" becomes name and value. Lines are not checked
        // here; each must contain a colon.
        const qsizetype colon = line.indexOf(u':');
        response.addHeader(line.left(colon).trimmed(), line.mid(colon + 1).trimmed());
    }
    response.setBody(body, contentType);
    sendMessage(response);
}

// A 407 is a proxy's challenge and a 401 the server's own, and each has its own pair of header
// names. When no challenge can be read, the result is false and the request stays unchanged.
bool SipUserAgent::addCredentials(SipMessage &request, const SipMessage &challengeResponse)
{
    const bool proxy = challengeResponse.statusCode() == 407;
    const auto challenge = SipDigest::parseChallenge(
        challengeResponse.header(proxy ? u"Proxy-Authenticate" : u"WWW-Authenticate"));
    if (!challenge)
        return false;
    int &count = m_nonceCounts[challenge->nonce];
    ++count;
    if (m_nonceCounts.size() > 64)
        m_nonceCounts.clear();
    const QString value = SipDigest::authorization(
        *challenge, m_settings.authorizationUser, m_settings.password, request.method(),
        request.requestUri(), qMax(1, count), randomToken(16));
    const QString name
        = proxy ? QStringLiteral("Proxy-Authorization") : QStringLiteral("Authorization");
    // A request that is sent again may still hold the credentials for an older challenge; they are
    // replaced, not joined by a second header.
    request.removeHeader(name);
    request.addHeader(name, value);
    return true;
}

// ---- requests ----

void SipUserAgent::addVia(SipMessage &request) const
{
    request.prependHeader(QStringLiteral("Via"),
                          u"SIP/2.0/WSS " + m_viaHost + u";branch=" + newBranch());
}

SipMessage SipUserAgent::newRequest(const QString &method, const QString &requestUri) const
{
    SipMessage request = SipMessage::request(method, requestUri);
    addVia(request);
    request.addHeader(QStringLiteral("Max-Forwards"), QStringLiteral("70"));
    return request;
}

void SipUserAgent::addCommonHeaders(SipMessage &request) const
{
    if (!m_settings.userAgent.isEmpty())
        request.addHeader(QStringLiteral("User-Agent"), m_settings.userAgent);
}

QString SipUserAgent::contactHeader() const
{
    return u'<' + m_contact.toString() + u'>';
}

// Needs a token before the first colon and a non-empty value without control characters, so that a
// caller's line cannot break up the INVITE it is added to.
bool SipUserAgent::isValidExtraHeader(const QString &line)
{
    const qsizetype colon = line.indexOf(u':');
    if (colon <= 0)
        return false;
    const QString name = line.left(colon).trimmed();
    const QString value = line.mid(colon + 1).trimmed();
    return SipGrammar::isToken(name) && !value.isEmpty() && !SipGrammar::hasControlChars(value);
}

std::optional<SipUri> SipUserAgent::targetUri(const QString &rawTarget) const
{
    const QString target = rawTarget.trimmed();
    if (target.isEmpty() || SipGrammar::hasControlChars(target))
        return std::nullopt;
    // Numbers and logins (from links, the service, peers or the user) carry no host: a target
    // naming a URI scheme or a host of its own could send the call to any SIP domain.
    if (target.contains(u'@') || target.startsWith(u"sip:", Qt::CaseInsensitive)
        || target.startsWith(u"sips:", Qt::CaseInsensitive))
        return std::nullopt;
    // The whole target becomes the user part at the account's own host and port: "1001" is dialled
    // as user 1001 there. SipUri::toString() escapes whatever else it contains.
    return SipUri(target, m_uri.host(), m_uri.port());
}

bool SipUserAgent::isOwnDomain(const SipUri &uri) const
{
    const QString host = uri.host();
    return !host.isEmpty()
           && (host.compare(m_uri.host(), Qt::CaseInsensitive) == 0
               || host.compare(m_registrar.host(), Qt::CaseInsensitive) == 0);
}

// ---- registration ----

void SipUserAgent::sendRegister(int expires, bool withCredentials, const SipMessage &challenge)
{
    SipMessage request = newRequest(QStringLiteral("REGISTER"), m_registrar.toString());
    SipAddress aor(m_uri);
    request.addHeader(QStringLiteral("To"), aor.toString());
    SipAddress from(m_uri, m_settings.displayName);
    from.setParam(QStringLiteral("tag"), m_registerFromTag);
    request.addHeader(QStringLiteral("From"), from.toString());
    request.addHeader(QStringLiteral("Call-ID"), m_registerCallId);
    request.addHeader(QStringLiteral("CSeq"), QString::number(++m_registerCseq) + u" REGISTER");
    // The additional parameters go into a copy, so that the Contact used elsewhere stays without
    // them.
    SipUri contact = m_contact;
    for (const auto &[name, value] : m_settings.extraContactUriParams)
        contact.setParam(name, value);
    request.addHeader(QStringLiteral("Contact"),
                      u'<' + contact.toString() + u">;+sip.instance=\"<urn:uuid:" + m_instanceId
                          + u">\";expires=" + QString::number(expires));
    request.addHeader(QStringLiteral("Expires"), QString::number(expires));
    request.addHeader(QStringLiteral("Allow"), kAllow);
    request.addHeader(QStringLiteral("Supported"), QStringLiteral("path, gruu"));
    addCommonHeaders(request);
    if (withCredentials && !addCredentials(request, challenge)) {
        setRegistered(false, SipRegistrationCause{challenge.statusCode(), challenge.reasonPhrase()},
                      true);
        return;
    }
    m_registering = expires > 0;
    QPointer<SipUserAgent> self(this);
    const int generation = m_registerGeneration;
    sendRequest(request, [self, expires, withCredentials, generation](const SipMessage &response) {
        // A REGISTER of a lost connection: its time-out must not undo the registration of the next.
        if (self && generation == self->m_registerGeneration)
            self->onRegisterResponse(response, expires, withCredentials);
    });
}

// Decides what follows a REGISTER: finish stopping, schedule the refresh, repeat with credentials
// or a longer expiry, or report failure. After a reported failure no timer tries again; the next
// attempt comes from registerAgain() or a new connection.
void SipUserAgent::onRegisterResponse(const SipMessage &response, int expires, bool authTried)
{
    const int code = response.statusCode();
    if (code < 200)
        return;
    if (m_stopped) {
        // The unREGISTER of stop(): answer one challenge, then close.
        if ((code == 401 || code == 407) && !authTried && isConnected()) {
            m_lastChallenge = response;
            sendRegister(0, true, response);
            return;
        }
        m_lingerTimer.start(0);
        return;
    }
    if (expires == 0)
        return;
    if (code / 100 == 2) {
        m_registering = false;
        // The granted time is taken from our own Contact, then from the Expires header, then from
        // what was asked for. A registrar may list the bindings of other devices too, so the
        // Contact must match by address or instance id. Text that is missing or no number converts
        // to 0 and falls through to the next source.
        int granted = -1;
        for (const QString &value : response.headerValues(u"Contact")) {
            const auto contact = SipAddress::parse(value);
            if (!contact)
                continue;
            const QString instance = contact->param(u"+sip.instance").value_or(QString());
            if (contact->uri().sameAddress(m_contact) || instance.contains(m_instanceId)) {
                granted = contact->param(u"expires").value_or(QString()).toInt();
                break;
            }
        }
        if (granted <= 0)
            granted = response.header(u"Expires").toInt();
        if (granted <= 0)
            granted = expires;
        // Refresh at 90 % of the granted time, and never sooner than in a second.
        m_refreshTimer.start(qMax(1000, granted * 900));
        setRegistered(true, std::nullopt, false);
        return;
    }
    if (code == 401 || code == 407) {
        bool stale = false;
        if (const auto c = SipDigest::parseChallenge(
                response.header(code == 407 ? u"Proxy-Authenticate" : u"WWW-Authenticate")))
            stale = c->stale;
        // A second challenge normally means wrong credentials and ends in failure. If it is marked
        // stale, only the nonce was too old, so the request is repeated with the new one.
        if (!authTried || stale) {
            m_lastChallenge = response;
            sendRegister(expires, true, response);
            return;
        }
    }
    if (code == 423) {
        const int minimum = response.header(u"Min-Expires").toInt();
        // Repeated only when the registrar asks for more than was offered, so each repeat has a
        // longer expiry and the same value is never sent twice in answer to a 423.
        if (minimum > expires) {
            sendRegister(minimum, false);
            return;
        }
    }
    m_registering = false;
    // A time-out or a missing connection is reported without a cause, so the listener can tell it
    // from a refusal by the registrar.
    if (isLocalResponse(response))
        setRegistered(false, std::nullopt, true);
    else
        setRegistered(false, SipRegistrationCause{code, response.reasonPhrase()}, true);
}

// Sets the flag and posts one notification. With failed set, the listener gets RegistrationFailed
// and the cause; otherwise the state follows from registered alone.
void SipUserAgent::setRegistered(bool registered, std::optional<SipRegistrationCause> cause,
                                 bool failed)
{
    m_registered = registered;
    if (!registered)
        m_refreshTimer.stop();
    if (failed) {
        log(u"SipUserAgent: registration failed"
            + (cause ? u": " + QString::number(cause->statusCode) : QString()));
        post([cause](SipUserAgentListener &l) {
            l.registrationStateChanged(SipRegistrationState::RegistrationFailed, cause);
        });
        return;
    }
    const SipRegistrationState state
        = registered ? SipRegistrationState::Registered : SipRegistrationState::Unregistered;
    post([state](SipUserAgentListener &l) { l.registrationStateChanged(state, std::nullopt); });
}

// ---- incoming requests ----

void SipUserAgent::onRequest(const SipMessage &request)
{
    const QString method = request.method();
    // An ACK without a matching dialog is dropped silently, because SIP never answers an ACK.
    if (method == u"ACK") {
        if (const auto call = findDialog(request.callId(), request.toTag(), request.fromTag()))
            call->onAck(request);
        return;
    }
    if (method == u"CANCEL") {
        for (const auto &call : std::as_const(m_calls)) {
            // A CANCEL carries the Call-ID and branch of the INVITE it is meant for, so both must
            // match an incoming call. It gets its own 200 first; the INVITE is then left to the
            // call.
            if (call->m_direction == SipCall::Direction::Incoming
                && call->m_callId == request.callId()
                && call->m_incomingInvite.topViaBranch() == request.topViaBranch()) {
                respond(request, 200, QStringLiteral("OK"), call->m_localTag);
                call->onCancel(request);
                return;
            }
        }
        respond(request, 481, QStringLiteral("Call/Transaction Does Not Exist"));
        return;
    }
    if (!request.toTag().isEmpty()) {
        if (const auto call = findDialog(request.callId(), request.toTag(), request.fromTag())) {
            call->onRequest(request);
            return;
        }
        respond(request, 481, QStringLiteral("Call/Transaction Does Not Exist"));
        return;
    }
    if (method == u"INVITE") {
        if (m_stopped) {
            respond(request, 480, QStringLiteral("Temporarily Unavailable"));
            return;
        }
        onNewInvite(request);
        return;
    }
    if (method == u"MESSAGE") {
        // Accepted with 200 even after stop(), but in that case no longer passed on.
        respond(request, 200, QStringLiteral("OK"));
        if (m_stopped)
            return;
        SipIncomingMessage message;
        if (const auto from = SipAddress::parse(request.header(u"From")))
            message.from
                = SipIdentity{from->uri().toString(), from->uri().user(), from->displayName()};
        message.contentType = request.header(u"Content-Type");
        message.body = request.body();
        post([message](SipUserAgentListener &l) { l.onNewMessage(message); });
        return;
    }
    if (method == u"OPTIONS") {
        respond(request, 200, QStringLiteral("OK"), {},
                {u"Allow: " + kAllow, QStringLiteral("Accept: application/sdp"),
                 u"Supported: " + kSupported});
        return;
    }
    // These make sense only within a dialog, and without a To tag they name none.
    if (method == u"BYE" || method == u"NOTIFY" || method == u"UPDATE" || method == u"INFO") {
        respond(request, 481, QStringLiteral("Call/Transaction Does Not Exist"));
        return;
    }
    respond(request, 405, QStringLiteral("Method Not Allowed"), {}, {QString(u"Allow: " + kAllow)});
}

// An offer whose media lines no session could use (a port beyond 65535, a clock rate of 0 or
// beyond reason) is refused at once with 488, before anything rings.
bool SipUserAgent::isUsableOffer(const SipMessage &invite)
{
    // An INVITE may come without an offer, so an empty body is no reason to refuse.
    if (invite.body().isEmpty())
        return true;
    if (!invite.header(u"Content-Type")
             .trimmed()
             .startsWith(u"application/sdp", Qt::CaseInsensitive))
        return false;
    const QString sdp = QString::fromUtf8(invite.body());
    bool media = false;
    for (QStringView line : QStringView(sdp).split(u'\n')) {
        line = line.trimmed();
        if (line.startsWith(u"m=")) {
            // For "m=audio 9 RTP/AVP 8" the fields are media, port, protocol and one format, the
            // least a line may have. The port may be followed by a count, as in "9/2", so only the
            // text before the slash is converted.
            const auto fields = line.mid(2).split(u' ', Qt::SkipEmptyParts);
            if (fields.size() < 4)
                return false;
            bool ok = false;
            const uint port = fields[1].split(u'/').first().toUInt(&ok);
            if (!ok || port > 65535)
                return false;
            media = true;
        } else if (line.startsWith(u"a=rtpmap:")) {
            // "a=rtpmap:8 PCMA/8000" gives payload type 8 and clock rate 8000. A missing rate
            // converts with an error and is refused as well.
            const auto fields = line.mid(9).split(u' ', Qt::SkipEmptyParts);
            if (fields.size() < 2)
                return false;
            bool ok = false;
            const uint payloadType = fields[0].toUInt(&ok);
            if (!ok || payloadType > 127)
                return false;
            const auto encoding = fields[1].split(u'/');
            const uint clockRate = encoding.value(1).toUInt(&ok);
            if (!ok || clockRate == 0 || clockRate > 1000000)
                return false;
        }
    }
    // A body without any media line offers nothing to answer.
    return media;
}

// Runs the checks from cheap to costly and creates a call only when all have passed, so a refused
// INVITE leaves nothing behind. Each refusal sends its own final response and returns.
void SipUserAgent::onNewInvite(const SipMessage &invite)
{
    if (findByCallId(invite.callId())) {
        // A second INVITE of a dialog we know, without a To tag: a retransmission or a loop.
        respond(invite, 482, QStringLiteral("Loop Detected"));
        return;
    }
    const QString sessionExpires = invite.header(u"Session-Expires");
    if (!sessionExpires.isEmpty()) {
        // "60;refresher=uac" gives 60, which is below a minimum of 90 and is refused with a Min-SE
        // header naming the 90. A value that is no number gives 0 and is passed over here.
        const int interval = sessionExpires.section(u';', 0, 0).trimmed().toInt();
        if (interval > 0 && interval < m_settings.minSessionExpires) {
            respond(invite, 422, QStringLiteral("Session Interval Too Small"), {},
                    {QString(u"Min-SE: " + QString::number(m_settings.minSessionExpires))});
            return;
        }
    }
    std::shared_ptr<SipCall> replaced;
    const QString replaces = invite.header(u"Replaces");
    if (!replaces.isEmpty()) {
        const QString callId = replaces.section(u';', 0, 0).trimmed();
        const auto params = SipGrammar::parseParams(QStringView(replaces).mid(callId.size()), true);
        if (params) {
            // The tags are named from the replaced dialog as seen by the sender of this INVITE, so
            // to-tag is our local tag and from-tag the remote one.
            replaced
                = findDialog(callId, SipGrammar::paramValue(*params, u"to-tag").value_or(QString()),
                             SipGrammar::paramValue(*params, u"from-tag").value_or(QString()));
        }
        if (!replaced || !replaced->isEstablished() || replaced->isEnded()) {
            respond(invite, 481, QStringLiteral("Call/Transaction Does Not Exist"));
            return;
        }
        if (!mayReplace(invite, *replaced)) {
            log(QStringLiteral("SipUserAgent: a Replaces from a party other than the replaced "
                               "call's refused"));
            respond(invite, 403, QStringLiteral("Forbidden"));
            return;
        }
    }
    if (!isUsableOffer(invite)) {
        log(QStringLiteral("SipUserAgent: an INVITE with an unusable offer refused"));
        respond(invite, 488, QStringLiteral("Not Acceptable Here"));
        return;
    }
    // While it rings, the media engine loads what a call needs and a line does not hold ahead.
    callIsNear();
    // Its media come with the answer, made with the answer's options; a declined call opens none.
    auto call = SipCall::create(this, SipCall::Direction::Incoming, nullptr);
    // Set before startIncoming(), and the call is listed before it too, so that a repeated INVITE
    // with the same Call-ID is already recognised.
    if (replaced) {
        call->m_replaces = replaced;
        call->m_replacedCallId = replaced->id();
    }
    addCall(call);
    call->startIncoming(invite, replaced != nullptr);
}

// RFC 3891 section 6: a call is taken over only on behalf of its own party, the sender itself or
// the referrer it names in Referred-By (the registrar has authenticated the sender).
bool SipUserAgent::mayReplace(const SipMessage &invite, const SipCall &replaced)
{
    // A remote party without a user must be refused outright: a From such as "sip:host" has an
    // empty user too and would otherwise match it.
    const QString party = replaced.remoteIdentity().user;
    if (party.isEmpty())
        return false;
    const QStringView headers[] = {u"From", u"Referred-By"};
    for (const QStringView header : headers) {
        const auto address = SipAddress::parse(invite.header(header));
        if (address && address->uri().user() == party)
            return true;
    }
    return false;
}

// ---- calls ----

std::shared_ptr<SipCall> SipUserAgent::call(const QString &target, const SipCallOptions &options)
{
    if (!m_started || m_stopped || !isConnected()) {
        log(QStringLiteral("Not connected, you will need to register."));
        return nullptr;
    }
    const auto uri = targetUri(target);
    if (!uri || uri->user().isEmpty()) {
        log(QStringLiteral("SipUserAgent: call refused, malformed target"));
        return nullptr;
    }
    for (const QString &line : options.extraHeaders) {
        if (!isValidExtraHeader(line)) {
            log(QStringLiteral("SipUserAgent: call refused, malformed extra header"));
            return nullptr;
        }
    }
    return startCall(*uri, options);
}

// Starts a call to a ready-made URI and checks neither it nor the options; call() does that before
// it gets here.
std::shared_ptr<SipCall> SipUserAgent::startCall(const SipUri &target,
                                                 const SipCallOptions &options)
{
    MediaSessionOptions mediaOptions;
    mediaOptions.iceServers = options.iceServers;
    mediaOptions.iceGatheringCapMs = options.iceGatheringTimeoutMs;
    auto call
        = SipCall::create(this, SipCall::Direction::Outgoing, m_mediaFactory.create(mediaOptions));
    addCall(call);
    call->startOutgoing(target, options);
    return call;
}

QList<std::shared_ptr<SipCall>> SipUserAgent::calls() const
{
    return m_calls;
}

void SipUserAgent::addCall(const std::shared_ptr<SipCall> &call)
{
    m_calls.append(call);
}

// Compares addresses, so that a call can name itself by its plain pointer. This drops the agent's
// share of the ownership; the call lives on while someone else holds it.
void SipUserAgent::removeCall(const SipCall *call)
{
    m_calls.removeIf([call](const std::shared_ptr<SipCall> &c) { return c.get() == call; });
}

// Call-ID and local tag must match exactly. A call that does not know its remote tag yet accepts
// any.
std::shared_ptr<SipCall> SipUserAgent::findDialog(const QString &callId, const QString &localTag,
                                                  const QString &remoteTag) const
{
    for (const auto &call : m_calls) {
        if (call->m_callId == callId && call->m_localTag == localTag
            && (call->m_remoteTag == remoteTag || call->m_remoteTag.isEmpty()))
            return call;
    }
    return nullptr;
}

std::shared_ptr<SipCall> SipUserAgent::findByCallId(const QString &callId) const
{
    for (const auto &call : m_calls) {
        if (call->m_callId == callId)
            return call;
    }
    return nullptr;
}

// Sends one MESSAGE or OPTIONS outside any call and yields the final status code: 0 when the
// arguments or the state forbid sending, 408 when no answer came. The parameters are taken by
// value because the coroutine outlives the caller's arguments once it waits.
QCoro::Task<int> SipUserAgent::sendOutOfDialog(QString method, QString target, QByteArray body,
                                               QString contentType)
{
    const auto uri = targetUri(target);
    if ((method != u"MESSAGE" && method != u"OPTIONS") || !uri || !isConnected() || m_stopped
        || SipGrammar::hasControlChars(contentType))
        co_return 0;
    SipMessage request = newRequest(method, uri->toString());
    request.addHeader(QStringLiteral("To"), SipAddress(*uri).toString());
    SipAddress from(m_uri, m_settings.displayName);
    from.setParam(QStringLiteral("tag"), randomToken(10));
    request.addHeader(QStringLiteral("From"), from.toString());
    request.addHeader(QStringLiteral("Call-ID"), randomToken(22));
    request.addHeader(QStringLiteral("CSeq"), u"1 " + method);
    addCommonHeaders(request);
    request.setBody(body, contentType.isEmpty() ? QStringLiteral("text/plain") : contentType);

    auto completion = std::make_shared<SipCompletion>();
    QPointer<SipUserAgent> self(this);
    // One challenge is answered; the final response ends the wait.
    auto onFinal = std::make_shared<ResponseHandler>();
    // Shared, because the handler is copied into each transaction and every copy must see that a
    // challenge was already answered.
    auto authTried = std::make_shared<bool>(false);
    *onFinal = [self, completion, request, onFinal, authTried](const SipMessage &response) {
        if (response.statusCode() < 200)
            return;
        const int code = response.statusCode();
        if (self && (code == 401 || code == 407) && !*authTried) {
            *authTried = true;
            // The repeat keeps Call-ID and From but needs a new branch and the next CSeq number,
            // here 2 after 1, to count as a new transaction.
            SipMessage retry = request;
            retry.removeHeader(u"Via");
            self->addVia(retry);
            retry.setHeader(QStringLiteral("CSeq"),
                            QString::number(request.cseq() + 1) + u' ' + request.method());
            if (self->addCredentials(retry, response)) {
                self->sendRequest(retry, *onFinal);
                return;
            }
        }
        completion->value = QString::number(code);
        completion->done = true;
        Q_EMIT completion->finished();
        *onFinal = nullptr; // breaks the self-reference
    };
    sendRequest(request, *onFinal);
    // The limit covers two transactions, the first and the one with credentials, plus a second:
    // 32000 ms each gives 65000 ms. After the wait only the shared completion is read, not the
    // agent, which may be gone by then.
    if (!completion->done)
        co_await waitForSignal(
            completion.get(), &SipCompletion::finished,
            std::chrono::milliseconds(2 * m_settings.transactionTimeoutMs + 1000));
    co_return completion->done ? completion->value.value_or(QString()).toInt() : 408;
}

// ---- notifications and logs ----

void SipUserAgent::post(std::function<void(SipUserAgentListener &)> notification)
{
    if (m_stopped && !m_delivering)
        return; // stop() has delivered its last notification
    m_pending.push_back(std::move(notification));
    if (!m_deliveryScheduled) {
        m_deliveryScheduled = true;
        QMetaObject::invokeMethod(this, &SipUserAgent::deliver, Qt::QueuedConnection);
    }
}

// Empties the queue in order, including what the listener's own reactions add meanwhile. A nested
// call returns at once, which keeps notifications from overtaking each other. After stop() the
// listener is released here, once it has heard the last one.
void SipUserAgent::deliver()
{
    if (m_delivering)
        return;
    m_delivering = true;
    while (!m_pending.empty()) {
        // Taken off the queue before it runs, because the listener may cause further posts.
        auto notification = std::move(m_pending.front());
        m_pending.pop_front();
        if (m_listener)
            notification(*m_listener);
    }
    m_delivering = false;
    m_deliveryScheduled = false;
    if (m_stopped)
        m_listener = nullptr;
}

// Every line passes through maskSipSecrets() on its way to either log; trace() relies on this for
// whole messages.
void SipUserAgent::log(const QString &line) const
{
    if (m_appLogging)
        appLogs->d(maskSipSecrets(line));
    else
        qCDebug(lcSip).noquote() << maskSipSecrets(line);
}

void SipUserAgent::trace(const char *direction, const QByteArray &data) const
{
    // Returns early when neither log is active, which saves converting each message to text.
    if (!m_appLogging && !lcSip().isDebugEnabled())
        return;
    log(u"SipUserAgent: " + QLatin1String(direction) + u":\n" + QString::fromUtf8(data));
}

void SipUserAgent::callIsNear()
{
    m_mediaFactory.callIsNear();
}
