#pragma once

#include "media/media_session.h"
#include "sip_address.h"
#include "sip_message.h"
#include "sip_peer_connection.h"
#include "sip_types.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <functional>
#include <memory>

class SipUserAgent;
class SipCompletion;

// The session's own fields, as an attended transfer reads them.
struct SipSessionInfo
{
    QString direction; // "incoming" or "outgoing"
    QString callId;
    QString fromTag; // as in the dialog's From header
    QString toTag;   // as in the dialog's To header
    SipIdentity remoteIdentity;
};

// Options of a REFER: none for a blind transfer; Replaces and extra header lines for an attended
// one.
struct SipReferOptions
{
    std::optional<SipReplaces> replaces;
    QStringList extraHeaders; // "Name: value" lines, e.g. "Referred-By: <sip:101@example.org>"
};

// One call (one INVITE dialog) of the user agent. Every operation runs on the event loop and is
// refused, doing nothing, where the call's state does not allow it. State changes reach the user
// agent's listener, one at a time, with exactly one terminal notification: FAILED for a call that
// was never established, ENDED for one that was.
class SipCall : public QObject, public std::enable_shared_from_this<SipCall>
{
    Q_OBJECT
public:
    enum class Direction { Incoming, Outgoing };

    ~SipCall() override;

    // The Call-ID of the initial INVITE followed by its From tag; stable for the call's life.
    [[nodiscard]] QString id() const { return m_id; }
    [[nodiscard]] Direction direction() const { return m_direction; }
    // "INCOMING" or "OUTGOING".
    [[nodiscard]] QString directionText() const;
    [[nodiscard]] SipIdentity remoteIdentity() const { return m_remoteIdentity; }
    [[nodiscard]] SipSessionInfo session() const;
    // The last state notified for this call (HOLD and MUTED included).
    [[nodiscard]] SipCallStateKind lastState() const { return m_lastState; }
    [[nodiscard]] bool isEstablished() const;
    [[nodiscard]] bool isEnded() const { return m_terminated; }
    [[nodiscard]] bool isOnHold() const { return m_heldByUs; }
    [[nodiscard]] bool isMuted() const { return m_muted; }
    // For a call that replaced another (INVITE with Replaces): that call's id.
    [[nodiscard]] QString replacedCallId() const { return m_replacedCallId; }

    // Answers a ringing incoming call (200 with our SDP answer). False when it does not ring.
    bool answer(const SipCallOptions &options);
    // Ends the call: BYE when established, CANCEL when ours and unanswered, a final response
    // (480, or statusCode when given, e.g. 486) when incoming and unanswered.
    void terminate(int statusCode = 0);
    void hangup() { terminate(0); }
    // Hold by re-INVITE (sendonly, inactive when the peer holds us) and unhold (sendrecv). Only on
    // an established call. Idempotent and serialised: a request made while another re-INVITE runs
    // waits, and the last request wins. HOLD and UNHOLD are notified when the peer accepted.
    bool hold();
    bool unhold();
    // Local mute of the kinds passed true (there is no video); MUTED/UNMUTED only when it changed.
    void mute(bool audio, bool video);
    void unmute();
    // REFER within this dialog: blind (no options) or attended (Replaces, extra headers). Only on
    // an established call and one at a time; the outcome comes as referFinished(). When a blind
    // transfer succeeds, the call ends itself (BYE).
    bool refer(const QString &target, const SipReferOptions &options = {});
    // The media's senders (key tones); null while the call has no media (an incoming call gets
    // them when answered) and once it ended.
    [[nodiscard]] SipPeerConnection *peerConnection();

Q_SIGNALS:
    void referFinished(const SipReferOutcome &outcome);

private:
    friend class SipUserAgent;
    enum class Phase {
        Offering,   // ours: making the SDP offer
        Calling,    // ours: INVITE sent, nothing heard
        Early,      // ours: a provisional response came
        Ringing,    // theirs: 180 sent, waiting for answer()
        Answering,  // theirs: making the SDP answer
        WaitingAck, // theirs: 200 sent
        Accepted,   // ours: 200 received, applying the answer
        Confirmed,
        Terminated
    };

    SipCall(SipUserAgent *ua, Direction direction, std::unique_ptr<MediaSession> media);
    static std::shared_ptr<SipCall> create(SipUserAgent *ua, Direction direction,
                                           std::unique_ptr<MediaSession> media);

    // Outgoing set-up.
    void startOutgoing(const SipUri &target, const SipCallOptions &options);
    QCoro::Task<> runOutgoing(std::shared_ptr<SipCall> self);
    void sendInvite();
    void onInviteResponse(const SipMessage &response);
    void sendCancel();
    QCoro::Task<> applyAnswer(std::shared_ptr<SipCall> self, QString sdp);
    QCoro::Task<> applyLateAnswer(std::shared_ptr<SipCall> self, QString sdp);

    // Incoming set-up.
    void startIncoming(const SipMessage &invite, bool autoAnswer);
    QCoro::Task<> runAnswer(std::shared_ptr<SipCall> self, SipCallOptions options);

