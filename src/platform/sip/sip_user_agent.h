#pragma once

#include "sip_address.h"
#include "sip_message.h"
#include "sip_types.h"
#include "sip_user_agent_listener.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <deque>
#include <functional>
#include <map>
#include <memory>

class MediaSessionFactory;
class SipCall;
class SipTransport;

// A SIP user agent over a secure WebSocket (RFC 3261, RFC 7118): it registers and keeps the
// registration, places and takes calls, and reports transport, registration and call states to its
// listener. It never retries a failed registration by itself (its user decides); it does reopen a
// lost transport and registers again once it is back.
//
// One instance serves one start(); stop() ends it for good. The media of each call come from the
// factory, which must outlive the user agent.
class SipUserAgent : public QObject
{
    Q_OBJECT
public:
    explicit SipUserAgent(MediaSessionFactory &media, QObject *parent = nullptr);
    ~SipUserAgent() override;

    // SIP traces (every message sent and received, Authorization values masked) through the
    // application's logger when on (by default: the SIP_LOGS debug switch); otherwise only to the
    // "tpx.sip" logging category, which is off unless enabled.
    void setAppLogging(bool on) { m_appLogging = on; }

    // Opens the transport and registers. False, with the reason logged, when the settings lack a
    // valid URI, Contact URI or WebSocket address (then contactUri() stays empty).
    bool start(const SipUserAgentSettings &settings);
    // Ends every call and reports each, unregisters, closes the transport and reports it
    // DISCONNECTED with the reason "close by local". Nothing is reported after it. The unREGISTER
    // is finished in the background; closed() says when the instance may be deleted.
    void stop();

    // Sends a new REGISTER now (calls are kept); when the transport is down, the registration
    // follows its reconnection. False when stopped or not started.
    bool registerAgain();

    void setListener(SipUserAgentListener *listener) { m_listener = listener; }
    [[nodiscard]] QString contactUri() const;
    [[nodiscard]] bool isConnected() const;
    [[nodiscard]] bool isRegistered() const { return m_registered; }
    [[nodiscard]] bool isStopped() const { return m_stopped; }
    [[nodiscard]] const SipUserAgentSettings &settings() const { return m_settings; }

    // A new outgoing call to target: a bare user or number ("101"), always at our own registrar's
    // host. Null, with nothing
    // notified, when the transport is not connected ("Not connected, you will need to register." is
    // logged), the target is empty or malformed, or an extra header is malformed (a name that is
    // not a token, or a value with CR, LF or NUL), or the target names a host or a URI scheme.
    std::shared_ptr<SipCall> call(const QString &target, const SipCallOptions &options);
    // The user is about to place a call (a number is being typed): the media engine readies
    // what a call needs and an idle line does not hold.
    void callIsNear();
    [[nodiscard]] QList<std::shared_ptr<SipCall>> calls() const;

    // Sends an out-of-dialog MESSAGE or OPTIONS and gives the final status code (408 on time-out,
    // 0 when it could not be sent).
    QCoro::Task<int> sendOutOfDialog(QString method, QString target, QByteArray body,
                                     QString contentType);

    // The target as a URI: a bare user at our own host and port, the user part escaped; none for
    // a target with a host ("user@host") or a scheme ("sip:").
    [[nodiscard]] std::optional<SipUri> targetUri(const QString &target) const;
    // True when the URI's host is our own SIP domain or the registrar's host.
    [[nodiscard]] bool isOwnDomain(const SipUri &uri) const;
    // True for a "Name: value" line that may be added to a request as it stands.
    static bool isValidExtraHeader(const QString &line);

Q_SIGNALS:
    // After stop(), once the unREGISTER is answered (or given up) and the transport is closed.
    void closed();

private:
    friend class SipCall;
    using ResponseHandler = std::function<void(const SipMessage &)>;
    struct ClientTransaction
    {
        QString method;
        ResponseHandler handler;
        std::unique_ptr<QTimer> timer;
        bool provisionalSeen = false;
        SipMessage request;
    };

