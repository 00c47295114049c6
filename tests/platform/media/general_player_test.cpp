// The call sounds: GeneralPlayer's rules against a recording player, and the GStreamer player
// against a private PulseAudio server.
#include "await_task.h"
#include "log_capture.h"
#include "media/general_player.h"
#include "media/gst_audio_player.h"
#include "printers.h"
#include "pulse_server.h"
#include "tone_probe.h"

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>
#include <gtest/gtest.h>

namespace {

constexpr int kWaitMs = 8000;

// Records what GeneralPlayer hands its player, in order.
class RecordingPlayer final : public AudioPlayer
{
public:
    // One entry per call in the order made. Tests compare the whole list, so an extra, missing or
    // reordered call shows.
    QStringList calls;
    bool failPlay = false;
    bool failStop = false;

    QCoro::Task<> setVolume(double volume) override
    {
        // number() writes at most six significant digits without trailing zeros, so 0.8 becomes
        // "0.8" and zero becomes "0", the texts the tests expect.
        calls << u"volume " + QString::number(volume);
        co_return;
    }
    QCoro::Task<> setSource(AudioSource source) override
    {
        calls << (source.kind == AudioSource::Kind::Asset ? u"asset "_qs : u"file "_qs) + source.path;
        co_return;
    }
    QCoro::Task<> play() override
    {
        calls << u"play"_qs;
        if (failPlay)
            throw MediaError("cannot play");
        co_return;
    }
    QCoro::Task<> stop() override
    {
        calls << u"stop"_qs;
        if (failStop)
            throw MediaError("stop failed");
        co_return;
    }
    bool isPlaying() const override { return false; }
};

// A mono 16-bit WAV file with a sine tone (or noise bytes when tone is 0 and garbage is set).
void writeTone(const QString &path, double frequency, double seconds)
{
    const int rate = 48000;
    const int samples = int(rate * seconds);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    QDataStream out(&file);
    // QDataStream writes big-endian by default, while WAV numbers are little-endian. The tags use
    // writeRawData(), since streaming a char pointer would add a length.
    out.setByteOrder(QDataStream::LittleEndian);
    out.writeRawData("RIFF", 4);
    // Counts what follows this field: 36 more header bytes and two bytes per sample. For 0.4
    // seconds that is 19200 samples, 38400 data bytes and a size of 38436.
    out << quint32(36 + samples * 2);
    out.writeRawData("WAVEfmt ", 8);
    out << quint32(16) << quint16(1) << quint16(1) << quint32(rate) << quint32(rate * 2) << quint16(2)
        << quint16(16);
    out.writeRawData("data", 4);
    out << quint32(samples * 2);
    // The peak is half of full scale, which puts the sine at roughly -9 dB RMS;
    // VolumeScalesTheSound relies on this level.
    for (int i = 0; i < samples; ++i)
        out << qint16(std::lround(0.5 * 32767 * std::sin(2 * M_PI * frequency * i / rate)));
}

// Gives each test a GeneralPlayer at level 80 that plays into a RecordingPlayer, with a temporary
// documents folder and a log capture, so no sound server is needed.
class GeneralPlayerRules : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(documents.isValid());
        // Two levels below the temporary root, so that "../secret.mp3" still points inside the
        // temporary directory, where a test can place a real file.
        folder = documents.path() + u"/Calvora/Ringtones";
        ASSERT_TRUE(QDir().mkpath(folder));
        auto owned = std::make_unique<RecordingPlayer>();
        // Taken before the move: the GeneralPlayer owns the recorder from then on, and this
        // pointer is valid only while player lives.
        recorder = owned.get();
        player = std::make_unique<GeneralPlayer>(80, std::move(owned), [this] { return std::optional(folder); });
    }

    QTemporaryDir documents;
    QString folder;
    RecordingPlayer *recorder = nullptr;
    std::unique_ptr<GeneralPlayer> player;
    LogCapture logs;
};

struct RingtoneCase
{
    // Becomes the end of the test's name, so it must be unique among the rows and hold only
    // letters, digits and underscores.
    const char *name;
    QString fileName;
    bool ownFilePlays;
};

class GeneralPlayerRingtone : public GeneralPlayerRules, public ::testing::WithParamInterface<RingtoneCase>
{};

} // namespace