    // Everything that arrives within the dialog.
    void onRequest(const SipMessage &request);
    void onAck(const SipMessage &ack);
    void onCancel(const SipMessage &cancel);
    void onRemoteOffer(const SipMessage &request);
    QCoro::Task<> answerRemoteOffer(std::shared_ptr<SipCall> self, SipMessage request);
    void onNotify(const SipMessage &request);
    void onIncomingRefer(const SipMessage &request);
    void onRetransmitted2xx(const SipMessage &response);

    // Re-offers (hold, unhold, refresh by re-INVITE), one at a time.
    void pumpOffers();
    QCoro::Task<> runReoffer(std::shared_ptr<SipCall> self, bool hold);
    void onReinviteResponse(const SipMessage &response, bool hold);
    QCoro::Task<> finishReoffer(std::shared_ptr<SipCall> self, SipMessage response, bool hold);
    void resendInvite(SipMessage invite);

    // RFC 4028.
    void startSessionTimer(const SipMessage &message, bool weAreUac);
    void onSessionTimer();
    void sendRefresh();
    // The Session-Expires of our answer to a request (empty when it asked for none).
    QString sessionExpiresAnswer(const SipMessage &request) const;

    // Dialog requests and responses.
    SipMessage inDialogRequest(const QString &method);
    void sendInDialog(SipMessage request, std::function<void(const SipMessage &)> onFinal);
    void respond(const SipMessage &request, int code, const QString &reason,
                 const QByteArray &sdp = {}, const QStringList &extraHeaders = {});
    void setDialogFromResponse(const SipMessage &response);
    void sendAck(const SipMessage &response, const QByteArray &sdp = {});
    void sendBye();

    // Transfer: as transferor, transferee and target.
    void onReferResponse(const SipMessage &response);
    void finishRefer(SipReferOutcome::Result result, int statusCode);
    void sendReferNotify(int statusCode, const QString &reason, bool final);
    void reportToReferSource(const SipCallState &state);

    // Media.
    QCoro::Task<std::optional<QString>> mediaText(std::shared_ptr<SipCall> self,
                                                  QCoro::Task<QString> task, QString *error);
    QCoro::Task<bool> mediaVoid(std::shared_ptr<SipCall> self, QCoro::Task<> task, QString *error);
    void attachMedia(std::unique_ptr<MediaSession> media);
    MediaSession::Direction localDirection() const;
    void onMediaFailed(const QString &reason);

    // Notifications; the terminal ones exactly once.
    void notify(SipCallStateKind kind, std::optional<SipCallCause> cause = std::nullopt,
                int responseCode = 0);
    void finish(SipCallStateKind kind, SipCallCause cause, bool keepForAck = false);
    void endReplacedCall();
    void closeMedia();

    QPointer<SipUserAgent> m_ua;
    Direction m_direction;
    Phase m_phase;
    std::unique_ptr<MediaSession> m_media;
    std::unique_ptr<SipPeerConnection> m_peerConnection;
    SipCallOptions m_options;

    QString m_id;
    QString m_callId;
    SipAddress m_local;  // our From (outgoing) or To (incoming), with our tag
    SipAddress m_remote; // the other side, with its tag once known
    QString m_localTag;
    QString m_remoteTag;
    SipUri m_remoteTarget;
    QStringList m_routeSet;
    quint32 m_localCseq = 0;
    quint32 m_remoteCseq = 0;
    bool m_remoteCseqSet = false;
    SipIdentity m_remoteIdentity;
    SipCallStateKind m_lastState = SipCallStateKind::Initiation;
    bool m_terminated = false;
    bool m_wasEstablished = false;
    bool m_peerAllowsUpdate = false;

    // Ours.
    SipUri m_target;
    SipMessage m_invite; // the last INVITE sent (for CANCEL and auth retries)
    QString m_offer;     // our SDP offer of the initial INVITE
    bool m_cancelPending = false;
    bool m_provisionalSeen = false;
    bool m_authTried = false;
    bool m_sessionIntervalRetried = false;
    int m_requestedSessionExpires = 0;

    // Theirs.
    SipMessage m_incomingInvite;
    QByteArray m_answerSdp; // the SDP of our 200, for retransmissions
    SipMessage m_lastFinalResponse;
    QTimer m_retransmitTimer;
    QTimer m_ackTimer;
    int m_retransmitIntervalMs = 500;
    bool m_byeAfterAck = false;
    bool m_autoAnswer = false;
    std::weak_ptr<SipCall> m_replaces; // the call this one replaces
    QString m_replacedCallId;

    // Hold and re-offers.
    bool m_wantHold = false;
    bool m_heldByUs = false;
    bool m_remoteHolds = false;
    bool m_offerInProgress = false;
    bool m_remoteOfferInProgress = false;
    bool m_refreshByReinvitePending = false;
    QTimer m_glareTimer;
    bool m_awaitingAckAnswer = false;

    // Session timer.
    QTimer m_sessionTimer;
    int m_sessionInterval = 0;
    bool m_weRefresh = false;

    // Mute.
    bool m_muted = false;

    // REFER we sent.
    bool m_referPending = false;
    bool m_referBlind = false;
    QTimer m_referTimer;
    // REFER we carry out (transferee): the dialog that asked, and its REFER's CSeq.
    std::weak_ptr<SipCall> m_referSource;
    quint32 m_referSourceCseq = 0;
    quint32 m_incomingReferCseq = 0;
};
