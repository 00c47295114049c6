/*
 * Drives one call from the INVITE and its answer through hold, session refresh and transfer to the
 * BYE. SIP messages come in from the user agent, while media work runs in coroutines that hold the
 * call by a shared pointer and look at m_terminated and m_ua again after the wait, since the call
 * may have ended meanwhile. m_phase decides what is allowed at a given moment. Our own re-offers
 * go through pumpOffers, one at a time. Endings meet in finish, which closes the media and reports
 * once; a call that still waits for an ACK stays registered a little longer.
 */
#include "sip_call.h"

#include "async/detach.h"
#include "async/signal_awaiter.h"
#include "sip_completion.h"
#include "sip_grammar.h"
#include "sip_user_agent.h"

#include <QRandomGenerator>

namespace {
// The methods named to the peer. onRequest answers a method it has no branch for with 405 and this
// same list, so a new branch there needs its method added here.
const QString kAllow
    = QStringLiteral("INVITE, ACK, CANCEL, BYE, UPDATE, MESSAGE, OPTIONS, REFER, NOTIFY, INFO");
const QString kSdp = QStringLiteral("application/sdp");
// The bound for one media step in mediaText and mediaVoid; a step that takes longer than these 15
// seconds counts as failed.
constexpr int kMediaTimeoutMs = 15000;

// A message without an Allow header gives false, and session refreshes then go out as re-INVITEs
// (see sendRefresh).
bool allowsUpdate(const SipMessage &message)
{
    for (const QString &method : message.headerValues(u"Allow")) {
        if (method.compare(u"UPDATE", Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// The stream direction an SDP asks for (session or first media level); sendrecv when unsaid.
QString sdpDirection(const QString &sdp)
{
    for (const QString &line : sdp.split(u'\n')) {
        // SDP lines end in CR LF: the split at LF leaves the CR, and the comparison would fail
        // without the trim.
        const QString l = line.trimmed();
        if (l == u"a=sendonly" || l == u"a=recvonly" || l == u"a=inactive" || l == u"a=sendrecv")
            return l.mid(2);
    }
    return QStringLiteral("sendrecv");
}

QString reasonFor(int code)
{
    switch (code) {
    case 480: return QStringLiteral("Temporarily Unavailable");
    case 486: return QStringLiteral("Busy Here");
    case 487: return QStringLiteral("Request Terminated");
    case 488: return QStringLiteral("Not Acceptable Here");
    case 603: return QStringLiteral("Decline");
    default: return QStringLiteral("Rejected");
    }
}
} // namespace

SipCall::SipCall(SipUserAgent *ua, Direction direction, std::unique_ptr<MediaSession> media)
    : m_ua(ua)
    , m_direction(direction)
    , m_phase(direction == Direction::Outgoing ? Phase::Offering : Phase::Ringing)
{
    // A timer that needs another round is started again by the code that handles its timeout, so
    // none of them repeats by itself.
    for (QTimer *timer :
         {&m_retransmitTimer, &m_ackTimer, &m_glareTimer, &m_sessionTimer, &m_referTimer})
        timer->setSingleShot(true);
    connect(&m_retransmitTimer, &QTimer::timeout, this, [this] {
        if (m_phase != Phase::WaitingAck || !m_ua)
            return;
        // Our 200 is repeated until the ACK comes (RFC 3261 section 13.3.1.4).
        m_ua->sendMessage(m_lastFinalResponse);
        // runAnswer starts with 500 ms, so the pauses are 500, 1000, 2000 and 4000 ms and then
        // stay at 4000 until the ACK comes, m_ackTimer gives up or the call ends.
        m_retransmitIntervalMs = qMin(m_retransmitIntervalMs * 2, 4000);
        m_retransmitTimer.start(m_retransmitIntervalMs);
    });
    connect(&m_ackTimer, &QTimer::timeout, this, [this] {
        // The timer serves two cases: a 200 whose ACK never came, and a call we already ended that
        // held its BYE back for the ACK (m_byeAfterAck). In the second the phase is already
        // Terminated, so the phase alone does not decide.
        if (m_phase != Phase::WaitingAck && !m_byeAfterAck)
            return;
        m_retransmitTimer.stop();
        sendBye();
        // This call has been through finish and was reported as ended; what is left is to take it
        // off the user agent's list.
        if (m_byeAfterAck) {
            m_byeAfterAck = false;
            if (m_ua)
                m_ua->removeCall(this);
            return;
        }
        finish(SipCallStateKind::Failed,
               SipCallCause{408, SipOriginator::System, QStringLiteral("No ACK")});
    });
    connect(&m_glareTimer, &QTimer::timeout, this, &SipCall::pumpOffers);
    connect(&m_sessionTimer, &QTimer::timeout, this, &SipCall::onSessionTimer);
    connect(&m_referTimer, &QTimer::timeout, this,
            [this] { finishRefer(SipReferOutcome::Result::TimedOut, 0); });
    attachMedia(std::move(media));
}

void SipCall::attachMedia(std::unique_ptr<MediaSession> media)
{
    m_media = std::move(media);
    // An incoming call gets its media later, when answer calls this method again with a session of
    // its own.
    if (!m_media)
        return;
    m_peerConnection = std::make_unique<SipPeerConnection>(m_media.get());
    connect(m_media.get(), &MediaSession::failed, this, &SipCall::onMediaFailed);
}

SipCall::~SipCall()
{
    // finish closes the media too, so close may run a second time here.
    if (m_media)
        m_media->close();
}

std::shared_ptr<SipCall> SipCall::create(SipUserAgent *ua, Direction direction,
                                         std::unique_ptr<MediaSession> media)
{
    // Deleted on a later loop turn: the last reference may go inside one of the call's own slots.
    return std::shared_ptr<SipCall>(new SipCall(ua, direction, std::move(media)),
                                    [](SipCall *call) { call->deleteLater(); });
}

QString SipCall::directionText() const
{
    return m_direction == Direction::Incoming ? QStringLiteral("INCOMING")
                                              : QStringLiteral("OUTGOING");
}

SipSessionInfo SipCall::session() const
{
    SipSessionInfo info;
    info.direction = m_direction == Direction::Incoming ? QStringLiteral("incoming")
                                                        : QStringLiteral("outgoing");
    info.callId = m_callId;
    // The From tag belongs to the side that sent the INVITE: ours in an outgoing call, the peer's
    // in an incoming one.
    info.fromTag = m_direction == Direction::Outgoing ? m_localTag : m_remoteTag;
    info.toTag = m_direction == Direction::Outgoing ? m_remoteTag : m_localTag;
    info.remoteIdentity = m_remoteIdentity;
    return info;
}

bool SipCall::isEstablished() const
{
    return m_phase == Phase::Confirmed;
}

SipPeerConnection *SipCall::peerConnection()
{
    // The object outlives the end of the call, but callers get null from then on.
    return m_terminated ? nullptr : m_peerConnection.get();
}

// ---- notifications ----

void SipCall::notify(SipCallStateKind kind, std::optional<SipCallCause> cause, int responseCode)
{
    const SipCallState state{kind, std::move(cause), responseCode};
    // If a REFER of another call started this one, that call passes the result on to its peer.
    // This comes before the check of m_ua, so it does not depend on there being a listener.
    reportToReferSource(state);
    if (!m_ua) {
        m_lastState = kind;
        return;
    }
    m_ua->log(u"SipCall " + m_id + u": " + toString(state));
    auto self = shared_from_this();
    // The posted function holds the call, so it still exists when the listener runs. m_lastState
    // changes together with the listener's call and so does not run ahead of what the listener was
    // told.
    m_ua->post([self, state](SipUserAgentListener &listener) {
        self->m_lastState = state.kind;
        listener.callStateChanged(self, state);
    });
}

void SipCall::finish(SipCallStateKind kind, SipCallCause cause, bool keepForAck)
{
    // The first ending wins. m_terminated is set before anything else, so whatever the steps below
    // set off finds the call ended and returns. With keepForAck the call stays with the user agent
    // and m_ackTimer goes on, which terminate needs while our 200 has no ACK.
    if (m_terminated)
        return;
    m_terminated = true;
    m_phase = Phase::Terminated;
    m_sessionTimer.stop();
    m_glareTimer.stop();
    m_retransmitTimer.stop();
    if (!keepForAck)
        m_ackTimer.stop();
    closeMedia();
    // A transfer that is still open gets its verdict here, or its caller would wait in vain.
    // finishRefer clears the flag before it calls finish, so its own outcome is not followed by
    // this one.
    if (m_referPending) {
        m_referPending = false;
        m_referTimer.stop();
        Q_EMIT referFinished(SipReferOutcome{SipReferOutcome::Result::Failed, 0});
    }
    notify(kind, std::move(cause));
    if (m_ua && !keepForAck)
        m_ua->removeCall(this);
}

void SipCall::closeMedia()
{
    if (m_media)
        m_media->close();
}

// ---- outgoing ----

void SipCall::startOutgoing(const SipUri &target, const SipCallOptions &options)
{
    m_options = options;
    m_target = target;
    m_callId = SipUserAgent::randomToken(22);
    m_localTag = SipUserAgent::randomToken(10);
    // Both kinds of call build the id from the Call-ID and the caller's tag: here our own, in
    // startIncoming the peer's.
    m_id = m_callId + m_localTag;
    m_local = SipAddress(m_ua->m_uri, m_ua->m_settings.displayName);
    m_local.setParam(QStringLiteral("tag"), m_localTag);
    // The peer has no tag yet, so the INVITE goes out with a To without one; setDialogFromResponse
    // fills it in.
    m_remote = SipAddress(target);
    m_remoteTarget = target;
    m_remoteIdentity = SipIdentity{target.toString(), target.user(), QString()};
    m_requestedSessionExpires = options.sessionTimersExpires;
    // Reported before the coroutine starts, so that Initiation comes ahead of Connecting or Failed
    // even when the media fail at once.
    notify(SipCallStateKind::Initiation);
    detach(runOutgoing(shared_from_this()), QStringLiteral("SipCall:runOutgoing"));
}

QCoro::Task<> SipCall::runOutgoing(std::shared_ptr<SipCall> self)
{
    QString error;
    const auto offer
        = co_await mediaText(self, m_media->createOffer(MediaSession::Direction::SendRecv), &error);
    // If the user hung up while the offer was made, terminate has reported that already, and with
    // no INVITE sent there is nothing to take back.
    if (m_terminated || !m_ua)
        co_return;
    if (!offer) {
        finish(SipCallStateKind::Failed,
               SipCallCause{0, SipOriginator::System, u"media: " + error});
        co_return;
    }
    m_offer = *offer;
    m_phase = Phase::Calling;
    notify(SipCallStateKind::Connecting);
    sendInvite();
}

void SipCall::sendInvite()
{
    SipMessage invite = m_ua->newRequest(QStringLiteral("INVITE"), m_remoteTarget.toString());
    invite.addHeader(QStringLiteral("To"), m_remote.toString());
    invite.addHeader(QStringLiteral("From"), m_local.toString());
    invite.addHeader(QStringLiteral("Call-ID"), m_callId);
    // One counter numbers the INVITE, its retries and the later requests in the dialog, so the
    // numbers keep rising. ACK and CANCEL are the exceptions: they repeat the number of their
    // INVITE.
    invite.addHeader(QStringLiteral("CSeq"), QString::number(++m_localCseq) + u" INVITE");
    invite.addHeader(QStringLiteral("Contact"), m_ua->contactHeader());
    invite.addHeader(QStringLiteral("Allow"), kAllow);
    invite.addHeader(QStringLiteral("Supported"), QStringLiteral("timer, replaces"));
    // With an interval of 0 neither header is sent and we ask for no session timer. Otherwise
    // Min-SE is kept at or below the interval: asking for 1800 with a setting of 90 sends 90,
    // asking for 60 sends 60.
    if (m_requestedSessionExpires > 0) {
        invite.addHeader(QStringLiteral("Session-Expires"),
                         QString::number(m_requestedSessionExpires));
        invite.addHeader(
            QStringLiteral("Min-SE"),
            QString::number(qMin(m_requestedSessionExpires, m_ua->m_settings.minSessionExpires)));
    }
    m_ua->addCommonHeaders(invite);
    for (const QString &line : std::as_const(m_options.extraHeaders)) {
        // The first colon ends the name, so a value may hold more of them: "X-Info: a:b" becomes
        // X-Info with the value a:b.
        const qsizetype colon = line.indexOf(u':');
        invite.addHeader(line.left(colon).trimmed(), line.mid(colon + 1).trimmed());
    }
    invite.setBody(m_offer.toUtf8(), kSdp);
    resendInvite(invite);
}

void SipCall::resendInvite(SipMessage invite)
{
    // The retries and sendCancel build on the INVITE sent last, so a resend has to replace the
    // stored one; a CANCEL with the Via of an earlier attempt would match nothing.
    m_invite = invite;
    m_provisionalSeen = false;
    // The transaction holds the call: a CANCEL or the BYE after a late 200 needs it, even when
    // nobody else does any more.
    auto self = shared_from_this();
    m_ua->sendRequest(invite,
                      [self](const SipMessage &response) { self->onInviteResponse(response); });
}

void SipCall::onInviteResponse(const SipMessage &response)
{
    if (!m_ua)
        return;
    const int code = response.statusCode();
    // Provisional responses move the call to Early, a 2xx is acknowledged at once, 401 or 407 and
    // 422 are each retried once, and the remaining final responses end the call as failed.
    if (code < 200) {
        m_provisionalSeen = true;
        if (m_terminated) {
            // terminate left the CANCEL to this point because no provisional response had come.
            // The flag is cleared first, so a second provisional response sends no second CANCEL.
            if (m_cancelPending) {
                m_cancelPending = false;
                sendCancel();
            }
            return;
        }
        // The first provisional response with a To tag sets the early dialog; later ones with
        // other tags do not change it.
        if (!response.toTag().isEmpty() && m_remoteTag.isEmpty())
            setDialogFromResponse(response);
        if (m_phase == Phase::Calling)
            m_phase = Phase::Early;
        // A 100 also moves the call to Early, where terminate may send a CANCEL at once, but it is
        // not reported as progress.
        if (code > 100)
            notify(SipCallStateKind::Progress,
                   SipCallCause{code, SipOriginator::Remote, response.reasonPhrase()}, code);
        return;
    }
    if (code / 100 == 2) {
        // Taken again even when a provisional response has set the dialog: a forked INVITE may be
        // answered by another branch than the one that rang, and ACK and BYE need the tag, target
        // and routes of the one that answered.
        setDialogFromResponse(response);
        m_lastFinalResponse = response;
        // The ACK goes out even for a call that was cancelled: the peer repeats its 2xx until it
        // gets one, and a BYE does not replace it.
        sendAck(response);
        if (m_terminated) {
            // Cancelled or stopped while the answer was on its way: end what was just set up.
            sendBye();
            return;
        }
        m_peerAllowsUpdate = allowsUpdate(response);
        // Not Confirmed yet: hold and refer return false until applyAnswer has handed the SDP to
        // the media, while terminate can already end the call with a BYE.
        m_phase = Phase::Accepted;
        notify(SipCallStateKind::Accepted,
               SipCallCause{code, SipOriginator::Remote, response.reasonPhrase()});
        detach(applyAnswer(shared_from_this(), QString::fromUtf8(response.body())),
               QStringLiteral("SipCall:applyAnswer"));
        return;
    }
    // The end was reported when the user hung up; the 487 that follows our CANCEL lands here and
    // changes nothing.
    if (m_terminated)
        return;
    // Credentials are tried once, so a second challenge falls through and fails the call. The
    // retry is a new transaction and needs a fresh Via and the next CSeq, while Call-ID and From
    // tag stay the same.
    if ((code == 401 || code == 407) && !m_authTried) {
        m_authTried = true;
        SipMessage retry = m_invite;
        retry.removeHeader(u"Via");
        m_ua->addVia(retry);
        retry.setHeader(QStringLiteral("CSeq"), QString::number(++m_localCseq) + u" INVITE");
        if (m_ua->addCredentials(retry, response)) {
            resendInvite(retry);
            return;
        }
    }
    if (code == 422 && !m_sessionIntervalRetried) {
        const int minimum = response.header(u"Min-SE").section(u';', 0, 0).trimmed().toInt();
        // The peer finds our interval too short. If we asked for 90 and it names 120, the INVITE
        // goes again with 120; a minimum that is missing or not above our value gives nothing to
        // raise, and the call fails.
        if (minimum > m_requestedSessionExpires) {
            m_sessionIntervalRetried = true;
            m_requestedSessionExpires = minimum;
            SipMessage retry = m_invite;
            retry.removeHeader(u"Via");
            m_ua->addVia(retry);
            retry.setHeader(QStringLiteral("CSeq"), QString::number(++m_localCseq) + u" INVITE");
            retry.setHeader(QStringLiteral("Session-Expires"), QString::number(minimum));
            retry.setHeader(QStringLiteral("Min-SE"), QString::number(minimum));
            resendInvite(retry);
            return;
        }
    }
    // A response from the network carries a Via, so one without it was made on our side, and the
    // cause then names the system and not the peer.
    const bool local = !response.hasHeader(u"Via");
    finish(SipCallStateKind::Failed,
           SipCallCause{code, local ? SipOriginator::System : SipOriginator::Remote,
                        response.reasonPhrase()});
}

// Serves two cases: the answer in the 2xx to our INVITE, and the answer in the ACK when our offer
// went out in the 200. The self parameter is otherwise unused, but as part of the coroutine it
// keeps the call alive across the wait.
QCoro::Task<> SipCall::applyAnswer(std::shared_ptr<SipCall> self, QString sdp)
{
    QString error;
    const bool ok = co_await mediaVoid(self, m_media->setRemoteAnswer(sdp), &error);
    if (m_terminated || !m_ua)
        co_return;
    if (!ok) {
        // The 2xx is already acknowledged, so the peer regards the call as running and only a BYE
        // can end it.
        sendBye();
        finish(SipCallStateKind::Failed,
               SipCallCause{488, SipOriginator::System, u"media: " + error});
        co_return;
    }
    m_phase = Phase::Confirmed;
    m_wasEstablished = true;
    notify(SipCallStateKind::Confirmed, SipCallCause{0, SipOriginator::Local, QString()});
    startSessionTimer(m_lastFinalResponse, true);
    // mute may have been called before the media were set up, so the wish is handed to them again.
    if (m_muted && m_media)
        m_media->setMuted(true);
    pumpOffers();
}

void SipCall::sendCancel()
{
    SipMessage cancel = SipMessage::request(QStringLiteral("CANCEL"), m_invite.requestUri());
    // A CANCEL is matched to its INVITE by the request URI, the topmost Via and the CSeq number,
    // so they are copied from the stored one. To comes from there as well, because m_remote may
    // carry the peer's tag by now.
    cancel.addHeader(QStringLiteral("Via"), m_invite.headerValues(u"Via").value(0));
    cancel.addHeader(QStringLiteral("Max-Forwards"), QStringLiteral("70"));
    for (const QString &route : m_invite.headerValues(u"Route"))
        cancel.addHeader(QStringLiteral("Route"), route);
    cancel.addHeader(QStringLiteral("To"), m_invite.header(u"To"));
    cancel.addHeader(QStringLiteral("From"), m_invite.header(u"From"));
    cancel.addHeader(QStringLiteral("Call-ID"), m_callId);
    cancel.addHeader(QStringLiteral("CSeq"), QString::number(m_invite.cseq()) + u" CANCEL");
    m_ua->addCommonHeaders(cancel);
    m_ua->sendRequest(cancel, nullptr);
}

void SipCall::setDialogFromResponse(const SipMessage &response)
{
    m_remoteTag = response.toTag();
    if (const auto to = SipAddress::parse(response.header(u"To")))
        m_remote = *to;
    QStringList routes = response.headerValues(u"Record-Route");
    // The caller uses the recorded routes in reverse order: Record-Route p2, p1 gives the route
    // set p1, p2, with the proxy nearest to us first. startIncoming keeps the order as received.
    std::reverse(routes.begin(), routes.end());
    m_routeSet = routes;
    // If the response has no readable Contact, the target stays as it was.
    if (const auto contact = SipAddress::parse(response.headerValues(u"Contact").value(0)))
        m_remoteTarget = contact->uri();
}

void SipCall::sendAck(const SipMessage &response, const QByteArray &sdp)
{
    SipMessage ack = m_ua->newRequest(QStringLiteral("ACK"), m_remoteTarget.toString());
    for (const QString &route : std::as_const(m_routeSet))
        ack.addHeader(QStringLiteral("Route"), route);
    ack.addHeader(QStringLiteral("To"), m_remote.toString());
    ack.addHeader(QStringLiteral("From"), m_local.toString());
    ack.addHeader(QStringLiteral("Call-ID"), m_callId);
    // The number comes from the response and not from m_localCseq, so the ACK fits the first
    // INVITE, a re-INVITE or a repeated 2xx alike.
    ack.addHeader(QStringLiteral("CSeq"), QString::number(response.cseq()) + u" ACK");
    m_ua->addCommonHeaders(ack);
    ack.setBody(sdp, kSdp);
    // An ACK is never answered, so it is sent as a plain message with no response handler.
    m_ua->sendMessage(ack);
}

void SipCall::onRetransmitted2xx(const SipMessage &response)
{
    if (m_direction != Direction::Outgoing || !m_ua)
        return;
    // A repeated 2xx means that our ACK did not arrive, so it is sent again. Once the peer's tag
    // is known, a 2xx with another tag is left alone: it belongs to a different dialog.
    if (m_remoteTag.isEmpty() || response.toTag() == m_remoteTag)
        sendAck(response);
}

// ---- incoming ----

void SipCall::startIncoming(const SipMessage &invite, bool autoAnswer)
{
    // Kept because the later answers, such as the 200, the 487 after a CANCEL or the code of a
    // rejection, are built from it.
    m_incomingInvite = invite;
    m_callId = invite.callId();
    m_remoteTag = invite.fromTag();
    m_localTag = SipUserAgent::randomToken(10);
    m_id = m_callId + m_remoteTag;
    if (const auto from = SipAddress::parse(invite.header(u"From")))
        m_remote = *from;
    if (const auto to = SipAddress::parse(invite.header(u"To")))
        m_local = *to;
    // buildResponse gets the same tag, so the To of our responses and the From of our later
    // requests name the same dialog.
    m_local.setParam(QStringLiteral("tag"), m_localTag);
    if (const auto contact = SipAddress::parse(invite.headerValues(u"Contact").value(0)))
        m_remoteTarget = contact->uri();
    m_routeSet = invite.headerValues(u"Record-Route");
    // The starting point for onRequest, which refuses requests of the peer whose number is not
    // above the last one.
    m_remoteCseq = invite.cseq();
    m_remoteCseqSet = true;
    m_remoteIdentity
        = SipIdentity{m_remote.uri().toString(), m_remote.uri().user(), m_remote.displayName()};
    m_peerAllowsUpdate = allowsUpdate(invite);
    m_remoteHolds
        = !invite.body().isEmpty() && sdpDirection(QString::fromUtf8(invite.body())) != u"sendrecv";
    m_autoAnswer = autoAnswer;
    notify(SipCallStateKind::Initiation);
    m_phase = Phase::Ringing;
    if (autoAnswer) {
        // It takes the place of a call the user already has: no ringing.
        SipCallOptions options;
        options.iceServers = m_ua->m_settings.iceServers;
        options.iceGatheringTimeoutMs = m_ua->m_settings.iceGatheringTimeoutMs;
        answer(options);
        return;
    }
    respond(invite, 180, QStringLiteral("Ringing"));
    notify(SipCallStateKind::Progress,
           SipCallCause{180, SipOriginator::Local, QStringLiteral("Ringing")}, 180);
}

bool SipCall::answer(const SipCallOptions &options)
{
    // The phase leaves Ringing right below, so a second call of answer finds Answering and returns
    // false; the media are set up once.
    if (m_direction != Direction::Incoming || m_phase != Phase::Ringing || m_terminated || !m_ua)
        return false;
    m_options = options;
    m_phase = Phase::Answering;
    MediaSessionOptions mediaOptions;
    mediaOptions.iceServers = options.iceServers;
    mediaOptions.iceGatheringCapMs = options.iceGatheringTimeoutMs;
    // The media session is made here and not when the INVITE arrives, so a call that is never
    // answered needs none.
    attachMedia(m_ua->m_mediaFactory.create(mediaOptions));
    detach(runAnswer(shared_from_this(), options), QStringLiteral("SipCall:runAnswer"));
    return true;
}

QCoro::Task<> SipCall::runAnswer(std::shared_ptr<SipCall> self, SipCallOptions options)
{
    Q_UNUSED(options);
    QString error;
    std::optional<QString> sdp;
    const QByteArray offer = m_incomingInvite.body();
    if (!offer.isEmpty()) {
        sdp = co_await mediaText(
            self,
            m_media->createAnswer(QString::fromUtf8(offer), MediaSession::Direction::SendRecv),
            &error);
    } else {
        // No offer in the INVITE: ours goes in the 200 and the answer comes in the ACK.
        sdp = co_await mediaText(self, m_media->createOffer(MediaSession::Direction::SendRecv),
                                 &error);
        m_awaitingAckAnswer = true;
    }
    if (m_terminated || !m_ua)
        co_return;
    if (!sdp) {
        respond(m_incomingInvite, 488, reasonFor(488));
        finish(SipCallStateKind::Failed,
               SipCallCause{488, SipOriginator::System, u"media: " + error});
        co_return;
    }
    m_answerSdp = sdp->toUtf8();
    QStringList extra;
    const QString sessionExpires = sessionExpiresAnswer(m_incomingInvite);
    if (!sessionExpires.isEmpty()) {
        extra << u"Session-Expires: " + sessionExpires;
        // A Require header obliges the caller to know the extension, so it goes only to one that
        // listed timer as supported.
        if (m_incomingInvite.headerValues(u"Supported").contains(QStringLiteral("timer")))
            extra << QStringLiteral("Require: timer");
    }
    // Built here and not through respond because the message itself is kept: m_retransmitTimer
    // sends it again, and onAck reads its Session-Expires.
    SipMessage ok = m_ua->buildResponse(m_incomingInvite, 200, QStringLiteral("OK"), m_localTag);
    for (const QString &route : m_incomingInvite.headerValues(u"Record-Route"))
        ok.addHeader(QStringLiteral("Record-Route"), route);
    ok.addHeader(QStringLiteral("Contact"), m_ua->contactHeader());
    ok.addHeader(QStringLiteral("Allow"), kAllow);
    ok.addHeader(QStringLiteral("Supported"), QStringLiteral("timer, replaces"));
    for (const QString &line : std::as_const(extra)) {
        const qsizetype colon = line.indexOf(u':');
        ok.addHeader(line.left(colon).trimmed(), line.mid(colon + 1).trimmed());
    }
    ok.setBody(m_answerSdp, kSdp);
    m_lastFinalResponse = ok;
    m_ua->sendMessage(ok);
    m_phase = Phase::WaitingAck;
    notify(SipCallStateKind::Accepted,
           SipCallCause{200, SipOriginator::Local, QStringLiteral("OK")});
    m_retransmitIntervalMs = 500;
    m_retransmitTimer.start(m_retransmitIntervalMs);
    // Two timers run from here: one repeats the 200, this one ends the wait. onAck stops both.
    m_ackTimer.start(m_ua->m_settings.transactionTimeoutMs);
}

void SipCall::onAck(const SipMessage &ack)
{
    // An ACK can mean three things: the BYE we held back may go, our 200 to the first INVITE is
    // confirmed, or the answer to an offer in a later 200 has arrived. One that fits none of
    // these, such as a repeated ACK, has no effect.
    if (m_byeAfterAck) {
        // Ended by us while our 200 waited for this ACK.
        m_byeAfterAck = false;
        m_ackTimer.stop();
        sendBye();
        if (m_ua)
            m_ua->removeCall(this);
        return;
    }
    if (m_phase == Phase::WaitingAck) {
        m_retransmitTimer.stop();
        m_ackTimer.stop();
        // Our offer went out in the 200, so the call is not confirmed yet: applyAnswer does that
        // once the media took the SDP of this ACK.
        if (m_awaitingAckAnswer) {
            m_awaitingAckAnswer = false;
            detach(applyAnswer(shared_from_this(), QString::fromUtf8(ack.body())),
                   QStringLiteral("SipCall:applyAnswer"));
            return;
        }
        m_phase = Phase::Confirmed;
        m_wasEstablished = true;
        notify(SipCallStateKind::Confirmed, SipCallCause{0, SipOriginator::Remote, QString()});
        startSessionTimer(m_lastFinalResponse, false);
        // When mute was called while the call was still ringing there were no media to tell, just
        // the flag; here it takes effect.
        if (m_muted && m_media)
            m_media->setMuted(true);
        endReplacedCall();
        pumpOffers();
        return;
    }
    if (m_awaitingAckAnswer && m_phase == Phase::Confirmed) {
        // The answer to the offer we put in the 200 of their SDP-less re-INVITE.
        m_awaitingAckAnswer = false;
        detach(applyLateAnswer(shared_from_this(), QString::fromUtf8(ack.body())),
               QStringLiteral("SipCall:applyLateAnswer"));
    }
}

QCoro::Task<> SipCall::applyLateAnswer(std::shared_ptr<SipCall> self, QString sdp)
{
    QString error;
    const bool ok = co_await mediaVoid(self, m_media->setRemoteAnswer(sdp), &error);
    // A refused answer is only logged; unlike in applyAnswer, the running call is not ended for
    // it.
    if (!ok && m_ua)
        m_ua->log(u"SipCall " + m_id + u": their answer was refused: " + error);
}

void SipCall::endReplacedCall()
{
    // The link is weak because the old call may be gone by now, and it is cleared so that this
    // runs once. onAck calls it after confirming the new call, so the old one is not dropped
    // before the new one stands.
    const auto replaced = m_replaces.lock();
    m_replaces.reset();
    if (!replaced || replaced->m_terminated)
        return;
    replaced->sendBye();
    replaced->finish(SipCallStateKind::Ended,
                     SipCallCause{0, SipOriginator::Remote, QStringLiteral("Replaced")});
}

void SipCall::onCancel(const SipMessage &)
{
    // Once the 200 is out a CANCEL comes too late and is ignored. The 487 below answers the
    // INVITE, not the CANCEL.
    if (m_terminated || (m_phase != Phase::Ringing && m_phase != Phase::Answering))
        return;
    respond(m_incomingInvite, 487, reasonFor(487));
    finish(SipCallStateKind::Failed,
           SipCallCause{487, SipOriginator::Remote, QStringLiteral("Canceled")});
}

// ---- ending ----

void SipCall::terminate(int statusCode)
{
    if (m_terminated || !m_ua)
        return;
    const SipCallCause local{0, SipOriginator::Local, QStringLiteral("Terminated")};
    // The phase decides what the peer must be sent: nothing before our INVITE is out, a CANCEL
    // while it is unanswered, a final response to an INVITE of theirs, a BYE once the call was
    // answered.
    switch (m_phase) {
    case Phase::Offering:
        finish(SipCallStateKind::Failed,
               SipCallCause{0, SipOriginator::Local, QStringLiteral("Canceled")});
        break;
    case Phase::Calling:
        // A CANCEL may only follow a provisional response: it goes when one comes.
        m_cancelPending = true;
        // If a 2xx arrives with no provisional response before it, onInviteResponse finds the call
        // terminated and sends an ACK and a BYE in place of the CANCEL.
        finish(SipCallStateKind::Failed,
               SipCallCause{0, SipOriginator::Local, QStringLiteral("Canceled")});
        break;
    case Phase::Early:
        sendCancel();
        finish(SipCallStateKind::Failed,
               SipCallCause{0, SipOriginator::Local, QStringLiteral("Canceled")});
        break;
    case Phase::Ringing:
    case Phase::Answering: {
        // Only a final code that refuses may answer the INVITE: 486 goes out as given, while 0 or
        // 200 turn into 480.
        const int code = (statusCode >= 300 && statusCode < 700) ? statusCode : 480;
        respond(m_incomingInvite, code, reasonFor(code));
        finish(SipCallStateKind::Failed, SipCallCause{code, SipOriginator::Local, reasonFor(code)});
        break;
    }
    case Phase::WaitingAck:
        // No BYE before the ACK of our 200 (RFC 3261 section 15): it goes when the ACK comes.
        m_byeAfterAck = true;
        // The user sees the call end now, but it stays registered with m_ackTimer running, so that
        // the ACK, the timeout or a BYE from the peer can complete it.
        finish(SipCallStateKind::Ended, local, true);
        break;
    case Phase::Accepted:
    case Phase::Confirmed:
        sendBye();
        finish(SipCallStateKind::Ended, local);
        break;
    case Phase::Terminated: break;
    }
}

void SipCall::sendBye()
{
    // m_terminated is deliberately not a condition here: the BYE after a late 2xx and the one held
    // back for an ACK are sent by calls that have already ended.
    if (!m_ua)
        return;
    sendInDialog(inDialogRequest(QStringLiteral("BYE")), nullptr);
}

// ---- in-dialog requests ----

SipMessage SipCall::inDialogRequest(const QString &method)
{
    // The request goes to the peer's Contact along the route set, and the tags in To and From tie
    // it to the dialog. m_ua is used without a check, so callers have to make sure of it first.
    SipMessage request = m_ua->newRequest(method, m_remoteTarget.toString());
    for (const QString &route : std::as_const(m_routeSet))
        request.addHeader(QStringLiteral("Route"), route);
    request.addHeader(QStringLiteral("To"), m_remote.toString());
    request.addHeader(QStringLiteral("From"), m_local.toString());
    request.addHeader(QStringLiteral("Call-ID"), m_callId);
    request.addHeader(QStringLiteral("CSeq"), QString::number(++m_localCseq) + u' ' + method);
    m_ua->addCommonHeaders(request);
    return request;
}

// Sends a request and hands its final response to onFinal, if one is given. A 401 or 407 is first
// answered once with credentials, and onFinal then sees the result of that second attempt.
void SipCall::sendInDialog(SipMessage request, std::function<void(const SipMessage &)> onFinal)
{
    if (!m_ua)
        return;
    // Unlike the first INVITE, a request in the dialog does not keep the call alive; if the call
    // is gone when the response comes, the response is dropped.
    std::weak_ptr<SipCall> weak = weak_from_this();
    auto tried = std::make_shared<bool>(false);
    // The function captures the pointer to itself so that the retry can use it again. This circle
    // keeps it in memory until a final response clears it below, so a new return path must not
    // skip that.
    auto handler = std::make_shared<SipUserAgent::ResponseHandler>();
    *handler = [weak, request, onFinal, tried, handler](const SipMessage &response) {
        if (response.statusCode() < 200)
            return;
        const auto self = weak.lock();
        const int code = response.statusCode();
        if (self && self->m_ua && (code == 401 || code == 407) && !*tried) {
            *tried = true;
            SipMessage retry = request;
            retry.removeHeader(u"Via");
            self->m_ua->addVia(retry);
            retry.setHeader(QStringLiteral("CSeq"),
                            QString::number(++self->m_localCseq) + u' ' + request.method());
            if (self->m_ua->addCredentials(retry, response)) {
                self->m_ua->sendRequest(retry, *handler);
                return;
            }
        }
        const auto finalHandler = onFinal;
        *handler = nullptr; // breaks the self-reference; this copy runs on
        if (self && finalHandler)
            finalHandler(response);
    };
    m_ua->sendRequest(request, *handler);
}

// The headers depend on method and code: a 180 to the first INVITE gets Record-Route and Contact,
// a 200 to an UPDATE gets Contact, Allow and Supported, a 488 gets none of them.
void SipCall::respond(const SipMessage &request, int code, const QString &reason,
                      const QByteArray &sdp, const QStringList &extraHeaders)
{
    if (!m_ua)
        return;
    SipMessage response = m_ua->buildResponse(request, code, reason, m_localTag);
    // An INVITE whose To has no tag opens the dialog. Record-Route is copied for that one alone,
    // because later requests do not change the route set.
    const bool initialInvite = request.method() == u"INVITE" && request.toTag().isEmpty();
    if (initialInvite && code > 100 && code < 300) {
        for (const QString &route : request.headerValues(u"Record-Route"))
            response.addHeader(QStringLiteral("Record-Route"), route);
    }
    if ((request.method() == u"INVITE" || request.method() == u"UPDATE") && code > 100
        && code < 300)
        response.addHeader(QStringLiteral("Contact"), m_ua->contactHeader());
    if (code / 100 == 2 && (request.method() == u"INVITE" || request.method() == u"UPDATE")) {
        response.addHeader(QStringLiteral("Allow"), kAllow);
        response.addHeader(QStringLiteral("Supported"), QStringLiteral("timer, replaces"));
    }
    for (const QString &line : extraHeaders) {
        const qsizetype colon = line.indexOf(u':');
        response.addHeader(line.left(colon).trimmed(), line.mid(colon + 1).trimmed());
    }
    response.setBody(sdp, kSdp);
    m_ua->sendMessage(response);
}

void SipCall::onRequest(const SipMessage &request)
{
    const QString method = request.method();
    // After a request numbered 7, another 7 or anything lower is refused and 8 passes. In an
    // outgoing call the first request of the peer sets the start, since nothing is known before
    // it.
    if (m_remoteCseqSet && request.cseq() <= m_remoteCseq) {
        respond(request, 500, QStringLiteral("Server Internal Error"), {},
                {QStringLiteral("Retry-After: 1")});
        return;
    }
    m_remoteCseq = request.cseq();
    m_remoteCseqSet = true;
    // Handled ahead of the check for an ended call, so that a BYE that crosses ours still gets its
    // 200.
    if (method == u"BYE") {
        respond(request, 200, QStringLiteral("OK"));
        // The peer hung up while our BYE waited for the ACK, so that BYE is no longer needed and
        // the call can go.
        if (m_byeAfterAck) {
            m_byeAfterAck = false;
            m_ackTimer.stop();
            if (m_ua)
                m_ua->removeCall(this);
            return;
        }
        if (m_terminated)
            return;
        // A BYE for a call that was never answered is reported as a failure, not as a normal end.
        const bool established = m_phase == Phase::Confirmed || m_phase == Phase::Accepted
                                 || m_phase == Phase::WaitingAck;
        finish(established ? SipCallStateKind::Ended : SipCallStateKind::Failed,
               SipCallCause{0, SipOriginator::Remote, QStringLiteral("Terminated")});
        return;
    }
    if (m_terminated) {
        respond(request, 481, QStringLiteral("Call/Transaction Does Not Exist"));
        return;
    }
    if (method == u"INVITE" || method == u"UPDATE") {
        onRemoteOffer(request);
    } else if (method == u"NOTIFY") {
        onNotify(request);
    } else if (method == u"REFER") {
        onIncomingRefer(request);
    } else if (method == u"MESSAGE") {
        respond(request, 200, QStringLiteral("OK"));
        SipIncomingMessage message;
        // The sender is the identity stored when the call began, not one read from this request.
        message.from = m_remoteIdentity;
        message.contentType = request.header(u"Content-Type");
        message.body = request.body();
        if (m_ua)
            m_ua->post([message](SipUserAgentListener &l) { l.onNewMessage(message); });
    } else if (method == u"OPTIONS" || method == u"INFO") {
        respond(request, 200, QStringLiteral("OK"));
    } else {
        respond(request, 405, QStringLiteral("Method Not Allowed"), {}, {u"Allow: " + kAllow});
    }
}

QString SipCall::sessionExpiresAnswer(const SipMessage &request) const
{
    const QString value = request.header(u"Session-Expires");
    if (value.isEmpty())
        return {};
    const int interval = value.section(u';', 0, 0).trimmed().toInt();
    if (interval <= 0)
        return {};
    // In this exchange the peer is the uac, so the default leaves the refreshing to it, and only
    // an explicit uas puts it on us. "1800" is answered with "1800;refresher=uac",
    // "1800;refresher=uas" comes back as it is, and a missing or zero interval gives an empty
    // answer.
    QString refresher = QStringLiteral("uac");
    if (const auto params = SipGrammar::parseParams(
            QStringView(value).mid(value.indexOf(u';') < 0 ? value.size() : value.indexOf(u';')),
            true)) {
        const QString asked
            = SipGrammar::paramValue(*params, u"refresher").value_or(QString()).toLower();
        if (asked == u"uas")
            refresher = asked;
    }
    return QString::number(interval) + u";refresher=" + refresher;
}

void SipCall::onRemoteOffer(const SipMessage &request)
{
    const bool isUpdate = request.method() == u"UPDATE";
    if (isUpdate && request.body().isEmpty()) {
        // A session refresh without an offer.
        const QString sessionExpires = sessionExpiresAnswer(request);
        QStringList extra;
        if (!sessionExpires.isEmpty())
            extra << u"Session-Expires: " + sessionExpires;
        respond(request, 200, QStringLiteral("OK"), {}, extra);
        // startSessionTimer reads the interval from a message, so what we just agreed to is
        // wrapped in one that is not sent. Without the header it stops the timer.
        SipMessage asSent = SipMessage::response(200, QStringLiteral("OK"));
        if (!sessionExpires.isEmpty())
            asSent.addHeader(QStringLiteral("Session-Expires"), sessionExpires);
        if (m_phase == Phase::Confirmed)
            startSessionTimer(asSent, false);
        return;
    }
    if (m_phase != Phase::Confirmed) {
        respond(request, 500, QStringLiteral("Server Internal Error"), {},
                {QStringLiteral("Retry-After: 1")});
        return;
    }
    // A dialog can carry one offer at a time. While one of either side is being worked on, the
    // peer gets a 491 and has to try again later.
    if (m_offerInProgress || m_remoteOfferInProgress) {
        respond(request, 491, QStringLiteral("Request Pending"));
        return;
    }
    // Holds back our own offers as well: pumpOffers returns until answerRemoteOffer clears the
    // flag.
    m_remoteOfferInProgress = true;
    detach(answerRemoteOffer(shared_from_this(), request),
           QStringLiteral("SipCall:answerRemoteOffer"));
}

QCoro::Task<> SipCall::answerRemoteOffer(std::shared_ptr<SipCall> self, SipMessage request)
{
    QString error;
    std::optional<QString> sdp;
    const bool hasOffer = !request.body().isEmpty();
    if (hasOffer) {
        const QString offer = QString::fromUtf8(request.body());
        // sendonly and inactive mean that the peer does not want to hear us, which is a hold. With
        // recvonly it still listens, so that does not count.
        const bool remoteHolds
            = sdpDirection(offer) != u"sendrecv" && sdpDirection(offer) != u"recvonly";
        if (remoteHolds != m_remoteHolds && m_ua)
            m_ua->log(
                u"SipCall " + m_id
                + (remoteHolds ? u": held by the remote party" : u": resumed by the remote party"));
        m_remoteHolds = remoteHolds;
        // An offer from the peer must not lift our own hold, so while we hold we ask for no more
        // than SendOnly.
        const auto direction
            = m_heldByUs ? MediaSession::Direction::SendOnly : MediaSession::Direction::SendRecv;
        sdp = co_await mediaText(self, m_media->createAnswer(offer, direction), &error);
    } else {
        sdp = co_await mediaText(self, m_media->createOffer(localDirection()), &error);
    }
    // Cleared before any return, and before pumpOffers below, which would do nothing while it is
    // set.
    m_remoteOfferInProgress = false;
    if (m_terminated || !m_ua)
        co_return;
    if (!sdp) {
        respond(request, 488, reasonFor(488));
        // A refused offer does not end the call, and a hold or resume asked for in the meantime
        // can now go out.
        pumpOffers();
        co_return;
    }
    // The 200 carries our offer, so onAck has to pass the SDP of the ACK to applyLateAnswer.
    if (!hasOffer)
        m_awaitingAckAnswer = true;
    const QString sessionExpires = sessionExpiresAnswer(request);
    QStringList extra;
    if (!sessionExpires.isEmpty())
        extra << u"Session-Expires: " + sessionExpires;
    respond(request, 200, QStringLiteral("OK"), sdp->toUtf8(), extra);
    SipMessage asSent = SipMessage::response(200, QStringLiteral("OK"));
    if (!sessionExpires.isEmpty())
        asSent.addHeader(QStringLiteral("Session-Expires"), sessionExpires);
    startSessionTimer(asSent, false);
    pumpOffers();
}

// ---- hold, unhold ----

MediaSession::Direction SipCall::localDirection() const
{
    if (!m_heldByUs)
        return MediaSession::Direction::SendRecv;
    // With both sides holding, no audio should flow either way.
    return m_remoteHolds ? MediaSession::Direction::Inactive : MediaSession::Direction::SendOnly;
}

bool SipCall::hold()
{
    if (m_terminated || m_phase != Phase::Confirmed)
        return false;
    // This notes the wish; true does not mean that the call is held yet. finishReoffer reports
    // Hold after the peer accepted. A hold taken back before its offer went out sends nothing.
    m_wantHold = true;
    pumpOffers();
    return true;
}

bool SipCall::unhold()
{
    if (m_terminated || m_phase != Phase::Confirmed)
        return false;
    m_wantHold = false;
    pumpOffers();
    return true;
}

void SipCall::pumpOffers()
{
    // Anything that may have unblocked an offer calls this method, and it starts one at most. If
    // the user asks for a hold while the peer's offer is being answered, m_wantHold is true and
    // m_heldByUs false; this call returns, and the one at the end of answerRemoteOffer sends the
    // offer.
    if (m_terminated || !m_ua || m_phase != Phase::Confirmed || m_offerInProgress
        || m_remoteOfferInProgress || m_glareTimer.isActive())
        return;
    if (m_wantHold != m_heldByUs) {
        m_offerInProgress = true;
        detach(runReoffer(shared_from_this(), m_wantHold), QStringLiteral("SipCall:runReoffer"));
    } else if (m_refreshByReinvitePending) {
        // A change of hold goes first; a refresh that is due stays marked and follows on a later
        // pass.
        m_refreshByReinvitePending = false;
        m_offerInProgress = true;
        detach(runReoffer(shared_from_this(), m_heldByUs), QStringLiteral("SipCall:runReoffer"));
    }
}

QCoro::Task<> SipCall::runReoffer(std::shared_ptr<SipCall> self, bool hold)
{
    // m_heldByUs still has the old value until the peer accepts, so the direction follows the hold
    // parameter and not localDirection.
    const auto direction = !hold ? MediaSession::Direction::SendRecv
                                 : (m_remoteHolds ? MediaSession::Direction::Inactive
                                                  : MediaSession::Direction::SendOnly);
    QString error;
    const auto sdp = co_await mediaText(self, m_media->createOffer(direction), &error);
    if (m_terminated || !m_ua)
        co_return;
    if (!sdp) {
        m_ua->log(u"SipCall " + m_id + u": re-offer failed: " + error);
        m_offerInProgress = false;
        // The wish falls back to the real state; otherwise the next pumpOffers would start the
        // same failing offer again.
        m_wantHold = m_heldByUs;
        co_return;
    }
    SipMessage reinvite = inDialogRequest(QStringLiteral("INVITE"));
    reinvite.addHeader(QStringLiteral("Contact"), m_ua->contactHeader());
    reinvite.addHeader(QStringLiteral("Allow"), kAllow);
    reinvite.addHeader(QStringLiteral("Supported"), QStringLiteral("timer, replaces"));
    // With a session timer in use, the re-INVITE renews the session too; as its sender we are the
    // uac and thus the one who refreshes.
    if (m_sessionInterval > 0)
        reinvite.addHeader(QStringLiteral("Session-Expires"),
                           QString::number(m_sessionInterval) + u";refresher=uac");
    reinvite.setBody(sdp->toUtf8(), kSdp);
    std::weak_ptr<SipCall> weak = self;
    sendInDialog(reinvite, [weak, hold](const SipMessage &response) {
        if (const auto call = weak.lock())
            call->onReinviteResponse(response, hold);
    });
}

void SipCall::onReinviteResponse(const SipMessage &response, bool hold)
{
    const int code = response.statusCode();
    if (code / 100 == 2) {
        // A 2xx to a re-INVITE needs its ACK even if the call has ended since.
        sendAck(response);
        if (m_terminated) {
            m_offerInProgress = false;
            return;
        }
        detach(finishReoffer(shared_from_this(), response, hold),
               QStringLiteral("SipCall:finishReoffer"));
        return;
    }
    // Cleared here for refusals only. After a 2xx it stays set until finishReoffer has applied the
    // answer, so no second offer starts in between.
    m_offerInProgress = false;
    if (m_terminated)
        return;
    if (code == 491) {
        // Glare (RFC 3261 section 14.1): the owner of the Call-ID waits 2.1-4 s, the other 0-2 s.
        const int wait = m_direction == Direction::Outgoing
                             ? 2100 + int(QRandomGenerator::global()->bounded(1900))
                             : int(QRandomGenerator::global()->bounded(2000));
        // The draw gives 2100 to 3999 ms for the caller's side and 0 to 1999 ms for the other.
        // m_wantHold is left as it is, so when the timer calls pumpOffers a hold or resume that is
        // still open goes out again.
        m_glareTimer.start(wait);
        return;
    }
    m_ua->log(u"SipCall " + m_id + u": re-INVITE refused: " + QString::number(code));
    m_wantHold = m_heldByUs;
    // A timeout or an unknown dialog means that the peer no longer has the call, so it is ended.
    // Other refusals leave it running as before.
    if (code == 408 || code == 481) {
        sendBye();
        finish(SipCallStateKind::Ended,
               SipCallCause{code, SipOriginator::Remote, response.reasonPhrase()});
        return;
    }
    pumpOffers();
}

QCoro::Task<> SipCall::finishReoffer(std::shared_ptr<SipCall> self, SipMessage response, bool hold)
{
    QString error;
    const bool ok = co_await mediaVoid(
        self, m_media->setRemoteAnswer(QString::fromUtf8(response.body())), &error);
    m_offerInProgress = false;
    if (m_terminated || !m_ua)
        co_return;
    // A refused answer is logged and nothing more: the peer has accepted the re-INVITE, so the
    // hold state below still follows it.
    if (!ok)
        m_ua->log(u"SipCall " + m_id + u": their answer to our re-offer was refused: " + error);
    // Without the header the running timer is left alone, since startSessionTimer would stop it.
    if (response.hasHeader(u"Session-Expires"))
        startSessionTimer(response, true);
    // A re-offer that merely refreshes the session carries the hold state we already have, so it
    // causes no notification.
    if (m_heldByUs != hold) {
        m_heldByUs = hold;
        notify(hold ? SipCallStateKind::Hold : SipCallStateKind::Unhold);
    }
    pumpOffers();
}

// ---- session timer (RFC 4028) ----

void SipCall::startSessionTimer(const SipMessage &message, bool weAreUac)
{
    const QString value = message.header(u"Session-Expires");
    const int interval = value.section(u';', 0, 0).trimmed().toInt();
    // No usable interval means no session timer: the old one is stopped, and the zero keeps later
    // re-INVITEs from asking for one.
    if (value.isEmpty() || interval <= 0) {
        m_sessionTimer.stop();
        m_sessionInterval = 0;
        return;
    }
    QString refresher = QStringLiteral("uac");
    const qsizetype semi = value.indexOf(u';');
    if (semi >= 0) {
        if (const auto params = SipGrammar::parseParams(QStringView(value).mid(semi), true))
            refresher = SipGrammar::paramValue(*params, u"refresher").value_or(refresher).toLower();
    }
    m_sessionInterval = interval;
    // The refresher is a role in the exchange that carried the header, not a fixed side of the
    // call. We renew when it says uac and we sent the request, or uas and the peer sent it.
    m_weRefresh = (refresher == u"uac") == weAreUac;
    // In 64 bits, because an interval above 2147483 seconds would overflow an int. With 1800 s the
    // refresher acts after 900 s and the other side gives up after 1768 s; with 90 s a third is
    // less than 32 s, so it gives up after 60 s.
    const qint64 intervalMs = qint64(interval) * 1000;
    // The refresher renews at half the interval; the other side gives up shortly before it ends.
    const qint64 wait
        = m_weRefresh ? intervalMs / 2 : intervalMs - qMin<qint64>(32000, intervalMs / 3);
    m_sessionTimer.start(int(qMin<qint64>(wait, std::numeric_limits<int>::max())));
}

void SipCall::onSessionTimer()
{
    if (m_terminated || !m_ua)
        return;
    // One timer, two meanings: for the refresher it is time to renew, for the other side the
    // renewal did not come and the call is over.
    if (m_weRefresh) {
        sendRefresh();
        return;
    }
    m_ua->log(u"SipCall " + m_id + u": session expired without a refresh");
    sendBye();
    finish(SipCallStateKind::Ended,
           SipCallCause{408, SipOriginator::System, QStringLiteral("Session Timer Expired")});
}

void SipCall::sendRefresh()
{
    if (!m_peerAllowsUpdate) {
        // A re-INVITE carries an offer and may have to wait for one in progress, so it goes
        // through pumpOffers. The UPDATE below has no SDP and can be sent straight away.
        m_refreshByReinvitePending = true;
        pumpOffers();
        return;
    }
    SipMessage update = inDialogRequest(QStringLiteral("UPDATE"));
    update.addHeader(QStringLiteral("Contact"), m_ua->contactHeader());
    update.addHeader(QStringLiteral("Supported"), QStringLiteral("timer"));
    update.addHeader(QStringLiteral("Session-Expires"),
                     QString::number(m_sessionInterval) + u";refresher=uac");
    std::weak_ptr<SipCall> weak = weak_from_this();
    sendInDialog(update, [weak](const SipMessage &response) {
        const auto call = weak.lock();
        if (!call || call->m_terminated)
            return;
        const int code = response.statusCode();
        if (code / 100 == 2) {
            // The response decides how things go on: its Session-Expires starts the next round,
            // and without that header the timer stops.
            call->startSessionTimer(response, true);
        } else if (code == 408 || code == 481) {
            call->sendBye();
            call->finish(SipCallStateKind::Ended,
                         SipCallCause{code, SipOriginator::Remote, response.reasonPhrase()});
        } else {
            // Refused for another reason: try again at the next half interval.
            call->m_sessionTimer.start(call->m_sessionInterval * 500);
        }
    });
}

// ---- mute ----

void SipCall::mute(bool audio, bool video)
{
    Q_UNUSED(video); // calls carry no video
    // A repeated mute is ignored, so Muted is reported once per change. Before there are media
    // just the flag is set, and the call passes it on when it is confirmed.
    if (!audio || m_muted || m_terminated)
        return;
    m_muted = true;
    if (m_media)
        m_media->setMuted(true);
    notify(SipCallStateKind::Muted);
}

void SipCall::unmute()
{
    if (!m_muted || m_terminated)
        return;
    m_muted = false;
    if (m_media)
        m_media->setMuted(false);
    notify(SipCallStateKind::Unmuted);
}

// ---- transfer ----

bool SipCall::refer(const QString &target, const SipReferOptions &options)
{
    // One transfer at a time: the pending flag, the blind flag and the timer exist once per call.
    if (m_terminated || m_phase != Phase::Confirmed || m_referPending || !m_ua)
        return false;
    auto uri = m_ua->targetUri(target);
    if (!uri || uri->user().isEmpty())
        return false;
    // The headers and the Replaces values are checked before the request is built, so a return of
    // false means that nothing was sent and no CSeq was used up.
    for (const QString &line : options.extraHeaders) {
        if (!SipUserAgent::isValidExtraHeader(line))
            return false;
    }
    if (options.replaces) {
        const SipReplaces &r = *options.replaces;
        if (r.callId.isEmpty() || SipGrammar::hasControlChars(r.callId)
            || !SipGrammar::isToken(r.fromTag) || !SipGrammar::isToken(r.toTag))
            return false;
        // Replaces travels as a header inside the Refer-To URI, for the INVITE that the peer will
        // send. Call-ID c1 with the to-tag t and the from-tag f gives c1;to-tag=t;from-tag=f.
        uri->addHeader(QStringLiteral("Replaces"),
                       r.callId + u";to-tag=" + r.toTag + u";from-tag=" + r.fromTag);
    }
    SipMessage request = inDialogRequest(QStringLiteral("REFER"));
    request.addHeader(QStringLiteral("Contact"), m_ua->contactHeader());
    // The brackets are required: without them the URI's headers and parameters could not be told
    // from those of Refer-To.
    request.addHeader(QStringLiteral("Refer-To"), u'<' + uri->toString() + u'>');
    for (const QString &line : options.extraHeaders) {
        const qsizetype colon = line.indexOf(u':');
        request.addHeader(line.left(colon).trimmed(), line.mid(colon + 1).trimmed());
    }
    m_referPending = true;
    // After a blind transfer that succeeded, finishRefer ends this call too; with Replaces it
    // leaves the call as it is.
    m_referBlind = !options.replaces;
    // The limit covers the transfer up to its verdict, not just the response to the REFER.
    m_referTimer.start(m_ua->m_settings.referTimeoutMs);
    std::weak_ptr<SipCall> weak = weak_from_this();
    sendInDialog(request, [weak](const SipMessage &response) {
        if (const auto call = weak.lock())
            call->onReferResponse(response);
    });
    return true;
}

void SipCall::onReferResponse(const SipMessage &response)
{
    const int code = response.statusCode();
    // A 2xx says that the peer will try, not that the transfer worked. The verdict comes with a
    // NOTIFY, or the timer ends the wait.
    if (code / 100 != 2) {
        finishRefer(SipReferOutcome::Result::Failed, code);
        return;
    }
    // A peer that will send no NOTIFY (RFC 4488) gives its verdict in the 2xx.
    if (response.header(u"Refer-Sub").compare(u"false", Qt::CaseInsensitive) == 0)
        finishRefer(SipReferOutcome::Result::Succeeded, code);
}

void SipCall::onNotify(const SipMessage &request)
{
    // Answered first and in any case, even when no transfer of ours is waiting for it.
    respond(request, 200, QStringLiteral("OK"));
    if (!m_referPending
        || !request.header(u"Event").trimmed().startsWith(u"refer", Qt::CaseInsensitive))
        return;
    const QString fragment = QString::fromUtf8(request.body()).section(u'\n', 0, 0).trimmed();
    // The body's first line is a status line: "SIP/2.0 200 OK" gives 200, and anything else leaves
    // 0. A 100 or 180 is progress and keeps the transfer open, unless the subscription has ended,
    // after which no verdict can come and it counts as failed.
    int code = 0;
    if (fragment.startsWith(u"SIP/2.0 ", Qt::CaseInsensitive))
        code = fragment.section(u' ', 1, 1).toInt();
    const bool terminated = request.header(u"Subscription-State")
                                .trimmed()
                                .startsWith(u"terminated", Qt::CaseInsensitive);
    if (code >= 200 && code < 300)
        finishRefer(SipReferOutcome::Result::Succeeded, code);
    else if (code >= 300)
        finishRefer(SipReferOutcome::Result::Failed, code);
    else if (terminated)
        finishRefer(SipReferOutcome::Result::Failed, code);
}

void SipCall::finishRefer(SipReferOutcome::Result result, int statusCode)
{
    // The REFER's response, a NOTIFY and the timer can all bring a verdict; the first one counts
    // and the others end here.
    if (!m_referPending)
        return;
    m_referPending = false;
    m_referTimer.stop();
    if (m_ua)
        m_ua->log(u"SipCall " + m_id + u": REFER outcome " + QString::number(int(result)) + u' '
                  + QString::number(statusCode));
    Q_EMIT referFinished(SipReferOutcome{result, statusCode});
    // m_terminated is read after the signal, because a slot may have ended the call in the
    // meantime.
    if (result == SipReferOutcome::Result::Succeeded && m_referBlind && !m_terminated) {
        sendBye();
        finish(SipCallStateKind::Ended,
               SipCallCause{0, SipOriginator::Local, QStringLiteral("Transferred")});
    }
}

void SipCall::onIncomingRefer(const SipMessage &request)
{
    notify(SipCallStateKind::Refer);
    const auto referTo = SipAddress::parse(request.header(u"Refer-To"));
    if (!m_ua->m_settings.acceptIncomingRefer || m_phase != Phase::Confirmed) {
        respond(request, 603, reasonFor(603));
        return;
    }
    if (!referTo) {
        respond(request, 400, QStringLiteral("Bad Refer-To"));
        return;
    }
    // A peer may hand the call on within our own domain only: a Refer-To naming another host
    // would make this line call anywhere the peer likes.
    if (!m_ua->isOwnDomain(referTo->uri())) {
        respond(request, 403, QStringLiteral("Forbidden"));
        return;
    }
    SipCallOptions options = m_options;
    // These headers were meant for the INVITE of the present call. The new one gets only what is
    // taken from the REFER below.
    options.extraHeaders.clear();
    for (const auto &header : referTo->uri().headers()) {
        // Replaces is the one header accepted from the URI; the others are dropped, so the peer
        // cannot put headers of its choice into our INVITE.
        if (header.name.compare(u"Replaces", Qt::CaseInsensitive) != 0)
            continue;
        const QString line = u"Replaces: " + header.value;
        if (!SipUserAgent::isValidExtraHeader(line)) {
            respond(request, 400, QStringLiteral("Bad Replaces"));
            return;
        }
        options.extraHeaders << line;
    }
    const QString referredBy = request.header(u"Referred-By");
    // An unusable Referred-By is left out and the transfer goes on, whereas an unusable Replaces
    // above refuses it.
    if (!referredBy.isEmpty() && SipUserAgent::isValidExtraHeader(u"Referred-By: " + referredBy))
        options.extraHeaders << u"Referred-By: " + referredBy;
    if (options.iceServers.isEmpty())
        options.iceServers = m_ua->m_settings.iceServers;
    respond(request, 202, QStringLiteral("Accepted"));
    // Set before the NOTIFY, which takes its event id from it.
    m_incomingReferCseq = request.cseq();
    sendReferNotify(100, QStringLiteral("Trying"), false);
    SipUri target = referTo->uri();
    // The URI's headers have been dealt with above and do not belong in the request URI of the new
    // INVITE.
    target.clearHeaders();
    const auto call = m_ua->startCall(target, options);
    // The new call reports its outcome back over this link (see reportToReferSource). It is weak,
    // so the new call does not keep this one alive.
    call->m_referSource = weak_from_this();
    call->m_referSourceCseq = request.cseq();
}

void SipCall::reportToReferSource(const SipCallState &state)
{
    const auto source = m_referSource.lock();
    if (!source)
        return;
    const quint32 cseq = m_referSourceCseq;
    if (state.kind == SipCallStateKind::Confirmed) {
        // Cleared before reporting, so the peer gets one final NOTIFY even if this call goes on to
        // end later.
        m_referSource.reset();
        // Another REFER may have changed the number since, and the NOTIFY has to name the one that
        // started this call.
        source->m_incomingReferCseq = cseq;
        source->sendReferNotify(200, QStringLiteral("OK"), true);
    } else if (state.kind == SipCallStateKind::Failed || state.kind == SipCallStateKind::Ended) {
        m_referSource.reset();
        // A cause of 486 is passed on as 486. A cause without a failure code, such as the 0 of a
        // local hang-up, becomes 503, because the peer needs a final code to see that the transfer
        // failed.
        const int code
            = state.cause && state.cause->statusCode >= 300 ? state.cause->statusCode : 503;
        source->m_incomingReferCseq = cseq;
        source->sendReferNotify(code,
                                state.cause && !state.cause->reasonPhrase.isEmpty()
                                    ? state.cause->reasonPhrase
                                    : QStringLiteral("Service Unavailable"),
                                true);
    }
}

void SipCall::sendReferNotify(int statusCode, const QString &reason, bool final)
{
    if (m_terminated || !m_ua)
        return;
    SipMessage notifyRequest = inDialogRequest(QStringLiteral("NOTIFY"));
    // The id is the CSeq of the REFER and lets the peer tell several transfers in one dialog
    // apart.
    notifyRequest.addHeader(QStringLiteral("Event"),
                            u"refer;id=" + QString::number(m_incomingReferCseq));
    notifyRequest.addHeader(QStringLiteral("Subscription-State"),
                            final ? QStringLiteral("terminated;reason=noresource")
                                  : QStringLiteral("active;expires=60"));
    notifyRequest.addHeader(QStringLiteral("Contact"), m_ua->contactHeader());
    // The phrase may come from the response of a third party; a line break in it would split the
    // status line of the body.
    const QString safeReason
        = SipGrammar::hasControlChars(reason) ? QStringLiteral("Unknown") : reason;
    notifyRequest.setBody(
        (u"SIP/2.0 " + QString::number(statusCode) + u' ' + safeReason + u"\r\n").toUtf8(),
        QStringLiteral("message/sipfrag;version=2.0"));
    sendInDialog(notifyRequest, nullptr);
}

// ---- media ----

QCoro::Task<std::optional<QString>> SipCall::mediaText(std::shared_ptr<SipCall> self,
                                                       QCoro::Task<QString> task, QString *error)
{
    // The completion is shared with the running task, so one that ends after the time limit can
    // still store its result, which is then not read.
    auto completion = std::make_shared<SipCompletion>();
    runIntoCompletion(std::move(task), completion, self);
    // A task that finished at once has sent its signal already, and waiting for it would last
    // until the time limit.
    if (!completion->done)
        co_await waitForSignal(completion.get(), &SipCompletion::finished,
                               std::chrono::milliseconds(kMediaTimeoutMs));
    if (!completion->done) {
        *error = QStringLiteral("timed out");
        co_return std::nullopt;
    }
    if (!completion->error.isEmpty()) {
        *error = completion->error;
        co_return std::nullopt;
    }
    co_return completion->value;
}

QCoro::Task<bool> SipCall::mediaVoid(std::shared_ptr<SipCall> self, QCoro::Task<> task,
                                     QString *error)
{
    // Works like mediaText for a task without a value. Here error is written on success too, with
    // the empty text.
    auto completion = std::make_shared<SipCompletion>();
    runIntoCompletion(std::move(task), completion, self);
    if (!completion->done)
        co_await waitForSignal(completion.get(), &SipCompletion::finished,
                               std::chrono::milliseconds(kMediaTimeoutMs));
    if (!completion->done) {
        *error = QStringLiteral("timed out");
        co_return false;
    }
    *error = completion->error;
    co_return completion->error.isEmpty();
}

void SipCall::onMediaFailed(const QString &reason)
{
    if (m_terminated || !m_ua)
        return;
    m_ua->log(u"SipCall " + m_id + u": media failed: " + reason);
    // An answered call is ended with the media's reason as its cause. In the other phases
    // terminate picks the right message, so an incoming call that is being answered gets a 480,
    // and the reason appears in the log only.
    if (m_phase == Phase::Confirmed || m_phase == Phase::Accepted) {
        sendBye();
        finish(SipCallStateKind::Ended,
               SipCallCause{0, SipOriginator::System, u"media: " + reason});
        return;
    }
    terminate(0);
}
