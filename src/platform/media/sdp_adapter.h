#pragma once

#include "media_session.h"

#include <QList>
#include <QString>
#include <QStringList>

// The SDP layer between the SIP side and webrtcbin. webrtcbin 1.22 writes trickle-style SDP
// (0.0.0.0 and port 9, "ice-options:trickle", no end-of-candidates), rejects SDP without "a=mid"
// and cannot change a transceiver's direction after the first negotiation, so: what goes to the
// peer is rewritten into a complete non-trickle description, what comes from the peer is made
// acceptable to webrtcbin (always sendrecv; hold lives in the SDP and in local gating), and
// re-offers and re-answers of a running call are re-issued from the stored description.
class SdpAdapter
{
public:
    using Direction = MediaSession::Direction;

    struct Codec
    {
        int payloadType = -1;
        QString name;
        int clockRate = 0;
        [[nodiscard]] bool isValid() const { return payloadType >= 0; }
    };

    // What one description says about the call's audio stream.
    struct AudioFacts
    {
        int mediaIndex = -1;
        Direction direction = Direction::SendRecv;
        QString iceUfrag;
        QString icePwd;
        QString fingerprint; // "<hash function> <hex pairs>"
        QString setup;       // "actpass", "active", "passive", or "" when absent
        QString mid;         // "" when the description has none
        Codec opus;
        Codec telephoneEvent; // the one whose clock rate matches Opus when there are several
        int candidates = 0;
        bool iceLite = false;
    };

    // A media block of the peer's offer that this side does not take (video, a second audio...).
    struct RejectedMedia
    {
        int position = 0;
        QStringList block; // its answer: the m= line with port 0, and its mid
    };

    struct PeerForWebrtcbin
    {
        QString sdp;
        QList<RejectedMedia> rejected;
        bool peerHasMid = true;
    };

    struct ToPeerOptions
    {
        Direction direction = Direction::SendRecv;
        bool isAnswer = false;
        bool keepMid = true;
        QList<RejectedMedia> rejected;
    };

    // Reads the first active audio stream. Throws MediaError when the text is not SDP, has no
    // active audio stream or the stream is not DTLS-SRTP.
    static AudioFacts read(const QString &sdp);

    // A peer's description as webrtcbin accepts it: only the audio stream (others are kept for a
    // rejecting answer), midWhenMissing when the peer gave no mid, sendrecv, and session-level
    // ICE and DTLS attributes copied onto the stream. Throws MediaError as read() does.
    static PeerForWebrtcbin toWebrtcbin(const QString &peerSdp, const QString &midWhenMissing);

    // Our complete description from webrtcbin as it goes to the peer: no trickle option, the
    // default candidate in c= and m=, end-of-candidates, lower-case encoding names, the asked-for
    // direction. Throws MediaError when no candidate was gathered.
    static QString toPeer(const QString &localSdp, const ToPeerOptions &options);

    // webrtcbin's own description with RFC 4733 key tones added to the audio stream.
    static QString withTelephoneEvent(const QString &sdp, int payloadType, int clockRate);

    // The stored description of the running call re-issued with another direction (and, when
    // setup is not empty, that DTLS role), its o= version raised by one.
    static QString revise(const QString &sdp, Direction direction, const QString &setup);

    // The direction an answer gives to an offer of `offered`, never more than `wanted`.
    static Direction answerDirection(Direction offered, Direction wanted);
    static bool sends(Direction direction);
    static bool receives(Direction direction);
    static QString directionName(Direction direction);
};
