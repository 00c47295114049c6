#pragma once

#include <QList>
#include <QPointer>
#include <QString>

class MediaSession;

// Sends key tones on a call's audio stream as RFC 4733 telephone events.
class SipDtmfSender
{
public:
    explicit SipDtmfSender(MediaSession *media)
        : m_media(media)
    {}
    // tones: "0"-"9", "*", "#", "A"-"D" (lower case accepted). False, and nothing sent, when the
    // text holds anything else or the media are gone.
    bool insertDtmf(const QString &tones, int durationMs = 100, int interToneGapMs = 70);

private:
    QPointer<MediaSession> m_media;
};

// One sending track of a call.
struct SipRtpSender
{
    QString trackKind; // "audio"
    SipDtmfSender *dtmfSender = nullptr;
};

// The media side of a call as key tones reach it: its senders, in order.
class SipPeerConnection
{
public:
    explicit SipPeerConnection(MediaSession *media)
        : m_dtmf(media)
    {}
    [[nodiscard]] QList<SipRtpSender> senders()
    {
        return {SipRtpSender{QStringLiteral("audio"), &m_dtmf}};
    }

private:
    SipDtmfSender m_dtmf;
};
