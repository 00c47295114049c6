// Two calls' media in one process, through a private PulseAudio server: each side captures a tone
// from its own microphone (a source fed by a test sink) and plays the other's into its own
// speaker (a null sink whose monitor the test records). ICE stays on loopback.
#include "await_task.h"
#include "log_capture.h"
#include "media/media_engine.h"
#include "media/sdp_document.h"
#include "media/webrtc_media_session.h"
#include "printers.h"
#include "pulse_server.h"
#include "tone_player.h"
#include "tone_probe.h"

#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include <memory>

using Direction = MediaSession::Direction;

namespace {

constexpr double kToneA = 440;
constexpr double kToneB = 880;
constexpr int kWaitMs = 8000;

bool near(double value, double expected, double tolerance)
{
    return std::abs(value - expected) <= tolerance;
}

class MediaCall : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(pulse.start({
            QStringLiteral("module-null-sink sink_name=toneA"),
            QStringLiteral("module-null-sink sink_name=toneB"),
            QStringLiteral("module-null-sink sink_name=spkA"),
            QStringLiteral("module-null-sink sink_name=spkB"),
            QStringLiteral("module-null-sink sink_name=spkC"),
            QStringLiteral("module-null-sink sink_name=toneC"),
            QStringLiteral("module-remap-source master=toneC.monitor source_name=micC"),
            QStringLiteral("module-remap-source master=toneA.monitor source_name=micA"),
            QStringLiteral("module-remap-source master=toneB.monitor source_name=micB"),
            // Microphones of other rates and sample formats (MediaMicFormat).
            QStringLiteral("module-null-sink sink_name=toneF32 format=float32le rate=44100 "
                           "channels=1"),
            QStringLiteral("module-remap-source master=toneF32.monitor source_name=micF32"),
            QStringLiteral("module-null-sink sink_name=toneS16 format=s16le rate=44100 "
                           "channels=2"),
            QStringLiteral("module-remap-source master=toneS16.monitor source_name=micS16"),
            QStringLiteral("module-null-sink sink_name=toneS32 format=s32le rate=96000 "
                           "channels=2"),
            QStringLiteral("module-remap-source master=toneS32.monitor source_name=micS32"),
            // Speakers of other rates and sample formats (MediaMicFormat).
            QStringLiteral("module-null-sink sink_name=spkF32 format=float32le rate=44100 "
                           "channels=2"),
            QStringLiteral("module-null-sink sink_name=spkS32 format=s32le rate=96000 "
                           "channels=1"),
        })) << pulse.error().toStdString();
        MediaEngineOptions options;
        options.iceLocalAddresses = {QStringLiteral("127.0.0.1")};
        engineA = std::make_unique<MediaEngine>(options);
        engineB = std::make_unique<MediaEngine>(options);
        engineA->warmUp();
        choose(*engineA, QStringLiteral("micA"), QStringLiteral("spkA"));
        choose(*engineB, QStringLiteral("micB"), QStringLiteral("spkB"));
        toneA = std::make_unique<TonePlayer>(QStringLiteral("toneA"), kToneA);
        toneB = std::make_unique<TonePlayer>(QStringLiteral("toneB"), kToneB);
        ASSERT_TRUE(toneA->start());
        ASSERT_TRUE(toneB->start());
        earA = std::make_unique<ToneProbe>(QStringLiteral("spkA.monitor"));
        earB = std::make_unique<ToneProbe>(QStringLiteral("spkB.monitor"));
        ASSERT_TRUE(earA->start());
        ASSERT_TRUE(earB->start());
        a = engineA->createSession(sessionOptions);
        b = engineB->createSession(sessionOptions);
    }

    void TearDown() override
    {
        a.reset();
        b.reset();
        earA.reset();
        earB.reset();
        toneA.reset();
        toneB.reset();
        engineA.reset();
        engineB.reset();
    }

    static void choose(MediaEngine &engine, const QString &input, const QString &output)
    {
        awaitTask(engine.enumerateDevices());
        awaitTask(engine.selectAudioInput({{QStringLiteral("deviceId"), input}}));
        awaitTask(engine.selectAudioOutput({{QStringLiteral("deviceId"), output}}));
    }

    // A offers, B answers, A takes the answer; both wait until media are verified.
    void connect(Direction offered = Direction::SendRecv, Direction answered = Direction::SendRecv)
    {
        offer = awaitTask(a->createOffer(offered));
        answer = awaitTask(b->createAnswer(offer, answered));
        awaitTask(a->setRemoteAnswer(answer));
        ASSERT_TRUE(QTest::qWaitFor([&] { return a->isVerified() && b->isVerified(); }, kWaitMs));
    }

    // A re-offers with direction; B answers wanting answered.
    void reoffer(Direction direction, Direction answered = Direction::SendRecv)
    {
        const QString reOffer = awaitTask(a->createOffer(direction));
        const QString reAnswer = awaitTask(b->createAnswer(reOffer, answered));
        awaitTask(a->setRemoteAnswer(reAnswer));
    }

    // Whether a counter comes to a stop: some 300 ms pass without a change (packets still in
    // flight may arrive first). A stream that goes on never gives such a window.
    static bool staysStill(const std::function<quint64()> &counter)
    {
        QElapsedTimer clock;
        clock.start();
        quint64 last = counter();
        while (clock.elapsed() < 4000) {
            QTest::qWait(300);
            const quint64 now = counter();
            if (now == last)
                return true;
            last = now;
        }
        return false;
    }
    static bool grows(const std::function<quint64()> &counter)
    {
        const quint64 before = counter();
        return QTest::qWaitFor([&] { return counter() > before + 5; }, kWaitMs);
    }

    PulseServer pulse;
    MediaSessionOptions sessionOptions{{}, 500};
    std::unique_ptr<MediaEngine> engineA;
    std::unique_ptr<MediaEngine> engineB;
    std::unique_ptr<TonePlayer> toneA;
    std::unique_ptr<TonePlayer> toneB;
    std::unique_ptr<ToneProbe> earA;
    std::unique_ptr<ToneProbe> earB;
    std::unique_ptr<WebRtcMediaSession> a;
    std::unique_ptr<WebRtcMediaSession> b;
    QString offer;
    QString answer;
};

