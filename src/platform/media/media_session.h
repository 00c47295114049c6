#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QStringList>
#include <memory>

// The media side of one call, as the SIP user agent drives it: it produces and takes SDP, and it
// gates, mutes and sends key tones locally. The SIP user agent knows nothing of how the media flow.
// Offers and answers are complete (non-trickle): every candidate is inside the SDP.
class MediaSession : public QObject
{
    Q_OBJECT
public:
    // The direction this side asks for in its SDP.
    enum class Direction { SendRecv, SendOnly, RecvOnly, Inactive };

    using QObject::QObject;
    ~MediaSession() override = default;

    // A local offer (first offer, or a re-offer of the running session: hold, unhold, refresh).
    // Throws MediaError when media cannot be set up (no microphone, no codec in common...).
    virtual QCoro::Task<QString> createOffer(Direction direction) = 0;
    // Takes the remote answer to our last offer. Throws MediaError when it is unusable.
    virtual QCoro::Task<> setRemoteAnswer(QString sdp) = 0;
    // Takes a remote offer (first or re-offer) and returns our answer, asking for direction at
    // most.
    virtual QCoro::Task<QString> createAnswer(QString remoteOffer, Direction direction) = 0;

    // Stops sending microphone audio (no packets leave) or resumes it.
    virtual void setMuted(bool muted) = 0;
    // Sends key tones ("0"-"9", "*", "#", "A"-"D") as telephone events on the call's stream.
    virtual void sendDtmf(const QString &tones, int durationMs, int interToneGapMs) = 0;
    // Ends the media and releases the devices. Idempotent.
    virtual void close() = 0;

Q_SIGNALS:
    // The media failed after set-up (transport lost, device gone).
    void failed(const QString &reason);
    // A key tone arrived from the remote party.
    void dtmfReceived(const QString &tone);
};

struct MediaSessionOptions
{
    QStringList iceServers;      // "stun:host:port" / "turn:..." entries
    int iceGatheringCapMs = 500; // the offer/answer waits at most this long for candidates
};

// Makes the media session of each new call.
class MediaSessionFactory
{
public:
    virtual ~MediaSessionFactory() = default;
    virtual std::unique_ptr<MediaSession> create(const MediaSessionOptions &options) = 0;
    // Calls are to be expected from now on (a SIP line starts): ready what they use ahead, off
    // the caller's thread, so the first call sets up as fast as later ones. Cheap to call again.
    virtual void prepareForCalls() {}
    // A call is near (an INVITE rings, a number is being dialled): ready the rest of what a call
    // uses, which is worth its memory only now. Cheap to call again.
    virtual void callIsNear() {}
};

class MediaError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};
