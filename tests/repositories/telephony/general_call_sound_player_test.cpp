// The call state machine's sounds through GeneralPlayer, heard on a private sound server.
#include "media/general_player.h"
#include "printers.h"
#include "pulse_server.h"
#include "telephony/general_call_sound_player.h"
#include "tone_probe.h"

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QTest>
#include <cmath>
#include <gtest/gtest.h>

namespace {

// Upper limit for the waits; they end as soon as the condition holds.
constexpr int kWaitMs = 8000;
// Far enough from the 425 Hz expected of ringing.mp3: with the 5% tolerance of hears, 300 covers
// 285 to 315 Hz and 425 covers about 404 to 446, so one can't pass for the other.
constexpr double kOwnTone = 300;

// A mono 16-bit WAV file with a sine tone at half of full scale.
bool writeTone(const QString &path, double frequency, double seconds)
{
    const int rate = 48000;
    // The 10 s file of the fixture has 480000 samples, thus 960000 bytes of sound.
    const int samples = int(rate * seconds);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QDataStream out(&file);
    // WAV numbers are little-endian, while QDataStream writes big-endian by default; this must be
    // set before the first number.
    out.setByteOrder(QDataStream::LittleEndian);
    out.writeRawData("RIFF", 4);
    // The size leaves out the first 8 bytes: 36 bytes of header remain, plus 2 per sample, so
    // 960036 for 10 s.
    out << quint32(36 + samples * 2);
    out.writeRawData("WAVEfmt ", 8);
    out << quint32(16) << quint16(1) << quint16(1) << quint32(rate) << quint32(rate * 2)
        << quint16(2) << quint16(16);
    out.writeRawData("data", 4);
    out << quint32(samples * 2);
    for (int i = 0; i < samples; ++i)
        out << qint16(std::lround(0.5 * 32767 * std::sin(2 * M_PI * frequency * i / rate)));
    return out.status() == QDataStream::Ok;
}

class CallSounds : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A null sink needs no sound hardware. What is played into spk can be recorded from
        // spk.monitor, so the server has to run before the probe starts.
        ASSERT_TRUE(pulse.start({QStringLiteral("module-null-sink sink_name=spk")}))
            << pulse.error().toStdString();
        ear = std::make_unique<ToneProbe>(u"spk.monitor"_qs);
        ASSERT_TRUE(ear->start());
        const auto folder = GeneralPlayer::defaultRingtoneFolder();
        ASSERT_TRUE(folder);
        ASSERT_TRUE(QDir().mkpath(*folder));
        // Placed in the player's default ringtone folder, so play finds it by its bare name.
        ownFile = *folder + u"/own-tone.wav";
        ASSERT_TRUE(writeTone(ownFile, kOwnTone, 10));
    }
    void TearDown() override { QFile::remove(ownFile); }

    // Loudness is required as well as pitch, since a frequency measured on near silence means
    // nothing.
    static auto hears(double frequency)
    {
        return [frequency](const ToneProbe::Reading &r) {
            return r.rmsDb > -40 && std::abs(r.frequencyHz - frequency) < frequency * 0.05;
        };
    }
    static auto loud()
    {
        return [](const ToneProbe::Reading &r) { return r.rmsDb > -45; };
    }
    static auto silent()
    {
        // A reading with no samples is not silence, just nothing measured yet. Levels from -60 to
        // -45 dB count as neither silent nor loud.
        return [](const ToneProbe::Reading &r) { return r.samples > 0 && r.rmsDb < -60; };
    }
    static bool playing(const GeneralCallSoundPlayer &sounds)
    {
        return QTest::qWaitFor([&] { return sounds.player().player()->isPlaying(); }, kWaitMs);
    }

    PulseServer pulse;
    std::unique_ptr<ToneProbe> ear;
    QString ownFile;
};

} // namespace

TEST_F(CallSounds, EachSoundReplacesTheLastAndAStopSilencesIt)
{
    GeneralCallSoundPlayer sounds;
    sounds.setVolume(100);
    sounds.play(u"own-tone.wav"_qs);
    EXPECT_TRUE(ear->waitFor(hears(kOwnTone), 200, kWaitMs)) << ear->latest(200).frequencyHz;

    sounds.playAsset(u"ringing.mp3"_qs);
    EXPECT_TRUE(ear->waitFor(hears(425), 200, kWaitMs)) << ear->latest(200).frequencyHz;
    sounds.stop();
    EXPECT_TRUE(ear->waitFor(silent(), 200, kWaitMs));

    // No such file of the user's: the built-in ringtone.
    sounds.play(u"no-such-tone.mp3"_qs);
    EXPECT_TRUE(ear->waitFor(loud(), 100, kWaitMs));
    // Loudness alone could come from the user's own file, so the latest reading must also not be
    // its 300 Hz tone.
    EXPECT_FALSE(hears(kOwnTone)(ear->latest(200)));

    // The volume set counts for the next sound.
    sounds.setVolume(0);
    sounds.playAsset(u"busy.wav"_qs);
    // At volume 0 the sink is silent even if nothing plays; waiting for isPlaying first makes the
    // silence below evidence of the volume.
    ASSERT_TRUE(playing(sounds));
    EXPECT_TRUE(ear->waitFor(silent(), 200, kWaitMs)) << ear->latest(200).rmsDb;
}

TEST_F(CallSounds, DestroyingThePlayerSilencesWhatPlaysOrStarts)
{
    {
        GeneralCallSoundPlayer sounds;
        sounds.play(u"own-tone.wav"_qs);
        // The tone must be heard before the scope ends, or the silence afterwards would prove
        // nothing.
        ASSERT_TRUE(ear->waitFor(hears(kOwnTone), 200, kWaitMs));
    }
    EXPECT_TRUE(ear->waitFor(silent(), 200, kWaitMs));

    // Gone while its sound is still starting (nobody waits for a sound).
    {
        GeneralCallSoundPlayer sounds;
        // The scope closes right after play returns, with no wait, so destruction meets a sound
        // that is still starting.
        sounds.play(u"own-tone.wav"_qs);
    }
    // Leaves a late sound 300 ms to come through before the probe listens; here the wait is
    // expected to run out without hearing the tone.
    QTest::qWait(300);
    EXPECT_FALSE(ear->waitFor(hears(kOwnTone), 200, 300));
}
