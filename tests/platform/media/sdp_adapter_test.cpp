// The SDP layer between the SIP side and webrtcbin, and the DTLS fingerprint check.
#include "media/dtls_fingerprint.h"
#include "media/sdp_adapter.h"
#include "media/sdp_document.h"
#include "printers.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

using Direction = MediaSession::Direction;

namespace {

// What webrtcbin writes once gathering is done (trickle style, several candidates).
const QString kWebrtcbinOffer = QStringLiteral(
    "v=0\r\n"
    "o=- 7146857926109581187 0 IN IP4 0.0.0.0\r\n"
    "s=-\r\n"
    "t=0 0\r\n"
    "a=ice-options:trickle\r\n"
    "a=group:BUNDLE audio0\r\n"
    "m=audio 9 UDP/TLS/RTP/SAVPF 111 101\r\n"
    "c=IN IP4 0.0.0.0\r\n"
    "a=setup:actpass\r\n"
    "a=ice-ufrag:PkgyinpVVc69iSy36lewh5fnyEI8crAF\r\n"
    "a=ice-pwd:ZVkFLFuhOL/+OdpGaL/+k/NmHIYMKPcn\r\n"
    "a=rtcp-mux\r\n"
    "a=sendrecv\r\n"
    "a=rtpmap:111 OPUS/48000/2\r\n"
    "a=fmtp:111 sprop-stereo=0;sprop-maxcapturerate=48000\r\n"
    "a=mid:audio0\r\n"
    "a=fingerprint:sha-256 D2:71:F7:E3:41:6E:8E:04:5D:FF:35:A8:ED:07:1E:ED:DF:17:FC:A8:13:F8:B8:4A:14:8C:57:28:8F:87:37:D7\r\n"
    "a=rtpmap:101 TELEPHONE-EVENT/48000\r\n"
    "a=fmtp:101 0-16\r\n"
    "a=candidate:1 1 UDP 2015364095 127.0.0.1 35468 typ host\r\n"
    "a=candidate:2 1 UDP 2015363583 10.1.2.3 40000 typ host\r\n"
    "a=candidate:3 1 TCP 1010827775 127.0.0.1 9 typ host tcptype active\r\n");

// Matches exact text, including case, and takes the line ending along so that no blank line stays
// behind. A line that is not there leaves the SDP unchanged.
QString withoutLine(QString sdp, const QString &line)
{
    return sdp.remove(line + u"\r\n");
}

} // namespace

TEST(SdpAdapter, MakesWebrtcbinsDescriptionACompleteNonTrickleOne)
{
    SdpAdapter::ToPeerOptions options;
    options.direction = Direction::SendOnly;
    const QString out = SdpAdapter::toPeer(kWebrtcbinOffer, options);
    const SdpDocument doc = SdpDocument::parse(out);

    EXPECT_FALSE(out.contains(u"trickle"));
    EXPECT_EQ(doc.line(0, u"c="_qs), u"IN IP4 127.0.0.1"_qs) << "the highest-priority UDP candidate";
    EXPECT_EQ(doc.mediaLine(0).value(1), u"35468"_qs);
    EXPECT_TRUE(doc.attribute(0, u"end-of-candidates"_qs).has_value());
    EXPECT_EQ(doc.attributes(0, u"candidate"_qs).size(), 3) << "every candidate is kept";
    // The input spells the codec names in capitals; the peer is expected to get them in lower
    // case.
    EXPECT_TRUE(out.contains(u"a=rtpmap:111 opus/48000/2"));
    EXPECT_TRUE(out.contains(u"a=rtpmap:101 telephone-event/48000"));
    EXPECT_TRUE(out.contains(u"a=sendonly"));
    EXPECT_FALSE(out.contains(u"a=sendrecv"));
    EXPECT_EQ(doc.line(-1, u"o="_qs), u"- 7146857926109581187 0 IN IP4 0.0.0.0"_qs) << "an offer keeps its o=";
}

TEST(SdpAdapter, PrefersARelayCandidateAndWritesIpv6Addresses)
{
    QString sdp = kWebrtcbinOffer;
    // The relay has priority 100, far below the host candidates, so it can be chosen here by its
    // type and not by its number. Its IPv6 address must also turn IP4 into IP6 in the connection
    // line.
    sdp += u"a=candidate:4 1 UDP 100 2001:db8::1 3478 typ relay raddr 0.0.0.0 rport 0\r\n"_qs;
    const SdpDocument doc = SdpDocument::parse(SdpAdapter::toPeer(sdp, {}));
    EXPECT_EQ(doc.line(0, u"c="_qs), u"IN IP6 2001:db8::1"_qs);
    EXPECT_EQ(doc.mediaLine(0).value(1), u"3478"_qs);
}

