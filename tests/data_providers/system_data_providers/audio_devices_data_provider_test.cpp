// The audio devices over the real media engine and a private PulseAudio server: listings, the
// system's defaults, the test opening of the microphone, selections, the change listeners, and
// the chosen devices carrying the next call.
#include "audio_device/audio_device.h"
#include "await_sync.h"
#include "log_capture.h"
#include "media/media_engine.h"
#include "media/webrtc_media_session.h"
#include "printers.h"
#include "pulse_server.h"
#include "system_data_providers/audio_device_mapping.h"
#include "system_data_providers/audio_devices_data_provider.h"
#include "tone_player.h"
#include "tone_probe.h"

#include <QTest>
#include <gtest/gtest.h>
#include <ostream>

using Direction = DefaultAudioDeviceQuery::Direction;
using Devices = std::optional<QList<AudioDevice>>;

// Runs AudioDevicesDataProvider over a live MediaEngine whose devices are modules loaded into a
// PulseAudio server owned by the fixture. The server starts first, the engine is built next and
// the provider on top of it, since each depends on the one before. Tests change the devices by
// loading and unloading modules, wait until the engine notices, then compare the provider's
// answers, the engine's selections and the captured log. The last test joins two engines in a call
// and tells by tone frequency which devices carried it.
void PrintTo(const AudioDevice &d, std::ostream *os)
{
    *os << "{" << d.id.toStdString() << ", " << d.label.toStdString() << ", " << int(d.type) << "}";
}

namespace {

// Upper limit for the waits. They poll and end as soon as their condition holds, so the full time
// is spent only when a test is failing.
constexpr int kWaitMs = 8000;

// Fixes the type so that a test can hand a device to the wrong setter on purpose. The label may
// stay empty where only a selection is made: the Input row selects mic without one.
AudioDevice input(const QString &id, const QString &label = {})
{
    return {id, label, AudioDeviceType::input};
}
AudioDevice output(const QString &id, const QString &label = {})
{
    return {id, label, AudioDeviceType::output};
}

// Fixture with one speaker, spk, and one microphone, mic. The provider's question to the system
// passes through a hook that counts it and can be given another answer.
class AudioDevices : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A failed start ends SetUp here, and GoogleTest then skips the test body, so no test runs
        // with a null provider.
        ASSERT_TRUE(pulse.start({
            QStringLiteral(
                "module-null-sink sink_name=spk sink_properties=device.description=Test-Speaker"),
            QStringLiteral("module-null-source source_name=mic description=Test-Microphone"),
        })) << pulse.error().toStdString();
        makeProvider();
        // Drops what start-up logged, so that a comparison of whole log sequences covers the
        // test's own calls alone.
        logs.clear();
    }

    void makeProvider()
    {
        // The old provider was built on the old engine, so it has to go before the engine is
        // replaced. On the first call there is nothing to reset.
        provider.reset();
        engine = std::make_unique<MediaEngine>();
        // systemAnswer is looked up at each question, not when the provider is built, so a test
        // can set it after SetUp. While it is empty the real system query answers. The counter
        // rises in both cases.
        provider = std::make_unique<AudioDevicesDataProvider>(*engine, [this](Direction d) {
            ++systemQueries;
            return systemAnswer ? systemAnswer(d) : DefaultAudioDeviceQuery::defaultEndpoint(d);
        });
    }

    // Reads pactl's tab-separated listing, with the module index in the first field and its name
    // in the second, and unloads each module of exactly that name. A line with 7 and
    // module-null-sink unloads module 7. Finding no match counts as success; the first failed
    // unload returns false and leaves the remaining ones loaded.
    bool unloadModulesOf(const QString &name)
    {
        const auto modules = pulse.pactl({u"list"_qs, u"short"_qs, u"modules"_qs});
        if (!modules)
            return false;
        for (const QString &line : modules->split(u'\n')) {
            if (line.section(u'\t', 1, 1) == name
                && !pulse.unloadModule(line.section(u'\t', 0, 0).toInt()))
                return false;
        }
        return true;
    }

    // Loads a module and waits until the engine lists id (or, with present false, until it
    // stops listing it).
    bool waitListed(const QString &id, bool present = true)
    {
        // Asks both directions in each round, so one helper serves sinks and sources alike. Each
        // round also logs its listings, so a test that compares the whole log should not wait here
        // first. A listing without a value counts as not holding the id.
        return QTest::qWaitFor(
            [&] {
                const Devices in = awaitSync(provider->getInputDevices());
                const Devices out = awaitSync(provider->getOutputDevices());
                const bool found
                    = (in
                       && std::any_of(in->begin(), in->end(),
                                      [&](const AudioDevice &d) { return d.id == id; }))
                      || (out && std::any_of(out->begin(), out->end(), [&](const AudioDevice &d) {
                              return d.id == id;
                          }));
                return found == present;
            },
            kWaitMs);
    }

    // Matches the whole message, which is the operation's name; the text of the failure sits apart
    // in the entry's error. Returns the first match or null, and points into the captured entries,
    // so read it before the log is cleared.
    const LogCapture::Entry *errorLine(const QString &message) const
    {
        for (const auto &e : logs.entries()) {
            if (e.level == LogLevel::Error && e.message == message)
                return &e;
        }
        return nullptr;
    }

    // Members are destroyed from last to first, which takes the provider down before its engine
    // and the engine before the sound server. Keep this order when adding members.
    PulseServer pulse;
    std::unique_ptr<MediaEngine> engine;
    std::unique_ptr<AudioDevicesDataProvider> provider;
    // Questions put to the system, whoever answered them. A test expecting 0 proves that the
    // provider decided from the engine's list alone.
    int systemQueries = 0;
    AudioDevicesDataProvider::DefaultEndpointQuery systemAnswer;
    LogCapture logs;
};