auto hears(double frequency)
{
    return [frequency](const ToneProbe::Reading &r) {
        return r.rmsDb > -40 && near(r.frequencyHz, frequency, frequency * 0.05);
    };
}
auto silent()
{
    return [](const ToneProbe::Reading &r) { return r.samples > 0 && r.rmsDb < -60; };
}

std::function<quint64()> sentBy(const std::unique_ptr<WebRtcMediaSession> &s)
{
    return [&s] { return s->counters().sentPackets; };
}
std::function<quint64()> receivedBy(const std::unique_ptr<WebRtcMediaSession> &s)
{
    return [&s] { return s->counters().receivedPackets; };
}

} // namespace

TEST_F(MediaCall, EachSideHearsTheOthersToneOverLoopback)
{
    connect();
    EXPECT_TRUE(earA->waitFor(hears(kToneB), 300, kWaitMs)) << earA->latest(300).frequencyHz;
    EXPECT_TRUE(earB->waitFor(hears(kToneA), 300, kWaitMs)) << earB->latest(300).frequencyHz;

    // What went over SIP is complete non-trickle SDP on loopback.
    for (const QString &sdp : {offer, answer}) {
        EXPECT_FALSE(sdp.contains(u"trickle")) << sdp.toStdString();
        EXPECT_TRUE(sdp.contains(u"a=end-of-candidates")) << sdp.toStdString();
        EXPECT_TRUE(sdp.contains(u"c=IN IP4 127.0.0.1")) << sdp.toStdString();
        EXPECT_TRUE(sdp.contains(u"a=candidate:")) << sdp.toStdString();
        EXPECT_FALSE(sdp.contains(u"192.0.2.")) << sdp.toStdString();
        EXPECT_TRUE(sdp.contains(u"opus/48000/2")) << sdp.toStdString();
        EXPECT_TRUE(sdp.contains(u"telephone-event/48000")) << sdp.toStdString();
        EXPECT_TRUE(sdp.contains(u"a=fingerprint:sha-256 ")) << sdp.toStdString();
        EXPECT_TRUE(sdp.contains(u"a=rtcp-mux")) << sdp.toStdString();
        EXPECT_TRUE(sdp.contains(u"a=group:BUNDLE ")) << sdp.toStdString();
        EXPECT_TRUE(sdp.contains(u"a=sendrecv")) << sdp.toStdString();
    }
}