TEST(SdpAdapter, RefusesToSendADescriptionWithoutCandidates)
{
    QString sdp = kWebrtcbinOffer;
    // The pattern stops at the carriage return, so each candidate line goes whole and the rest
    // stays valid SDP. What is left offers no address or port to put into the description.
    sdp.remove(QRegularExpression(u"a=candidate:[^\r]*\r\n"_qs));
    EXPECT_THROW(SdpAdapter::toPeer(sdp, {}), MediaError);
}

TEST(SdpAdapter, AnswersWithItsOwnSessionIdAndRejectedStreams)
{
    SdpAdapter::ToPeerOptions options;
    options.isAnswer = true;
    // The BUNDLE group refers to streams by their mid, so dropping the mid has to drop the group
    // line as well.
    options.keepMid = false;
    // The key 1 is the stream's position in the offer: audio stays at 0 and the refused video
    // follows it. An answer needs one media line for each offered one, in the same order, and port
    // 0 marks a refusal.
    options.rejected = {{1, {u"m=video 0 UDP/TLS/RTP/SAVPF 96"_qs}}};
    const QString out = SdpAdapter::toPeer(kWebrtcbinOffer, options);
    const SdpDocument doc = SdpDocument::parse(out);
    ASSERT_EQ(doc.mediaCount(), 2);
    EXPECT_EQ(doc.mediaLine(1), (QStringList{u"video"_qs, u"0"_qs, u"UDP/TLS/RTP/SAVPF"_qs, u"96"_qs}));
    EXPECT_FALSE(out.contains(u"a=mid")) << "a peer that gave no mid gets none back";
    EXPECT_FALSE(out.contains(u"a=group"));
    EXPECT_FALSE(doc.line(-1, u"o="_qs)->contains(u"7146857926109581187"));
}

TEST(SdpAdapter, MakesAPeersOfferAcceptableToWebrtcbin)
{
    // A gateway's offer: session-level ICE and DTLS lines, no mid, held, with video.
    const QString peer = QStringLiteral(
        "v=0\r\no=gw 1 2 IN IP4 192.0.2.9\r\ns=-\r\nt=0 0\r\n"
        "a=ice-ufrag:gwufrag\r\na=ice-pwd:gwpassword0123456789012\r\n"
        "a=fingerprint:sha-1 F4:82:3E:A5:73:D4:87:DD:C3:54:46:E1:1F:78:CE:46:C4:08:26:10\r\n"
        "a=setup:actpass\r\na=sendonly\r\n"
        "m=video 4000 UDP/TLS/RTP/SAVPF 96\r\na=rtpmap:96 VP8/90000\r\na=mid:v\r\n"
        "m=audio 5000 UDP/TLS/RTP/SAVPF 109 0 126 101\r\nc=IN IP4 192.0.2.9\r\n"
        "a=rtpmap:109 opus/48000/2\r\na=rtpmap:126 telephone-event/8000\r\n"
        "a=rtpmap:101 telephone-event/48000\r\na=rtcp-mux\r\n"
        "a=candidate:1 1 udp 2130706431 192.0.2.9 5000 typ host\r\n");
    const auto facts = SdpAdapter::read(peer);
    // The audio is the second media section, so its index is 1 although it is the only usable
    // stream.
    EXPECT_EQ(facts.mediaIndex, 1);
    EXPECT_EQ(facts.direction, Direction::SendOnly) << "session-level direction";
    EXPECT_EQ(facts.iceUfrag, u"gwufrag"_qs);
    EXPECT_TRUE(facts.fingerprint.startsWith(u"sha-1 F4:82"));
    EXPECT_EQ(facts.opus.payloadType, 109);
    // Payload type 126 comes first in the media line but runs at 8000 Hz; 101 runs at 48000 Hz
    // like Opus and is picked for that.
    EXPECT_EQ(facts.telephoneEvent.payloadType, 101) << "the key-tone clock that matches Opus";
    EXPECT_TRUE(facts.mid.isEmpty());
    EXPECT_EQ(facts.candidates, 1);

    // The second argument is the mid to give the audio stream when the peer named none, as checked
    // below.
    const auto out = SdpAdapter::toWebrtcbin(peer, u"7"_qs);
    EXPECT_FALSE(out.peerHasMid);
    ASSERT_EQ(out.rejected.size(), 1);
    EXPECT_EQ(out.rejected[0].position, 0);
    // The refused block keeps the media line, with port 4000 turned into 0, and the mid; the codec
    // line is dropped. Together with the position this is the form that ToPeerOptions::rejected
    // takes for the answer.
    EXPECT_EQ(out.rejected[0].block, (QStringList{u"m=video 0 UDP/TLS/RTP/SAVPF 96"_qs, u"a=mid:v"_qs}));
    const SdpDocument doc = SdpDocument::parse(out.sdp);
    ASSERT_EQ(doc.mediaCount(), 1);
    EXPECT_EQ(doc.attribute(0, u"mid"_qs), u"7"_qs);
    EXPECT_EQ(doc.attribute(0, u"ice-ufrag"_qs), u"gwufrag"_qs) << "copied onto the stream";
    EXPECT_TRUE(doc.attribute(0, u"fingerprint"_qs).has_value());
    // The peer's hold is therefore visible in the facts from read() and not in the SDP handed to
    // webrtcbin.
    EXPECT_TRUE(doc.attribute(0, u"sendrecv"_qs).has_value()) << "webrtcbin always sees sendrecv";
    EXPECT_FALSE(doc.attribute(-1, u"sendonly"_qs).has_value());
}