// A system that was asked and names no device: the task completes normally without a value, unlike
// failingAnswer, which ends in an exception.
QCoro::Task<std::optional<SystemAudioEndpoint>> noAnswer(Direction)
{
    co_return std::nullopt;
}

QCoro::Task<std::optional<SystemAudioEndpoint>> failingAnswer(Direction)
{
    throw MediaError("the sound server did not answer");
    // Never reached, but it makes the function a coroutine. Without it the exception would leave
    // the call itself instead of being kept in the task and thrown when the task is awaited.
    co_return std::nullopt;
}

} // namespace

// An engine device brings its own kind, and a kind that is neither audio input nor audio output,
// the empty one included, becomes unknown instead of failing.
TEST(AudioDeviceMapping, TypesFollowTheEngineKindAndTheAskedDirection)
{
    const struct
    {
        const char *kind;
        AudioDeviceType type;
    } rows[] = {{"audioinput", AudioDeviceType::input},
                {"audiooutput", AudioDeviceType::output},
                {"videoinput", AudioDeviceType::unknown},
                {"", AudioDeviceType::unknown}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.kind);
        EXPECT_EQ(AudioDeviceMapping::fromMediaDeviceInfo(
                      {u"id"_qs, u"group"_qs, QString::fromLatin1(row.kind), u"Label"_qs}),
                  (AudioDevice{u"id"_qs, u"Label"_qs, row.type}));
    }
    // An endpoint does not say whether it plays or records, so the direction asked for decides:
    // this same spk maps to an output for Render and to an input for Capture.
    const SystemAudioEndpoint endpoint{u"spk"_qs, u"Speaker"_qs, u"icon"_qs, false};
    EXPECT_EQ(AudioDeviceMapping::fromWin32AudioDevice(endpoint, Direction::Render),
              output(u"spk"_qs, u"Speaker"_qs));
    EXPECT_EQ(AudioDeviceMapping::fromWin32AudioDevice(endpoint, Direction::Capture),
              input(u"spk"_qs, u"Speaker"_qs));
}