TEST_F(MediaCall, OpensNoDeviceBeforeTheCallAndReleasesAllOnClose)
{
    EXPECT_EQ(pulse.phoneStreams(), 0);
    connect();
    // A capture and a playout on each side (a playout opens with the first packet).
    EXPECT_TRUE(QTest::qWaitFor([&] { return pulse.phoneStreams() == 4; }, kWaitMs));
    a->close();
    a->close(); // idempotent
    EXPECT_EQ(pulse.phoneStreams(), 2);
    b.reset(); // destroying a session closes it
    EXPECT_EQ(pulse.phoneStreams(), 0);
    EXPECT_THROW(awaitTask(a->createOffer(Direction::SendRecv)), MediaError);
}

TEST_F(MediaCall, AClosedCallFreesItsPipeline)
{
    const int before = WebRtcMediaSession::livePipelines();
    connect();
    EXPECT_EQ(WebRtcMediaSession::livePipelines(), before + 2);
    a->close();
    b->close();
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return WebRtcMediaSession::livePipelines() == before; }, kWaitMs))
        << WebRtcMediaSession::livePipelines() - before << " pipelines of closed calls live on";
}

struct HoldCase
{
    const char *name;
    bool aOffers;         // which side re-offers
    Direction offered;    // the direction of the re-offer
    Direction answerWant; // what the answering side asks for
    bool aSends;
    bool bSends;
    bool aPlays; // whether A would play what B sends
    bool bPlays;
};

class MediaHold : public MediaCall, public ::testing::WithParamInterface<HoldCase>
{};

TEST_P(MediaHold, StopsTheHeldDirectionsAndResumes)
{
    const HoldCase c = GetParam();
    connect();
    ASSERT_TRUE(grows(sentBy(a)));
    ASSERT_TRUE(grows(sentBy(b)));
    auto &offerer = c.aOffers ? a : b;
    auto &answerer = c.aOffers ? b : a;

    auto exchange = [&](Direction offered, Direction wanted) {
        const QString reOffer = awaitTask(offerer->createOffer(offered));
        EXPECT_TRUE(reOffer.contains(u"a=" + SdpAdapter::directionName(offered)))
            << reOffer.toStdString();
        EXPECT_TRUE(reOffer.contains(u"a=candidate:")) << "a re-offer keeps the candidates";
        const QString reAnswer = awaitTask(answerer->createAnswer(reOffer, wanted));
        // Each side keeps the DTLS role of the first exchange (B answered it as the client).
        EXPECT_TRUE(reAnswer.contains(c.aOffers ? u"a=setup:active"_qs : u"a=setup:passive"_qs))
            << reAnswer.toStdString();
        awaitTask(offerer->setRemoteAnswer(reAnswer));
        return std::make_pair(reOffer, reAnswer);
    };
    const auto [heldOffer, heldAnswer] = exchange(c.offered, c.answerWant);
    // o= versions go up with each description a side sends.
    EXPECT_NE(SdpDocument::parse(heldOffer).line(-1, QStringLiteral("o=")),
              SdpDocument::parse(c.aOffers ? offer : answer).line(-1, QStringLiteral("o=")));

    EXPECT_EQ(a->isSending(), c.aSends);
    EXPECT_EQ(b->isSending(), c.bSends);
    EXPECT_EQ(a->isPlaying(), c.aPlays);
    EXPECT_EQ(b->isPlaying(), c.bPlays);
    EXPECT_EQ(c.aSends ? grows(sentBy(a)) : staysStill(sentBy(a)), true) << "A's packets";
    EXPECT_EQ(c.bSends ? grows(sentBy(b)) : staysStill(sentBy(b)), true) << "B's packets";
    EXPECT_EQ(c.bSends ? grows(receivedBy(a)) : staysStill(receivedBy(a)), true) << "packets at A";
    if (!c.bSends) {
        EXPECT_TRUE(earA->waitFor(silent(), 200, kWaitMs));
    }

    exchange(Direction::SendRecv, Direction::SendRecv);
    EXPECT_TRUE(a->isSending() && b->isSending() && a->isPlaying() && b->isPlaying());
    EXPECT_TRUE(grows(receivedBy(a)));
    EXPECT_TRUE(grows(receivedBy(b)));
    EXPECT_TRUE(earA->waitFor(hears(kToneB), 300, kWaitMs))
        << earA->latest(300).frequencyHz << " Hz " << earA->latest(300).rmsDb << " dB";
    EXPECT_TRUE(earB->waitFor(hears(kToneA), 300, kWaitMs))
        << earB->latest(300).frequencyHz << " Hz " << earB->latest(300).rmsDb << " dB";
}