TEST(SdpAdapter, RefusesDescriptionsWithoutUsableAudio)
{
    EXPECT_THROW(SdpAdapter::read(u"hello"_qs), MediaError);
    EXPECT_THROW(SdpAdapter::read(u"v=0\r\nbad line\r\n"_qs), MediaError);
    QString rejected = kWebrtcbinOffer;
    // Port 0 means the stream is switched off, so there is audio in the text but none to use.
    rejected.replace(u"m=audio 9 "_qs, u"m=audio 0 "_qs);
    EXPECT_THROW(SdpAdapter::read(rejected), MediaError);
    QString plain = kWebrtcbinOffer;
    // The fingerprint and ICE lines stay in place, so the profile without DTLS is the sole reason
    // for the refusal.
    plain.replace(u"UDP/TLS/RTP/SAVPF"_qs, u"RTP/AVP"_qs);
    EXPECT_THROW(SdpAdapter::read(plain), MediaError);
}

TEST(SdpAdapter, ReissuesTheRunningCallsDescription)
{
    const QString first = SdpAdapter::toPeer(kWebrtcbinOffer, {});
    const QString held = SdpAdapter::revise(first, Direction::Inactive, u"passive"_qs);
    const SdpDocument doc = SdpDocument::parse(held);
    // The session id stays and the version after it goes from 0 to 1, which tells the peer that
    // this is a change to the same session.
    EXPECT_EQ(doc.line(-1, u"o="_qs), u"- 7146857926109581187 1 IN IP4 0.0.0.0"_qs);
    EXPECT_EQ(doc.attributes(0, u"setup"_qs), QStringList{u"passive"_qs});
    EXPECT_TRUE(held.contains(u"a=inactive"));
    EXPECT_FALSE(held.contains(u"a=sendrecv"));
    EXPECT_EQ(doc.attributes(0, u"candidate"_qs).size(), 3);
    // This revises the held description and not the first one, so the version goes on to 2. The
    // empty setup argument keeps the role already written, here passive.
    const QString resumed = SdpAdapter::revise(held, Direction::SendRecv, {});
    EXPECT_TRUE(resumed.contains(u" 2 IN IP4 "));
    EXPECT_TRUE(resumed.contains(u"a=setup:passive"));
}

TEST(SdpAdapter, AddsKeyTonesOnce)
{
    // Key tones must vanish from three places: the rtpmap line, the fmtp line and the payload list
    // of the media line. The line ending in the pattern ties the last replacement to the end of
    // that list.
    const QString plain = withoutLine(withoutLine(kWebrtcbinOffer, u"a=rtpmap:101 TELEPHONE-EVENT/48000"_qs),
                                      u"a=fmtp:101 0-16"_qs)
                              .replace(u" 111 101\r\n"_qs, u" 111\r\n"_qs);
    const QString once = SdpAdapter::withTelephoneEvent(plain, 126, 8000);
    // mid(3) skips the kind, port and profile, leaving the payload types.
    EXPECT_EQ(SdpDocument::parse(once).mediaLine(0).mid(3), (QStringList{u"111"_qs, u"126"_qs}));
    EXPECT_TRUE(once.contains(u"a=rtpmap:126 telephone-event/8000"));
    // A second call must return the text unchanged, without listing 126 twice.
    EXPECT_EQ(SdpAdapter::withTelephoneEvent(once, 126, 8000), once);
}