TEST_F(AudioDevices, ListsEachDirectionAndTheSystemsDefaults)
{
    EXPECT_EQ(awaitSync(provider->getInputDevices()),
              Devices(QList{input(u"mic"_qs, u"Test-Microphone"_qs)}));
    EXPECT_EQ(awaitSync(provider->getOutputDevices()),
              Devices(QList{output(u"spk"_qs, u"Test-Speaker"_qs)}));
    EXPECT_EQ(awaitSync(provider->getDefaultInputDevice()),
              std::optional(input(u"mic"_qs, u"Test-Microphone"_qs)));
    EXPECT_EQ(awaitSync(provider->getDefaultOutputDevice()),
              std::optional(output(u"spk"_qs, u"Test-Speaker"_qs)));
    // Only the two default lookups ask the system; the plain listings do not.
    EXPECT_EQ(systemQueries, 2);
    // Fixes how a default is found: the lookup logs its own name and then lists that direction,
    // which logs again. Two listings and two lookups of two lines each make the six lines, in this
    // order.
    EXPECT_EQ(logs.matching({u"AudioDevicesDataProvider:"_qs}),
              (QStringList{u"AudioDevicesDataProvider:getInputDevices"_qs,
                           u"AudioDevicesDataProvider:getOutputDevices"_qs,
                           u"AudioDevicesDataProvider:getDefaultInputDevice"_qs,
                           u"AudioDevicesDataProvider:getInputDevices"_qs,
                           u"AudioDevicesDataProvider:getDefaultOutputDevice"_qs,
                           u"AudioDevicesDataProvider:getOutputDevices"_qs}));
}

TEST_F(AudioDevices, WithoutOutputsTheDefaultOutputIsNoneAndTheSystemIsNotAsked)
{
    ASSERT_TRUE(unloadModulesOf(u"module-null-sink"_qs));
    // The engine may learn of the removal only after the unload has returned, so the checks below
    // wait for its list to change.
    ASSERT_TRUE(waitListed(u"spk"_qs, false));
    // A list that is present but empty, which is not the same as no answer.
    EXPECT_EQ(awaitSync(provider->getOutputDevices()), Devices(QList<AudioDevice>{}));
    EXPECT_EQ(awaitSync(provider->getDefaultOutputDevice()), std::nullopt);
    // With nothing listed, the lookup ends before the system is asked, and having no default is
    // then a plain answer without an error line.
    EXPECT_EQ(systemQueries, 0);
    EXPECT_EQ(errorLine(u"AudioDevicesDataProvider:getDefaultOutputDevice"_qs), nullptr);
    // The other direction is untouched.
    EXPECT_EQ(awaitSync(provider->getDefaultInputDevice()),
              std::optional(input(u"mic"_qs, u"Test-Microphone"_qs)));
}

namespace {

// One way in which the system gives no default, with the name that goes into the test's title.
struct SystemFailure
{
    const char *name;
    AudioDevicesDataProvider::DefaultEndpointQuery answer;
};

class AudioDevicesSystemFailure : public AudioDevices,
                                  public ::testing::WithParamInterface<SystemFailure>
{};

} // namespace

// Both devices are listed here, so both lookups do reach the system. A missing answer and an
// exception must look the same to the caller: no default, with an error logged under the lookup's
// name.
TEST_P(AudioDevicesSystemFailure, GivesNoDefaultAndLogsIt)
{
    systemAnswer = GetParam().answer;
    EXPECT_EQ(awaitSync(provider->getDefaultInputDevice()), std::nullopt);
    EXPECT_EQ(awaitSync(provider->getDefaultOutputDevice()), std::nullopt);
    EXPECT_EQ(systemQueries, 2);
    EXPECT_NE(errorLine(u"AudioDevicesDataProvider:getDefaultInputDevice"_qs), nullptr);
    EXPECT_NE(errorLine(u"AudioDevicesDataProvider:getDefaultOutputDevice"_qs), nullptr);
}

// GoogleTest builds each test's title from the row's name, so names must be unique and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Rows, AudioDevicesSystemFailure,
                         ::testing::Values(SystemFailure{"NoAnswer", &noAnswer},
                                           SystemFailure{"Failure", &failingAnswer}),
                         [](const auto &info) { return std::string(info.param.name); });