TEST_P(GeneralPlayerRingtone, PlaysTheOwnFileOnlyFromItsFolder)
{
    const RingtoneCase c = GetParam();
    QFile(folder + u"/ringtone.mp3").open(QIODevice::WriteOnly);
    // This file really exists, so the ParentFolder row is refused for where the file lies and not
    // for being missing. The link below has a plain name inside the folder; only its target leads
    // out.
    QFile(documents.path() + u"/Calvora/secret.mp3").open(QIODevice::WriteOnly);
    QFile::link(documents.path() + u"/Calvora/secret.mp3", folder + u"/link.mp3");

    awaitTask(player->play(c.fileName));
    ASSERT_TRUE(QTest::qWaitFor([&] { return recorder->calls.size() == 3; }, kWaitMs));
    const QString source = c.ownFilePlays ? u"file "_qs + folder + u'/' + c.fileName
                                          : u"asset :/assets/audio/ringtone.mp3"_qs;
    EXPECT_EQ(recorder->calls, (QStringList{u"volume 0.8"_qs, source, u"play"_qs}));
    // Falling back to the built-in ringtone counts as normal: no row may log a failure.
    EXPECT_FALSE(logs.has(u"GeneralPlayer:play"_qs));
}

// Only the first name is a regular file in the folder. "." exists but is a directory, and on Linux
// the backslash is an ordinary character, so that row is one odd name with no file behind it.
INSTANTIATE_TEST_SUITE_P(
    Rows, GeneralPlayerRingtone,
    ::testing::Values(RingtoneCase{"OwnFile", u"ringtone.mp3"_qs, true},
                      RingtoneCase{"NoSuchFile", u"mine.mp3"_qs, false},
                      RingtoneCase{"ParentFolder", u"../secret.mp3"_qs, false},
                      RingtoneCase{"AbsolutePath", u"/etc/hostname"_qs, false},
                      RingtoneCase{"BackslashPath", u"..\\secret.mp3"_qs, false},
                      RingtoneCase{"LinkOutOfTheFolder", u"link.mp3"_qs, false},
                      RingtoneCase{"TheFolderItself", u"."_qs, false},
                      RingtoneCase{"Empty", u""_qs, false}),
    [](const auto &info) { return std::string(info.param.name); });

// Without a folder not even the built-in ringtone is played, unlike for a bad file name. The
// failure is logged; if play() threw, awaitTask would rethrow it here.
TEST_F(GeneralPlayerRules, PlaysNothingWhenTheDocumentsFolderIsUnknown)
{
    auto owned = std::make_unique<RecordingPlayer>();
    RecordingPlayer *rec = owned.get();
    GeneralPlayer lost(100, std::move(owned), [] { return std::optional<QString>(); });
    awaitTask(lost.play(u"ringtone.mp3"_qs));
    QTest::qWait(20);
    EXPECT_TRUE(rec->calls.isEmpty());
    EXPECT_TRUE(logs.has(u"GeneralPlayer:play"_qs));
}

// The level is a percentage handed over as a fraction before each sound: 80 gives 0.8, 50 gives
// 0.5. Changing it sends the player nothing by itself, and at level 0 the sound is still started.
TEST_F(GeneralPlayerRules, VolumeLevelAppliesToTheNextSound)
{
    awaitTask(player->playAsset(u"busy.wav"_qs));
    player->setRingtoneVolume(0);
    awaitTask(player->playAsset(u"ringing.mp3"_qs));
    player->setRingtoneVolume(50);
    awaitTask(player->playAsset(u"busy.wav"_qs));
    EXPECT_EQ(recorder->calls,
              (QStringList{u"volume 0.8"_qs, u"asset :/assets/audio/busy.wav"_qs, u"play"_qs,
                           u"volume 0"_qs, u"asset :/assets/audio/ringing.mp3"_qs, u"play"_qs,
                           u"volume 0.5"_qs, u"asset :/assets/audio/busy.wav"_qs, u"play"_qs}));
    EXPECT_EQ(logs.count(u"GeneralPlayer:setRingtoneVolume"_qs), 2);
    EXPECT_EQ(player->volumeLevel(), 50);
}