INSTANTIATE_TEST_SUITE_P(
    Rows, MediaHold,
    ::testing::Values(
        // The holder sends no microphone audio either: a held party hears nothing of the call.
        HoldCase{"OffererHoldsSendOnly", true, Direction::SendOnly, Direction::SendRecv, false,
                 false, false, true},
        HoldCase{"OffererHoldsInactive", true, Direction::Inactive, Direction::SendRecv, false,
                 false, false, false},
        HoldCase{"AnswererHoldsSendOnly", false, Direction::SendOnly, Direction::SendRecv, false,
                 false, true, false},
        // A peer that only listens gets our audio and sends none.
        HoldCase{"PeerOnlyListens", false, Direction::RecvOnly, Direction::SendRecv, true, false,
                 false, true},
        // Holding a call that the peer holds too: a=inactive both ways.
        HoldCase{"BothHold", true, Direction::SendOnly, Direction::Inactive, false, false, false,
                 false}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(MediaCall, MuteStopsPacketsAndUnmuteResumesThem)
{
    connect();
    ASSERT_TRUE(grows(receivedBy(b)));
    EXPECT_EQ(pulse.corkedPhoneCaptures(), 0);
    a->setMuted(true);
    EXPECT_FALSE(a->isSending());
    // A's microphone is paused at the sound server: nothing is read or encoded.
    EXPECT_TRUE(QTest::qWaitFor([&] { return pulse.corkedPhoneCaptures() == 1; }, kWaitMs));
    EXPECT_TRUE(staysStill(sentBy(a)));
    EXPECT_TRUE(staysStill(receivedBy(b)));
    EXPECT_TRUE(grows(receivedBy(a))) << "the other direction goes on";
    a->setMuted(false);
    EXPECT_TRUE(grows(receivedBy(b)));
    EXPECT_EQ(pulse.corkedPhoneCaptures(), 0);
    EXPECT_TRUE(earB->waitFor(hears(kToneA), 300, kWaitMs));
}

struct ToneCase
{
    const char *name;
    bool offererMicrophoneLate; // the answer comes before the offering end's first audio
    bool holdFirst;             // the call was held and resumed before the tones
};

class MediaKeyTones : public MediaCall, public ::testing::WithParamInterface<ToneCase>
{};

TEST_P(MediaKeyTones, ArriveAsEventsInOrderAndTheAudioGoesOn)
{
    const ToneCase c = GetParam();
    if (c.offererMicrophoneLate) {
        // A's microphone gives nothing until it is resumed, while B answers at once.
        ASSERT_TRUE(pulse.pactl({u"suspend-source"_qs, u"micA"_qs, u"1"_qs}));
        offer = awaitTask(a->createOffer(Direction::SendRecv));
        answer = awaitTask(b->createAnswer(offer, Direction::SendRecv));
        QTimer::singleShot(400, [this] {
            pulse.pactl({u"suspend-source"_qs, u"micA"_qs, u"0"_qs});
        });
        awaitTask(a->setRemoteAnswer(answer));
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return a->isVerified() && b->isVerified(); }, kWaitMs));
    } else {
        connect();
    }
    if (c.holdFirst) {
        reoffer(Direction::SendOnly);
        reoffer(Direction::SendRecv);
    }
    QStringList atB;
    QStringList atA;
    QObject::connect(b.get(), &MediaSession::dtmfReceived, [&](const QString &t) { atB << t; });
    QObject::connect(a.get(), &MediaSession::dtmfReceived, [&](const QString &t) { atA << t; });
    a->sendDtmf(QStringLiteral("1#*9"), 100, 70);
    a->sendDtmf(QStringLiteral("x0d"), 100, 70); // queued behind; "x" is no key
    b->sendDtmf(QStringLiteral("5"), 100, 70);
    ASSERT_TRUE(QTest::qWaitFor([&] { return atB.size() >= 6 && atA.size() >= 1; }, kWaitMs))
        << "at B: " << atB.join(u',').toStdString() << "; at A: " << atA.join(u',').toStdString()
        << "; A sent " << a->counters().sentPackets << " audio packets";
    EXPECT_EQ(atB, (QStringList{u"1"_qs, u"#"_qs, u"*"_qs, u"9"_qs, u"0"_qs, u"D"_qs}));
    EXPECT_EQ(atA, QStringList{u"5"_qs});
    // The audio comes back after the tones, both ways.
    EXPECT_TRUE(earB->waitFor(hears(kToneA), 300, kWaitMs));
    EXPECT_TRUE(earA->waitFor(hears(kToneB), 300, kWaitMs));
}