// Separates two outcomes: listings and defaults simply come back empty, while testing or selecting
// a microphone is a failure and is logged.
TEST_F(AudioDevices, WithoutASoundServerThereAreNoDevicesAndNoMicrophone)
{
    pulse.stop();
    pulse.pointAtNothing();
    // Built again after the stop, so that the new engine starts without a server instead of losing
    // one it was using.
    makeProvider();
    // No devices is data, not a failure.
    EXPECT_EQ(awaitSync(provider->getInputDevices()), Devices(QList<AudioDevice>{}));
    EXPECT_EQ(awaitSync(provider->getOutputDevices()), Devices(QList<AudioDevice>{}));
    EXPECT_EQ(awaitSync(provider->getDefaultInputDevice()), std::nullopt);
    EXPECT_EQ(awaitSync(provider->getDefaultOutputDevice()), std::nullopt);
    EXPECT_EQ(systemQueries, 0);
    EXPECT_FALSE(awaitSync(provider->checkAudioDevicesAreAvailable()));
    awaitSync(provider->setInputDevice(input(u"mic"_qs)));
    EXPECT_TRUE(engine->selectedInput().isEmpty());
    QStringList errors;
    for (const auto &e : logs.entries()) {
        if (e.level == LogLevel::Error)
            errors << e.message;
    }
    // Comparing the complete list also proves that the four lookups above logged no error.
    EXPECT_EQ(errors, (QStringList{u"AudioDevicesDataProvider:checkAudioDevicesAreAvailable"_qs,
                                   u"AudioDevicesDataProvider:setInputDevice"_qs}));
}

TEST_F(AudioDevices, TheMicrophoneTestOpensAndReleasesAndReportsAnUnpluggedOne)
{
    EXPECT_TRUE(awaitSync(provider->checkAudioDevicesAreAvailable()));
    // The check opens the microphone for real, so a count of zero afterwards shows that its stream
    // was closed again.
    EXPECT_EQ(pulse.phoneStreams(), 0);

    const int module = pulse.loadModule(u"module-null-source"_qs, u"source_name=usbmic"_qs);
    ASSERT_GE(module, 0);
    // The engine refuses a device it does not have, as the Unplugged row below shows, so the new
    // microphone must be listed before it is chosen.
    ASSERT_TRUE(waitListed(u"usbmic"_qs));
    awaitSync(provider->setInputDevice(input(u"usbmic"_qs)));
    ASSERT_EQ(engine->selectedInput(), u"usbmic"_qs);
    // The choice now points at a device that is gone, while mic is still there. The check must
    // fail on the chosen one and not fall back to the other.
    ASSERT_TRUE(pulse.unloadModule(module));
    EXPECT_FALSE(awaitSync(provider->checkAudioDevicesAreAvailable()));
    EXPECT_NE(errorLine(u"AudioDevicesDataProvider:checkAudioDevicesAreAvailable"_qs), nullptr);
    EXPECT_EQ(pulse.phoneStreams(), 0);
}

namespace {

// One selection and the state it must leave behind. Both selected ids are given in each row, empty
// for nothing selected, so a change that landed on the other direction would be caught.
struct SelectionCase
{
    const char *name;
    bool asInput; // setInputDevice, else setOutputDevice
    AudioDevice device;
    QString selectedInput;
    QString selectedOutput;
    QString error; // the logged error text, empty when none
};

class AudioDevicesSelection : public AudioDevices,
                              public ::testing::WithParamInterface<SelectionCase>
{};

} // namespace

TEST_P(AudioDevicesSelection, ReachesTheEngineOnlyWithTheRightDirection)
{
    const SelectionCase c = GetParam();
    // A refusal is logged under the name of the setter that was called, so the error is looked for
    // there.
    const QString operation = c.asInput ? u"AudioDevicesDataProvider:setInputDevice"_qs
                                        : u"AudioDevicesDataProvider:setOutputDevice"_qs;
    if (c.asInput)
        awaitSync(provider->setInputDevice(c.device));
    else
        awaitSync(provider->setOutputDevice(c.device));
    EXPECT_EQ(engine->selectedInput(), c.selectedInput);
    EXPECT_EQ(engine->selectedOutput(), c.selectedOutput);
    const LogCapture::Entry *error = errorLine(operation);
    if (c.error.isEmpty()) {
        // The streamed text is evaluated only when the expectation fails, and then error is not
        // null.
        EXPECT_EQ(error, nullptr) << error->error.text.toStdString();
    } else {
        // Has to be an ASSERT: it leaves the test before the null pointer would be read.
        ASSERT_NE(error, nullptr);
        EXPECT_TRUE(error->error.text.contains(c.error)) << error->error.text.toStdString();
    }
}