// The offered direction is seen from the peer's side, the wanted and answered ones from ours, so
// an offered SendOnly means that we may receive.
struct DirectionCase
{
    Direction offered;
    Direction wanted;
    Direction answer;
};
class SdpAnswerDirection : public ::testing::TestWithParam<DirectionCase>
{};
TEST_P(SdpAnswerDirection, NeverGivesMoreThanOfferedOrWanted)
{
    const auto c = GetParam();
    EXPECT_EQ(SdpAdapter::answerDirection(c.offered, c.wanted), c.answer);
}
// Each answer is the offer turned round and then cut down to what is wanted. Offered SendOnly
// turns into receiving; if SendOnly is wanted, the two share nothing and the answer is Inactive.
INSTANTIATE_TEST_SUITE_P(
    Rows, SdpAnswerDirection,
    ::testing::Values(DirectionCase{Direction::SendRecv, Direction::SendRecv, Direction::SendRecv},
                      DirectionCase{Direction::SendOnly, Direction::SendRecv, Direction::RecvOnly},
                      DirectionCase{Direction::RecvOnly, Direction::SendRecv, Direction::SendOnly},
                      DirectionCase{Direction::Inactive, Direction::SendRecv, Direction::Inactive},
                      DirectionCase{Direction::SendRecv, Direction::SendOnly, Direction::SendOnly},
                      DirectionCase{Direction::SendOnly, Direction::SendOnly, Direction::Inactive},
                      DirectionCase{Direction::SendRecv, Direction::Inactive, Direction::Inactive}));

namespace {
const QString kPem = QStringLiteral(
    "-----BEGIN CERTIFICATE-----\n"
    "MIIBdDCCARmgAwIBAgIUdkPMjcWf3Y8ENC+CNaOv9bpu8I8wCgYIKoZIzj0EAwIw\n"
    "DzENMAsGA1UEAwwEdGVzdDAeFw0yNjEyMTcwNjE2MDFaFw0zNjEyMTQwNjE2MDFa\n"
    "MA8xDTALBgNVBAMMBHRlc3QwWTATBgcqhkjOPQIBBggqhkjOPQMBBwNCAAQ3w2zO\n"
    "7Fs4dWxqUms0VwxRf/FVnXClZ3Vf1NSnTfIHGJ5CaxT2vwgzyYa87d6O2mIau44q\n"
    "ydIX/ZE/fuPKR/Y8o1MwUTAdBgNVHQ4EFgQUcZ7YoSGiLa9qmfm2QuaYrfF15egw\n"
    "HwYDVR0jBBgwFoAUcZ7YoSGiLa9qmfm2QuaYrfF15egwDwYDVR0TAQH/BAUwAwEB\n"
    "/zAKBggqhkjOPQQDAgNJADBGAiEA8eiz+1kcxs/KvqooYQn8M9QwmrCO2IPYwA35\n"
    "Cby7MxwCIQClxT2CDdC6D0+0jGixIqxk6V4wVHzd9V96IkEhjPZHxA==\n"
    "-----END CERTIFICATE-----\n");
// Belongs to kPem, as does the SHA-1 value in the test below; a new certificate needs both
// replaced.
const QString kSha256 = QStringLiteral(
    "sha-256 71:0C:AB:67:D0:D3:6E:4A:12:5D:62:D1:51:C5:68:28:6B:78:3B:E3:DE:16:0F:3E:CE:80:56:38:23:70:43:AE");
} // namespace

TEST(DtlsFingerprint, MatchesOnlyTheCertificateItNames)
{
    const auto sha256 = DtlsFingerprint::parse(kSha256);
    ASSERT_TRUE(sha256);
    EXPECT_TRUE(sha256->matchesPem(kPem));
    const auto sha1 = DtlsFingerprint::parse(
        u"SHA-1 f4:82:3e:a5:73:d4:87:dd:c3:54:46:e1:1f:78:ce:46:c4:08:26:10"_qs);
    ASSERT_TRUE(sha1);
    EXPECT_TRUE(sha1->matchesPem(kPem)) << "hash names and hex digits in either case";

    QString other = kSha256;
    // The pair AE occurs once, at the very end, so the changed text still parses and differs from
    // the certificate's hash in a single byte.
    other.replace(u":AE"_qs, u":AF"_qs);
    EXPECT_FALSE(DtlsFingerprint::parse(other)->matchesPem(kPem));
    // An empty or undecodable certificate has to give a plain mismatch, not an exception.
    EXPECT_FALSE(sha256->matchesPem(QString()));
    EXPECT_FALSE(sha256->matchesPem(u"-----BEGIN CERTIFICATE-----\nnot base64\n"_qs));
}

TEST(DtlsFingerprint, RefusesMalformedAttributes)
{
    // In order: nothing at all, a hash name without digest, an md5 entry, three bytes where
    // SHA-256 needs 32, a digit that is not hexadecimal, and a digest without colons.
    for (const QString &bad : {u""_qs, u"sha-256"_qs, u"md5 00:11"_qs, u"sha-256 00:11:22"_qs,
                               u"sha-1 F4:82:3E:A5:73:D4:87:DD:C3:54:46:E1:1F:78:CE:46:C4:08:26:1G"_qs,
                               u"sha-1 F4823EA573D487DDC35446E11F78CE46C4082610"_qs}) {
        EXPECT_FALSE(DtlsFingerprint::parse(bad).has_value()) << bad.toStdString();
    }
}
