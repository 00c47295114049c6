/*
 * Upper-cases and checks key tones, then passes them to the media session with bounded timings.
 */
#include "sip_peer_connection.h"

#include "media/media_session.h"

bool SipDtmfSender::insertDtmf(const QString &tones, int durationMs, int interToneGapMs)
{
    if (!m_media || tones.isEmpty())
        return false;
    const QString upper = tones.toUpper();
    for (QChar c : upper) {
        if (!QStringView(u"0123456789*#ABCD").contains(c))
            return false;
    }
    // A duration of 10 becomes 40 and one of 9000 becomes 6000; a gap of 5 becomes 30.
    m_media->sendDtmf(upper, qBound(40, durationMs, 6000), qMax(30, interToneGapMs));
    return true;
}