// Each refusal has a single possible cause. UnknownAsInput names mic, which exists, so only the
// type can be at fault; the Unplugged row has the right type, so only the missing device can.
INSTANTIATE_TEST_SUITE_P(
    Rows, AudioDevicesSelection,
    ::testing::Values(SelectionCase{"Input", true, input(u"mic"_qs), u"mic"_qs, {}, {}},
                      SelectionCase{"Output", false, output(u"spk"_qs), {}, u"spk"_qs, {}},
                      SelectionCase{"OutputAsInput",
                                    true,
                                    output(u"spk"_qs),
                                    {},
                                    {},
                                    u"Wrong device type: AudioDeviceType.output"_qs},
                      SelectionCase{"InputAsOutput",
                                    false,
                                    input(u"mic"_qs),
                                    {},
                                    {},
                                    u"Wrong device type: AudioDeviceType.input"_qs},
                      SelectionCase{"UnknownAsInput",
                                    true,
                                    AudioDevice{u"mic"_qs, {}, AudioDeviceType::unknown},
                                    {},
                                    {},
                                    u"Wrong device type: AudioDeviceType.unknown"_qs},
                      // Typed right, but the engine has no such device (unplugged): it refuses.
                      SelectionCase{"Unplugged", false, output(u"gone"_qs), {}, {}, u"no such"_qs}),
    [](const auto &info) { return std::string(info.param.name); });

// ---- change listeners ----------------------------------------------------------------------

namespace {

// Writes the name down before running also, so a listener that throws or edits the list is still
// recorded. calls is captured by reference and has to live for as long as changes can be told.
AudioDevicesChangeListenerPtr recorder(QStringList &calls, const QString &name,
                                       std::function<void()> also = {})
{
    return std::make_shared<AudioDevicesChangeListener>(
        AudioDevicesChangeListener{[&calls, name, also] {
            calls << name;
            if (also)
                also();
        }});
}

// Whether calls is made of whole rounds, each equal to round.
bool wholeRounds(const QStringList &calls, const QStringList &round)
{
    // Loading one module may be told as several changes, so the number of calls is not fixed, but
    // each change must run through the complete list. With a round of A, F, C, A, eight calls can
    // be two rounds, while six cannot pass. No calls at all fail too. round must not be empty, as
    // its size is the divisor.
    if (calls.isEmpty() || calls.size() % round.size() != 0)
        return false;
    for (qsizetype i = 0; i < calls.size(); i += round.size()) {
        if (calls.mid(i, round.size()) != round)
            return false;
    }
    return true;
}

} // namespace

TEST_F(AudioDevices, TellsEveryListenerInOrderAndGoesOnPastAFailingOne)
{
    QStringList calls;
    auto a = recorder(calls, u"A"_qs);
    // Throws after its name is recorded, so the C and A that follow show that the round went on.
    auto failing = recorder(calls, u"F"_qs, [] { throw std::runtime_error("listener broke"); });
    auto c = recorder(calls, u"C"_qs);
    provider->addListener(a);
    provider->addListener(failing);
    // Takes no place in the list: the expected round has four names for five additions.
    provider->addListener(nullptr);
    provider->addListener(c);
    provider->addListener(a);               // twice
    awaitSync(provider->getInputDevices()); // the devices present at the start are no change
    // Runs the event loop for a moment, so that a notice sent by mistake would have time to
    // arrive.
    QTest::qWait(100);
    EXPECT_TRUE(calls.isEmpty());

    ASSERT_GE(pulse.loadModule(u"module-null-sink"_qs, u"sink_name=headset"_qs), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return calls.size() >= 4; }, kWaitMs));
    // The wait above may end in the middle of a further round; this gives it time to finish before
    // whole rounds are checked.
    QTest::qWait(50);
    EXPECT_TRUE(wholeRounds(calls, {u"A"_qs, u"F"_qs, u"C"_qs, u"A"_qs}))
        << calls.join(u',').toStdString();
    const auto broke = errorLine(u"AudioDevicesDataProvider:AudioDevicesChangeListener"_qs);
    ASSERT_NE(broke, nullptr);
    EXPECT_TRUE(broke->error.text.contains(u"listener broke")) << broke->error.text.toStdString();

    // One removal takes one of the two entries; null changes nothing.
    provider->removeListener(a);
    provider->removeListener(nullptr);
    calls.clear();
    // Takes away both spk and headset, so more than one round may follow.
    ASSERT_TRUE(unloadModulesOf(u"module-null-sink"_qs));
    ASSERT_TRUE(QTest::qWaitFor([&] { return calls.size() >= 3; }, kWaitMs));
    QTest::qWait(50);
    // The remaining A comes last, so the removal took the earlier of its two entries; otherwise
    // the round would be A, F, C.
    EXPECT_TRUE(wholeRounds(calls, {u"F"_qs, u"C"_qs, u"A"_qs})) << calls.join(u',').toStdString();
}

