#pragma once

#include <QByteArray>
#include <QSslCertificate>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <optional>

// Values the SIP user agent takes and reports. The texts of the enumerations (toString) are the
// ones its users log and compare.

enum class SipTransportState { Connecting, Connected, Disconnected };
struct SipTransportCause
{
    // "close by local" when the user agent's own stop() closed the transport.
    QString reasonPhrase;
};

enum class SipRegistrationState { Registered, Unregistered, RegistrationFailed };
struct SipRegistrationCause
{
    int statusCode = 0;
    QString reasonPhrase;
};

enum class SipCallStateKind {
    Initiation,
    Connecting,
    Progress,
    Accepted,
    Confirmed,
    Hold,
    Unhold,
    Muted,
    Unmuted,
    Refer,
    Stream,
    Ended,
    Failed
};

enum class SipOriginator { Local, Remote, System };

struct SipCallCause
{
    int statusCode = 0; // 0 when no SIP response caused it
    SipOriginator originator = SipOriginator::System;
    QString reasonPhrase;
};

struct SipCallState
{
    SipCallStateKind kind = SipCallStateKind::Initiation;
    std::optional<SipCallCause> cause;
    int responseCode = 0; // the provisional response's code, for Progress
};

// Who is at the other end of a call, as its From (incoming) or To (outgoing) header names it.
struct SipIdentity
{
    QString uri;
    QString user;        // the URI's user part, "" when missing
    QString displayName; // "" when missing
};

// An incoming MESSAGE request (answered 200 by the user agent).
struct SipIncomingMessage
{
    SipIdentity from;
    QString contentType;
    QByteArray body;
    [[nodiscard]] QString toString() const { return QString::fromUtf8(body); }
};

// The Replaces part of an attended transfer (RFC 3891), as the transferor sees the replaced dialog.
struct SipReplaces
{
    QString callId;
    QString fromTag; // this side's tag in the replaced dialog
    QString toTag;   // the other side's tag in the replaced dialog
};

// The outcome of a REFER that this side sent.
struct SipReferOutcome
{
    enum class Result { Succeeded, Failed, TimedOut };
    Result result = Result::Failed;
    int statusCode = 0; // the sipfrag's (or the REFER's) status code, 0 on time-out
};

// Options of one call (outgoing, or the answer to an incoming one). Media are always audio only,
// unified plan, DTLS-SRTP.
struct SipCallOptions
{
    bool audio = true;
    bool video = false; // never offered; kept so callers can state it
    // Extra header lines of the INVITE, "Name: value"; refused when malformed (see call()).
    QStringList extraHeaders;
    // "stun:host:port" entries, in order.
    QStringList iceServers;
    int iceGatheringTimeoutMs = 500;
    // RFC 4028 session interval we ask for, seconds; 0 turns session timers off for this call.
    int sessionTimersExpires = 120;
};

struct SipUserAgentSettings
{
    QUrl webSocketUrl;         // wss://host:port
    QString uri;               // sip:user@host:port, our address of record
    QString authorizationUser; // digest user name
    QString displayName;
    QString password; // never logged
    bool registerOnStart = true;
    int registerExpires = 600; // seconds
    // URI parameters added to the Contact of REGISTER only ("transport" -> "ws", "port" -> "5071").
    QList<std::pair<QString, QString>> extraContactUriParams;
    QString contactUri;      // sip:user@host:port;transport=ws; also gives the Via host
    QString registrarServer; // default: the URI without its user part
    QString userAgent;       // the User-Agent header
    QStringList iceServers;  // default of calls answered without options
    int iceGatheringTimeoutMs = 500;
    int sessionTimersExpires = 120; // the session interval of answered calls that ask for none
    int minSessionExpires = 90;     // our Min-SE: shorter session intervals are refused with 422
    // Extra CA certificates the WSS connection trusts (a deployment's or a test's own CA);
    // verification itself is never turned off.
    QList<QSslCertificate> caCertificates;
    // Transport reconnection after a loss: the first wait and the longest one.
    int reconnectMinMs = 2000;
    int reconnectMaxMs = 30000;
    // How long one connection attempt (TCP, TLS and WebSocket handshakes) may take before it is
    // given up and retried.
    int connectTimeoutMs = 10000;
    // How long a request waits for its final response (RFC 3261 timers B and F).
    int transactionTimeoutMs = 32000;
    // How long a REFER waits for its final NOTIFY.
    int referTimeoutMs = 32000;
    // As the transferee: carry out an incoming REFER instead of declining it with 603.
    bool acceptIncomingRefer = false;
};

QString toString(SipTransportState state);
QString toString(SipRegistrationState state);
QString toString(SipCallStateKind kind);
QString toString(SipOriginator originator);
QString toString(const SipCallState &state);