TEST_F(GeneralPlayerRules, LogsPlayFailuresWithoutThrowing)
{
    recorder->failPlay = true;
    QFile(folder + u"/mine.mp3").open(QIODevice::WriteOnly);
    awaitTask(player->play(u"mine.mp3"_qs));
    EXPECT_TRUE(logs.has(u"GeneralPlayer:play"_qs));
    awaitTask(player->playAsset(u"busy.wav"_qs));
    EXPECT_TRUE(logs.has(u"GeneralPlayer:playAsset"_qs));
    // The entry from the playAsset() above would otherwise satisfy the check below by itself.
    logs.clear();
    awaitTask(player->playAsset(u"../busy.wav"_qs));
    EXPECT_TRUE(logs.has(u"GeneralPlayer:playAsset"_qs));
}

// stop() logs even when it succeeds, and in contrast to play() and playAsset() it lets the
// player's MediaError through to the caller.
TEST_F(GeneralPlayerRules, StopLogsAndPassesTheFailureOn)
{
    awaitTask(player->stop());
    EXPECT_EQ(recorder->calls, QStringList{u"stop"_qs});
    EXPECT_TRUE(logs.has(u"GeneralPlayer:stop"_qs));
    recorder->failStop = true;
    EXPECT_THROW(awaitTask(player->stop()), MediaError);
}

TEST(GeneralPlayerFolder, LivesInTheApplicationsOwnFolderInsideTheDocuments)
{
    const auto folder = GeneralPlayer::defaultRingtoneFolder();
    ASSERT_TRUE(folder);
    EXPECT_TRUE(folder->endsWith(u"/calvora-tests/Ringtones")) << folder->toStdString();
}

// ---- the GStreamer player, heard on a private sound server ---------------------------------

namespace {

// Plays into a null sink, which needs no hardware, while the probe records that sink's monitor, so
// the tests judge what really reached the sound server.
class SoundPlayback : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(pulse.start({QStringLiteral("module-null-sink sink_name=spk")}))
            << pulse.error().toStdString();
        ear = std::make_unique<ToneProbe>(u"spk.monitor"_qs);
        ASSERT_TRUE(ear->start());
        ASSERT_TRUE(dir.isValid());
    }

    // Accepts a reading louder than -40 dB whose frequency is within 5 percent: for 425 Hz,
    // between 403.75 and 446.25 Hz.
    static auto hears(double frequency)
    {
        return [frequency](const ToneProbe::Reading &r) {
            return r.rmsDb > -40 && std::abs(r.frequencyHz - frequency) < frequency * 0.05;
        };
    }
    // Requires samples, because a reading without any would say nothing about silence.
    static auto silent()
    {
        return [](const ToneProbe::Reading &r) { return r.samples > 0 && r.rmsDb < -60; };
    }

    // Declared first and so destroyed last: the player and the probe are gone before their server
    // is.
    PulseServer pulse;
    std::unique_ptr<ToneProbe> ear;
    QTemporaryDir dir;
    GstAudioPlayer player;
};

} // namespace

TEST_F(SoundPlayback, TheBuiltInSoundsAreCompiledInAndPlay)
{
    for (const char *name : {GeneralPlayer::kRingtoneAsset, GeneralPlayer::kRingingAsset,
                             GeneralPlayer::kBusyAsset}) {
        SCOPED_TRACE(name);
        awaitTask(player.setVolume(1.0));
        awaitTask(player.setSource(AudioSource::asset(GeneralPlayer::assetPath(QString::fromLatin1(name)))));
        awaitTask(player.play());
        EXPECT_TRUE(player.isPlaying());
        EXPECT_TRUE(ear->waitFor([](const auto &r) { return r.rmsDb > -45; }, 100, kWaitMs));
        awaitTask(player.stop());
        EXPECT_FALSE(player.isPlaying());
        // Silence must return before the next round, or the rest of this sound could pass for the
        // next one.
        EXPECT_TRUE(ear->waitFor(silent(), 100, kWaitMs));
    }
    // The tones are the 425 Hz of the ringback and the busy signal.
    awaitTask(player.setSource(AudioSource::asset(GeneralPlayer::assetPath(u"busy.wav"_qs))));
    awaitTask(player.play());
    EXPECT_TRUE(ear->waitFor(hears(425), 200, kWaitMs));
    // A missing resource already fails in setSource(), before any play().
    EXPECT_THROW(awaitTask(player.setSource(AudioSource::asset(u":/assets/audio/none.mp3"_qs))), MediaError);
}