TEST_F(AudioDevices, AListenerMayChangeTheListWhileAChangeIsTold)
{
    QStringList calls;
    AudioDevicesChangeListenerPtr b = recorder(calls, u"B"_qs);
    // Declared before it is assigned because C's own callback names it. The callback captures the
    // variable by reference and reads it only when it runs.
    AudioDevicesChangeListenerPtr c;
    AudioDevicesChangeListenerPtr d = recorder(calls, u"D"_qs);
    bool first = true;
    // A, on the first change only, removes B (still to come) and adds D.
    auto a = recorder(calls, u"A"_qs, [&] {
        // Returns the old value and clears the flag in one step, so only the first call goes on.
        // Without it each round would add D once more.
        if (!std::exchange(first, false))
            return;
        provider->removeListener(b);
        provider->addListener(d);
    });
    // C removes itself.
    c = recorder(calls, u"C"_qs, [&] { provider->removeListener(c); });
    provider->addListener(a);
    provider->addListener(b);
    provider->addListener(c);
    awaitSync(provider->getInputDevices());

    ASSERT_GE(pulse.loadModule(u"module-null-sink"_qs, u"sink_name=headset"_qs), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return calls.size() >= 2; }, kWaitMs));
    // D missed the first change, so a second device is needed to give it a turn.
    ASSERT_GE(pulse.loadModule(u"module-null-sink"_qs, u"sink_name=dock"_qs), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return calls.contains(u"D"_qs); }, kWaitMs));
    QTest::qWait(50);
    // The first change: B was removed before its turn, D came too late for it.
    EXPECT_EQ(calls.mid(0, 2), (QStringList{u"A"_qs, u"C"_qs}));
    // After the first round B and C are gone and D stands behind A, so a good run reads A, C, A,
    // D, with A, D repeated for each further change.
    EXPECT_TRUE(wholeRounds(calls.mid(2), {u"A"_qs, u"D"_qs})) << calls.join(u',').toStdString();
}

// ---- the chosen devices carry the next call -------------------------------------------------