    // Transport.
    void onTransportConnecting();
    void onTransportConnected();
    void onTransportDisconnected(const QString &reason);
    void onTransportMessage(const QByteArray &data);
    bool sendMessage(const SipMessage &message);
    // Answers a request that cannot be handled as it stands (never an ACK; only with a Via).
    void answerBadRequest(const SipMessage &request, int code, const QString &reason);

    // Transactions (reliable transport: no retransmissions, only the timeout).
    void sendRequest(const SipMessage &request, ResponseHandler handler);
    void onResponse(const SipMessage &response);
    void onRequest(const SipMessage &request);
    void sendAckForFailure(const SipMessage &invite, const SipMessage &response);
    void respond(const SipMessage &request, int code, const QString &reason,
                 const QString &toTag = {}, const QStringList &extraHeaders = {},
                 const QByteArray &body = {}, const QString &contentType = {});
    SipMessage buildResponse(const SipMessage &request, int code, const QString &reason,
                             const QString &toTag) const;
    // Adds credentials answering the challenge in response to request (a copy with a new branch
    // and the next CSeq is built by the caller). False when the challenge cannot be answered.
    bool addCredentials(SipMessage &request, const SipMessage &challengeResponse);

    // Request building.
    SipMessage newRequest(const QString &method, const QString &requestUri) const;
    void addVia(SipMessage &request) const;
    void addCommonHeaders(SipMessage &request) const;
    QString contactHeader() const;

    // Registration.
    void sendRegister(int expires, bool withCredentialsFrom, const SipMessage &challenge = {});
    void onRegisterResponse(const SipMessage &response, int expires, bool authTried);
    void setRegistered(bool registered, std::optional<SipRegistrationCause> cause, bool failed);

    // Calls.
    void addCall(const std::shared_ptr<SipCall> &call);
    void removeCall(const SipCall *call);
    std::shared_ptr<SipCall> findDialog(const QString &callId, const QString &localTag,
                                        const QString &remoteTag) const;
    std::shared_ptr<SipCall> findByCallId(const QString &callId) const;
    void onNewInvite(const SipMessage &invite);
    static bool mayReplace(const SipMessage &invite, const SipCall &replaced);
    static bool isUsableOffer(const SipMessage &invite);
    std::shared_ptr<SipCall> startCall(const SipUri &target, const SipCallOptions &options);

    // Notifications.
    void post(std::function<void(SipUserAgentListener &)> notification);
    void deliver();

    // Logs.
    void log(const QString &line) const;
    void trace(const char *direction, const QByteArray &data) const;

    // Values.
    static QString randomToken(int length);
    QString newBranch() const;

    MediaSessionFactory &m_mediaFactory;
    SipUserAgentListener *m_listener = nullptr;
    SipUserAgentSettings m_settings;
    SipUri m_uri;
    SipUri m_contact;
    SipUri m_registrar;
    QString m_viaHost;
    QString m_instanceId;
    bool m_appLogging = false;
    bool m_started = false;
    bool m_stopped = false;
    bool m_closedEmitted = false;
    bool m_wasConnected = false;

    SipTransport *m_transport = nullptr;
    std::map<QString, ClientTransaction> m_transactions; // key: branch + ' ' + method
    QList<std::shared_ptr<SipCall>> m_calls;

    // Registration.
    QString m_registerCallId;
    quint32 m_registerCseq = 0;
    QString m_registerFromTag;
    bool m_registered = false;
    bool m_registering = false;
    int m_registerGeneration = 0;
    QTimer m_refreshTimer;
    QHash<QString, int> m_nonceCounts;
    std::optional<SipMessage> m_lastChallenge; // reused for the unREGISTER at stop()
    QTimer m_lingerTimer;

    std::deque<std::function<void(SipUserAgentListener &)>> m_pending;
    bool m_delivering = false;
    bool m_deliveryScheduled = false;
};