TEST_F(SoundPlayback, PlaysOnceToTheEndAndNotAgain)
{
    const QString file = dir.path() + u"/short.wav";
    writeTone(file, 660, 0.4);
    QSignalSpy finished(&player, &AudioPlayer::finished);
    awaitTask(player.setSource(AudioSource::file(file)));
    awaitTask(player.play());
    EXPECT_TRUE(ear->waitFor(hears(660), 100, kWaitMs));
    ASSERT_TRUE(finished.wait(kWaitMs));
    EXPECT_FALSE(player.isPlaying());
    EXPECT_TRUE(ear->waitFor(silent(), 200, kWaitMs));
    QTest::qWait(300);
    // The window read is as long as the pause before it, so a sound that started over would show
    // up here or as a second finished signal.
    EXPECT_TRUE(silent()(ear->latest(300)));
    EXPECT_EQ(finished.count(), 1);
}

TEST_F(SoundPlayback, VolumeScalesTheSound)
{
    const QString file = dir.path() + u"/long.wav";
    writeTone(file, 500, 10);
    auto levelAt = [&](double volume) {
        awaitTask(player.setVolume(volume));
        awaitTask(player.setSource(AudioSource::file(file)));
        awaitTask(player.play());
        // Long enough for the previous sound to be gone from the window.
        QTest::qWait(500);
        return ear->latest(200).rmsDb;
    };
    ASSERT_TRUE(ear->waitFor([](const auto &r) { return r.samples > 0; }, 10, kWaitMs));
    const double full = levelAt(1.0);
    const double half = levelAt(0.5);
    const double none = levelAt(0.0);
    // A sine's RMS is its peak divided by the square root of two, so a peak of 0.5 gives about
    // -9.03 dB. Half the volume halves the amplitude, another 6.02 dB down.
    EXPECT_NEAR(full, 20 * std::log10(0.5 / std::sqrt(2)), 1.0);
    EXPECT_NEAR(half - full, 20 * std::log10(0.5), 1.0);
    EXPECT_LT(none, -60);
}

TEST_F(SoundPlayback, ANewSourceReplacesTheOneThatPlays)
{
    const QString low = dir.path() + u"/low.wav";
    const QString high = dir.path() + u"/high.wav";
    writeTone(low, 400, 10);
    writeTone(high, 1000, 10);
    awaitTask(player.setSource(AudioSource::file(low)));
    awaitTask(player.play());
    ASSERT_TRUE(ear->waitFor(hears(400), 200, kWaitMs));
    // No stop() comes first: switching sources has to end the old tone. The accepted bands, 380 to
    // 420 Hz and 950 to 1050 Hz, do not overlap.
    awaitTask(player.setSource(AudioSource::file(high)));
    awaitTask(player.play());
    EXPECT_TRUE(ear->waitFor(hears(1000), 200, kWaitMs)) << ear->latest(200).frequencyHz;
}

TEST_F(SoundPlayback, AStopWhileASoundIsBeingPreparedSilencesIt)
{
    const QString file = dir.path() + u"/tone.wav";
    writeTone(file, 700, 10);
    awaitTask(player.setSource(AudioSource::file(file)));
    // A QCoro task starts running when it is called, up to its first suspension, so the
    // preparation may already be under way when stop() comes.
    auto starting = player.play(); // not awaited yet
    awaitTask(player.stop());
    awaitTask(std::move(starting));
    EXPECT_FALSE(player.isPlaying());
    QTest::qWait(300);
    EXPECT_TRUE(ear->waitFor(silent(), 200, kWaitMs));
    // Expected to run out: the tone must stay away for the whole 300 ms, so a passing run spends
    // that time here.
    EXPECT_FALSE(ear->waitFor(hears(700), 200, 300));
}

TEST_F(SoundPlayback, AFileThatIsNoSoundFailsAndIsLogged)
{
    const QString file = dir.path() + u"/broken.mp3";
    QFile broken(file);
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write(QByteArray(4096, 'x'));
    broken.close();
    awaitTask(player.setSource(AudioSource::file(file)));
    EXPECT_THROW(awaitTask(player.play()), MediaError);

    LogCapture logs;
    // The broken file now lies directly in the ringtone folder, so GeneralPlayer hands it to a
    // real player and turns the resulting MediaError into a log entry.
    GeneralPlayer general(100, std::make_unique<GstAudioPlayer>(), [&] { return std::optional(dir.path()); });
    awaitTask(general.play(u"broken.mp3"_qs));
    EXPECT_TRUE(logs.has(u"GeneralPlayer:play"_qs));
}