namespace {

// Two phones wired crosswise. The 440 Hz tone goes into sink toneA, whose monitor feeds micA;
// engine A captures it and engine B plays it on spkB, where earB listens. The 880 Hz tone runs the
// other way, from toneB through micB and engine B to spkA and earA.
class ChosenDevices : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // "quiet" and "spkDefault" are the server's defaults: a call that ignored the choice
        // would capture silence and play where nobody listens.
        ASSERT_TRUE(pulse.start({
            QStringLiteral("module-null-sink sink_name=spkDefault"),
            QStringLiteral("module-null-source source_name=quiet"),
            QStringLiteral("module-null-sink sink_name=toneA"),
            QStringLiteral("module-null-sink sink_name=toneB"),
            QStringLiteral("module-null-sink sink_name=spkA"),
            QStringLiteral("module-null-sink sink_name=spkB"),
            QStringLiteral("module-remap-source master=toneA.monitor source_name=micA"),
            QStringLiteral("module-remap-source master=toneB.monitor source_name=micB"),
        })) << pulse.error().toStdString();
        ASSERT_TRUE(pulse.pactl({u"set-default-sink"_qs, u"spkDefault"_qs}));
        ASSERT_TRUE(pulse.pactl({u"set-default-source"_qs, u"quiet"_qs}));
        MediaEngineOptions options;
        // Keeps the media connection between the two engines on the loopback interface.
        options.iceLocalAddresses = {QStringLiteral("127.0.0.1")};
        engineA = std::make_unique<MediaEngine>(options);
        engineB = std::make_unique<MediaEngine>(options);
        engineA->warmUp();
        // Only engine A is driven through the provider. Engine B gets its devices directly, so the
        // provider's effect is confined to one side of the call.
        devicesA = std::make_unique<AudioDevicesDataProvider>(*engineA);
        awaitSync(engineB->enumerateDevices());
        awaitSync(engineB->selectAudioInput({{u"deviceId"_qs, u"micB"_qs}}));
        awaitSync(engineB->selectAudioOutput({{u"deviceId"_qs, u"spkB"_qs}}));
        toneA = std::make_unique<TonePlayer>(u"toneA"_qs, 440);
        toneB = std::make_unique<TonePlayer>(u"toneB"_qs, 880);
        earA = std::make_unique<ToneProbe>(u"spkA.monitor"_qs);
        earB = std::make_unique<ToneProbe>(u"spkB.monitor"_qs);
        ASSERT_TRUE(toneA->start() && toneB->start() && earA->start() && earB->start());
    }

    // Matches a reading louder than -40 dB whose frequency is within 5 percent of the wanted one.
    // That is 418 to 462 Hz for 440 and 836 to 924 Hz for 880, so neither tone passes for the
    // other, and the loudness limit rules out silence.
    static auto hears(double frequency)
    {
        return [frequency](const ToneProbe::Reading &r) {
            return r.rmsDb > -40 && std::abs(r.frequencyHz - frequency) < frequency * 0.05;
        };
    }

    PulseServer pulse;
    std::unique_ptr<MediaEngine> engineA;
    std::unique_ptr<MediaEngine> engineB;
    std::unique_ptr<AudioDevicesDataProvider> devicesA;
    std::unique_ptr<TonePlayer> toneA;
    std::unique_ptr<TonePlayer> toneB;
    std::unique_ptr<ToneProbe> earA;
    std::unique_ptr<ToneProbe> earB;
};

} // namespace

TEST_F(ChosenDevices, TheNextCallCapturesAndPlaysOnTheChosenDevices)
{
    const Devices inputs = awaitSync(devicesA->getInputDevices());
    const Devices outputs = awaitSync(devicesA->getOutputDevices());
    ASSERT_TRUE(inputs && outputs);
    // An id that is not listed gives a default device, which cannot lead to micA being selected,
    // so the assertion below then stops the test.
    const auto pick = [](const QList<AudioDevice> &list, const QString &id) {
        const auto it = std::find_if(list.begin(), list.end(),
                                     [&](const AudioDevice &d) { return d.id == id; });
        return it == list.end() ? AudioDevice{} : *it;
    };
    // Chosen before the sessions are created, since the selection is meant for the next call.
    awaitSync(devicesA->setInputDevice(pick(*inputs, u"micA"_qs)));
    awaitSync(devicesA->setOutputDevice(pick(*outputs, u"spkA"_qs)));
    ASSERT_EQ(engineA->selectedInput(), u"micA"_qs);

    {
        const MediaSessionOptions options{{}, 500};
        auto a = engineA->createSession(options);
        auto b = engineB->createSession(options);
        // The order is fixed by the offer and answer exchange: b needs a's offer to answer, and a
        // can take the answer only afterwards.
        const QString offer = awaitSync(a->createOffer(MediaSession::Direction::SendRecv));
        const QString answer = awaitSync(b->createAnswer(offer, MediaSession::Direction::SendRecv));
        awaitSync(a->setRemoteAnswer(answer));
        // Each ear must hear the other side's tone. 880 Hz on spkA proves A's chosen speaker; 440
        // Hz on spkB proves A's chosen microphone, because the default source, quiet, would have
        // sent silence.
        EXPECT_TRUE(earA->waitFor(hears(880), 200, kWaitMs)) << earA->latest(200).frequencyHz;
        EXPECT_TRUE(earB->waitFor(hears(440), 200, kWaitMs)) << earB->latest(200).frequencyHz;
        // Both sessions are closed, and destroyed at the end of this block, before the open
        // streams are counted.
        a->close();
        b->close();
    }
    // Every device of the call is released.
    EXPECT_TRUE(QTest::qWaitFor([&] { return pulse.phoneStreams() == 0; }, kWaitMs));
}