INSTANTIATE_TEST_SUITE_P(
    Rows, MediaKeyTones,
    ::testing::Values(ToneCase{"RightAfterConnect", false, false},
                      ToneCase{"OffererMicrophoneStartsAfterTheAnswer", true, false},
                      ToneCase{"AfterHoldAndResume", false, true}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(MediaCall, KeyTonesAreNotSentOnHold)
{
    connect();
    LogCapture logs;
    QStringList atB;
    QObject::connect(b.get(), &MediaSession::dtmfReceived, [&](const QString &t) { atB << t; });
    reoffer(Direction::SendOnly);
    a->sendDtmf(QStringLiteral("1"), 100, 70);
    EXPECT_TRUE(logs.has(QStringLiteral("WebRtcMediaSession:sendDtmf")));
    QTest::qWait(400);
    EXPECT_TRUE(atB.isEmpty());
}

TEST_F(MediaCall, ACertificateThatDoesNotMatchTheFingerprintFailsTheCall)
{
    offer = awaitTask(a->createOffer(Direction::SendRecv));
    answer = awaitTask(b->createAnswer(offer, Direction::SendRecv));
    // Same form, other digest: the certificate B presents no longer matches.
    const qsizetype at = answer.indexOf(u"a=fingerprint:sha-256 ") + 22;
    answer.replace(at, 2, answer.mid(at, 2) == u"00" ? u"11"_qs : u"00"_qs);
    QSignalSpy failed(a.get(), &MediaSession::failed);
    awaitTask(a->setRemoteAnswer(answer));
    ASSERT_TRUE(failed.wait(kWaitMs));
    EXPECT_TRUE(failed.first().first().toString().contains(u"fingerprint"));
    EXPECT_FALSE(a->isVerified());
    EXPECT_EQ(a->counters().sentPackets, 0u);
    EXPECT_EQ(a->counters().decodedBuffers, 0u);
}

TEST_F(MediaCall, AnswersAnOfferWithoutMidAndWithVideoByRejectingTheVideo)
{
    offer = awaitTask(a->createOffer(Direction::SendRecv));
    QString foreign = offer;
    foreign.remove(QStringLiteral("a=group:BUNDLE audio0\r\n"));
    foreign.remove(QStringLiteral("a=mid:audio0\r\n"));
    foreign += QStringLiteral("m=video 9 UDP/TLS/RTP/SAVPF 96\r\nc=IN IP4 0.0.0.0\r\n"
                              "a=rtpmap:96 VP8/90000\r\na=sendrecv\r\n");
    answer = awaitTask(b->createAnswer(foreign, Direction::SendRecv));
    const SdpDocument doc = SdpDocument::parse(answer);
    ASSERT_EQ(doc.mediaCount(), 2);
    EXPECT_EQ(doc.mediaLine(1).mid(0, 2), (QStringList{u"video"_qs, u"0"_qs}));
    EXPECT_FALSE(answer.contains(u"a=mid")) << answer.toStdString();
    EXPECT_FALSE(answer.contains(u"a=group")) << answer.toStdString();
    // And the offerer takes an answer without mids.
    awaitTask(a->setRemoteAnswer(answer));
    EXPECT_TRUE(earA->waitFor(hears(kToneB), 300, kWaitMs));
    EXPECT_TRUE(earB->waitFor(hears(kToneA), 300, kWaitMs));
}

TEST_F(MediaCall, RefusesOffersItCannotTakeWithoutOpeningDevices)
{
    offer = awaitTask(a->createOffer(Direction::SendRecv));
    QString noOpus = offer;
    noOpus.replace(QStringLiteral("opus/48000/2"), QStringLiteral("G722/8000"));
    QString noFingerprint = offer;
    noFingerprint.remove(QRegularExpression(QStringLiteral("a=fingerprint:[^\r]*\r\n")));
    QString plainRtp = offer;
    plainRtp.replace(QStringLiteral("UDP/TLS/RTP/SAVPF"), QStringLiteral("RTP/AVP"));
    for (const QString &bad : {noOpus, noFingerprint, plainRtp, u"hello"_qs}) {
        EXPECT_THROW(awaitTask(b->createAnswer(bad, Direction::SendRecv)), MediaError);
    }
    // A's capture (it opens beside the offer, not before it), and nothing of B.
    EXPECT_TRUE(QTest::qWaitFor([&] { return pulse.phoneStreams() == 1; }, kWaitMs));
    QTest::qWait(200);
    EXPECT_EQ(pulse.phoneStreams(), 1);
    EXPECT_THROW(awaitTask(b->setRemoteAnswer(offer)), MediaError) << "B made no offer";
}

TEST_F(MediaCall, MovesARunningCallToOtherDevices)
{
    connect();
    TonePlayer toneC(QStringLiteral("toneC"), 660);
    ASSERT_TRUE(toneC.start());
    ToneProbe earC(QStringLiteral("spkC.monitor"));
    ASSERT_TRUE(earC.start());
    ASSERT_TRUE(earA->waitFor(hears(kToneB), 300, kWaitMs));

    LogCapture logs;
    awaitTask(engineA->selectAudioOutput({{QStringLiteral("deviceId"), QStringLiteral("spkC")}}));
    awaitTask(engineA->selectAudioInput({{QStringLiteral("deviceId"), QStringLiteral("micC")}}));
    EXPECT_TRUE(earC.waitFor(hears(kToneB), 300, kWaitMs))
        << earC.latest(300).frequencyHz << " " << logs.messages().join(u'|').toStdString()
        << (logs.entries().empty() ? "" : logs.entries().back().error.text.toStdString());
    EXPECT_TRUE(earA->waitFor(silent(), 200, kWaitMs));
    EXPECT_TRUE(earB->waitFor(hears(660), 300, kWaitMs)) << earB->latest(300).frequencyHz;
}

// Microphones and speakers come in the sound server's every rate and sample format; the capture
// asks for 48 kHz mono 16-bit, the playout gives the decoder's format, and the server converts
// both. A tone captured in each microphone is heard at the far end, in each speaker.
struct MicFormatCase
{
    const char *name;
    const char *sink; // fed by the tone; its monitor, remapped, is the microphone
    const char *microphone;
    const char *farSpeaker = "spkB"; // where the far end plays the call
};

class MediaMicFormat : public MediaCall, public ::testing::WithParamInterface<MicFormatCase>
{};

TEST_P(MediaMicFormat, CarriesTheToneToTheFarEnd)
{
    const MicFormatCase c = GetParam();
    TonePlayer tone(QString::fromLatin1(c.sink), 660);
    ASSERT_TRUE(tone.start());
    choose(*engineA, QString::fromLatin1(c.microphone), QStringLiteral("spkA"));
    const QString farSpeaker = QString::fromLatin1(c.farSpeaker);
    std::unique_ptr<ToneProbe> farEar;
    if (farSpeaker != u"spkB") {
        choose(*engineB, QStringLiteral("micB"), farSpeaker);
        farEar = std::make_unique<ToneProbe>(farSpeaker + u".monitor");
        ASSERT_TRUE(farEar->start());
    }
    ToneProbe &ear = farEar ? *farEar : *earB;
    connect();
    EXPECT_TRUE(ear.waitFor(hears(660), 300, kWaitMs))
        << ear.latest(300).frequencyHz << " Hz " << ear.latest(300).rmsDb << " dB";
    EXPECT_TRUE(earA->waitFor(hears(kToneB), 300, kWaitMs));
}

INSTANTIATE_TEST_SUITE_P(
    Rows, MediaMicFormat,
    ::testing::Values(MicFormatCase{"Float44kMono", "toneF32", "micF32"},
                      MicFormatCase{"S16At44kStereo", "toneS16", "micS16"},
                      MicFormatCase{"S32At96kStereo", "toneS32", "micS32"},
                      MicFormatCase{"SpeakerOfFloat44kStereo", "toneS16", "micS16", "spkF32"},
                      MicFormatCase{"SpeakerOfS32At96kMono", "toneF32", "micF32", "spkS32"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(MediaCall, AReOfferFromAPeerThatMovedItsMediaStartsTheMediaOver)
{
    connect();
    // The far end's media now come from elsewhere: new ICE credentials and a new DTLS endpoint.
    auto moved = engineB->createSession(sessionOptions);
    const QString movedOffer = awaitTask(moved->createOffer(Direction::SendRecv));
    const QString reAnswer = awaitTask(a->createAnswer(movedOffer, Direction::SendRecv));
    awaitTask(moved->setRemoteAnswer(reAnswer));
    b.reset();
    ASSERT_TRUE(QTest::qWaitFor([&] { return a->isVerified() && moved->isVerified(); }, kWaitMs));
    EXPECT_TRUE(grows([&] { return moved->counters().receivedPackets; }));
    EXPECT_TRUE(earA->waitFor(hears(kToneB), 300, kWaitMs));
}

// A microphone that is gone by the time the call starts (unplugged after it was chosen) fails the
// call at once, saying so, rather than after the wait for its first audio.
TEST_F(MediaCall, AMicrophoneThatCannotBeOpenedFailsTheCallSayingSo)
{
    MediaEngineOptions options;
    options.iceLocalAddresses = {QStringLiteral("127.0.0.1")};
    auto gone = std::make_unique<WebRtcMediaSession>(WebRtcMediaSession::Config{
        sessionOptions, options, QStringLiteral("unplugged"), QStringLiteral("spkA")});
    QSignalSpy failed(gone.get(), &MediaSession::failed);
    QElapsedTimer clock;
    clock.start();
    QString reason;
    try {
        offer = awaitTask(gone->createOffer(Direction::SendRecv));
        answer = awaitTask(b->createAnswer(offer, Direction::SendRecv));
        awaitTask(gone->setRemoteAnswer(answer));
        if (failed.wait(kWaitMs))
            reason = failed.first().first().toString();
    } catch (const MediaError &error) {
        reason = QString::fromUtf8(error.what());
    }
    EXPECT_TRUE(reason.contains(u"the microphone cannot be opened")) << reason.toStdString();
    EXPECT_LT(clock.elapsed(), 3000);
}
