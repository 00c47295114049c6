/*
 * Stands in for real media in signalling tests: a session returns fixed SDP text and keeps lists
 * of what was asked of it, which tests read directly. Creating an offer, creating an answer and
 * taking a remote answer first go through pause(), so a test can hold a call at that point with
 * delay. The factory hands each session to its caller and keeps only weak pointers, through which
 * tests find the sessions again.
 */
#pragma once

#include "media/media_session.h"

#include <QCoro/QCoroTimer>
#include <QPointer>
#include <QStringList>
#include <chrono>
#include <memory>
#include <vector>

// A media session that makes valid static SDP (audio only, DTLS-SRTP profile, one host candidate)
// and records what the user agent asked of it, for signalling tests without real media.
class FakeMediaSession final : public MediaSession
{
public:
    explicit FakeMediaSession(int id)
        : m_id(id)
    {}

    QCoro::Task<QString> createOffer(Direction direction) override
    {
        co_await pause();
        // One failure per request: the flag is cleared before the throw, so the next offer
        // succeeds. A failed offer is not recorded in offers.
        if (failNext) {
            failNext = false;
            throw MediaError("no microphone");
        }
        offers << direction;
        co_return sdp(direction);
    }
    QCoro::Task<> setRemoteAnswer(QString sdpText) override
    {
        co_await pause();
        // The check is only that the text begins like SDP; a refused text is not recorded.
        if (!sdpText.startsWith(u"v=0"))
            throw MediaError("not an SDP answer");
        remoteAnswers << sdpText;
    }
    QCoro::Task<QString> createAnswer(QString remoteOffer, Direction direction) override
    {
        co_await pause();
        if (!remoteOffer.startsWith(u"v=0"))
            throw MediaError("not an SDP offer");
        // The whole offer is kept before the direction is narrowed. Asked for SendRecv against a
        // sendonly offer, the answer becomes recvonly; asked for SendOnly, it becomes inactive, as
        // neither side would then receive.
        remoteOffers << remoteOffer;
        // Never more than the offer allows.
        if (remoteOffer.contains(u"a=sendonly"))
            direction = direction == Direction::SendRecv || direction == Direction::RecvOnly
                            ? Direction::RecvOnly
                            : Direction::Inactive;
        else if (remoteOffer.contains(u"a=inactive"))
            direction = Direction::Inactive;
        answers << direction;
        co_return sdp(direction);
    }
    void setMuted(bool muted) override { mutedChanges << muted; }
    void sendDtmf(const QString &tones, int, int) override { dtmf << tones; }
    void close() override { closed = true; }

    static QString directionText(Direction d)
    {
        switch (d) {
        case Direction::SendRecv: return QStringLiteral("sendrecv");
        case Direction::SendOnly: return QStringLiteral("sendonly");
        case Direction::RecvOnly: return QStringLiteral("recvonly");
        case Direction::Inactive: return QStringLiteral("inactive");
        }
        return {};
    }

    QString sdp(Direction direction) const
    {
        // Each description raises the version in its o= line while the session id stays, as SDP
        // wants when a session is offered again. The counter is mutable because this method is
        // const.
        ++m_version;
        return QStringLiteral(
                   "v=0\r\no=- %1 %2 IN IP4 127.0.0.1\r\ns=-\r\nt=0 0\r\na=group:BUNDLE 0\r\n"
                   "m=audio 40000 UDP/TLS/RTP/SAVPF 111 101\r\nc=IN IP4 127.0.0.1\r\n"
                   "a=mid:0\r\na=rtcp-mux\r\na=setup:actpass\r\na=ice-ufrag:u%1\r\na=ice-pwd:p%"
                   "1pppppppppppppppppppp\r\n"
                   "a=fingerprint:sha-256 "
                   "00:11:22:33:44:55:66:77:88:99:AA:BB:CC:DD:EE:FF:00:11:22:33:44:55:66:77:88:99:"
                   "AA:BB:CC:DD:EE:FF\r\n"
                   "a=rtpmap:111 opus/48000/2\r\na=rtpmap:101 telephone-event/48000\r\na=fmtp:101 "
                   "0-16\r\n"
                   "a=%3\r\na=candidate:1 1 UDP 2015363327 127.0.0.1 40000 typ "
                   "host\r\na=end-of-candidates\r\n")
            .arg(m_id)
            .arg(m_version)
            .arg(directionText(direction));
    }

    std::chrono::milliseconds delay{0};
    bool failNext = false;
    QList<Direction> offers;
    QList<Direction> answers;
    QStringList remoteOffers;
    QStringList remoteAnswers;
    QList<bool> mutedChanges;
    QStringList dtmf;
    bool closed = false;

private:
    QCoro::Task<> pause()
    {
        // With no delay there is no sleep, so the caller goes straight on without waiting for the
        // event loop.
        if (delay.count() > 0)
            co_await QCoro::sleepFor(delay);
    }
    int m_id;
    mutable int m_version = 0;
};

class FakeMediaSessionFactory final : public MediaSessionFactory
{
public:
    std::unique_ptr<MediaSession> create(const MediaSessionOptions &options) override
    {
        lastOptions = options;
        // Ids count from 1 in order of creation, which gives each session of a factory its own ICE
        // credentials in the SDP.
        auto session = std::make_unique<FakeMediaSession>(int(sessions.size()) + 1);
        // The delay is copied now, so a test must set it on the factory before the call creates
        // its session.
        session->delay = delay;
        sessions.push_back(session.get());
        return session;
    }
    void callIsNear() override { ++callsNear; }
    // Null both when no session was made and when the newest one has been destroyed, since
    // QPointer clears itself.
    FakeMediaSession *last() const { return sessions.empty() ? nullptr : sessions.back().data(); }

    int callsNear = 0;
    std::chrono::milliseconds delay{0};
    MediaSessionOptions lastOptions;
    std::vector<QPointer<FakeMediaSession>> sessions;
};
