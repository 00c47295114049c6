// The audio devices of the calls: the first load keeps the stored choices it can, a device
// change adopts the system's defaults, a choice is applied and stored, and missing devices raise
// the media error and do-not-disturb.
#include "core_bloc_fixture.h"

using namespace Qt::StringLiterals;

namespace {

using Devices = std::optional<QList<AudioDevice>>;
AudioDevice mic(const char *id)
{
    return FakeAudioDevices::mic(QString::fromLatin1(id));
}
AudioDevice spk(const char *id)
{
    return FakeAudioDevices::spk(QString::fromLatin1(id));
}

// One row pairs what the fake devices and the stored settings hold before the bloc is created with
// what state, stored user and device calls must show afterwards. The values are positional, so a
// new field has to be added to each row in the same place.
struct FirstLoadRow
{
    const char *name;
    Devices inputs;
    bool available;
    std::optional<AudioDevice> storedInput;
    std::optional<AudioDevice> storedOutput;
    // Expected.
    bool mediaError;
    std::optional<AudioDevice> selectedInput;
    std::optional<AudioDevice> selectedOutput;
    QStringList ops;
    AppStatus status;
};

class CoreBlocFirstLoadTest : public CoreBlocTest, public ::testing::WithParamInterface<FirstLoadRow>
{};

TEST_P(CoreBlocFirstLoadTest, Policy)
{
    const FirstLoadRow row = GetParam();
    devices.inputs = row.inputs;
    devices.available = row.available;
    // The fake keeps its default apart from its list. With no microphone listed, a leftover
    // default would still offer a device, and the row could not expect an unset selection.
    if (row.inputs && row.inputs->isEmpty())
        devices.defaultInput.reset();
    settings.notificationsAndSoundsSettings.audioInput = row.storedInput;
    settings.notificationsAndSoundsSettings.audioOutput = row.storedOutput;
    settingsStore->setSettings(settings);
    create();
    settle(300);

    const CoreState &s = bloc->state();
    EXPECT_EQ(s.mediaDeviceAccessError, row.mediaError);
    EXPECT_EQ(s.selectedAudioInput, row.selectedInput);
    EXPECT_EQ(s.selectedAudioOutput, row.selectedOutput);
    EXPECT_EQ(s.listAudioInputDevices, row.inputs);
    // Only real selection calls land here. A stored mic2 that is still listed gives "input mic2";
    // a stored mic9 that is gone falls back to mic1 and leaves no entry, just like a stored mic1
    // that is the default already.
    EXPECT_EQ(devices.ops, row.ops);
    EXPECT_EQ(s.appStatus, row.status);
    // The status has to reach the stored user as well as the state, since the next start reads it
    // from there.
    EXPECT_EQ(users->getUser()->appStatus, row.status);
    EXPECT_FALSE(s.isAudioDevicesListChanged);
    // The first load stores nothing.
    EXPECT_EQ(settingsStore->getSettings()->notificationsAndSoundsSettings.audioInput,
              row.storedInput);
}

const QList<AudioDevice> kMics{mic("mic1"), mic("mic2")};

INSTANTIATE_TEST_SUITE_P(
    Rows, CoreBlocFirstLoadTest,
    ::testing::Values(
        FirstLoadRow{"StoredNonDefaultDevicesKept", kMics, true, mic("mic2"), spk("spk2"), false,
                     mic("mic2"), spk("spk2"), {u"input mic2"_qs, u"output spk2"_qs},
                     AppStatus::online},
        FirstLoadRow{"StoredDeviceGoneGivesTheDefault", kMics, true, mic("mic9"), std::nullopt,
                     false, mic("mic1"), spk("spk1"), {}, AppStatus::online},
        FirstLoadRow{"StoredDefaultIsNotSelectedAgain", kMics, true, mic("mic1"), spk("spk1"),
                     false, mic("mic1"), spk("spk1"), {}, AppStatus::online},
        FirstLoadRow{"NoMicrophone", QList<AudioDevice>{}, true, mic("mic2"), std::nullopt, true,
                     std::nullopt, spk("spk1"), {}, AppStatus::dnd},
        FirstLoadRow{"MicrophoneDoesNotOpen", kMics, false, std::nullopt, std::nullopt, true,
                     mic("mic1"), spk("spk1"), {}, AppStatus::dnd}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(CoreBlocTest, AFailedDeviceQueryShowsTheErrorAndKeepsTheLists)
{
    // An unset list stands for a failed query, while an empty one means that no device exists.
    // Only the outputs fail here, yet the input list must stay unset too: half an answer is not
    // shown.
    devices.outputs.reset();
    create();
    settle(300);
    EXPECT_TRUE(bloc->state().isSelectAudioDeviceError);
    EXPECT_EQ(bloc->state().listAudioInputDevices, std::nullopt);
    EXPECT_EQ(logs.count(u"CoreBloc:CoreInitAudioDeviceEvent"_qs), 1);
    // The next change of state clears the one-shot flag.
    add(NavigatePageCoreEvent{1});
    EXPECT_FALSE(bloc->state().isSelectAudioDeviceError);
}

TEST_F(CoreBlocTest, ADeviceChangeAdoptsTheDefaultsAndStoresThem)
{
    settings.notificationsAndSoundsSettings.audioInput = mic("mic2");
    settingsStore->setSettings(settings);
    create();
    settle(300);
    EXPECT_EQ(bloc->state().selectedAudioInput, mic("mic2"));

    // mic2 stays in the list on purpose. The first load would keep it as the stored choice, but a
    // change has to move to the new default, mic3.
    devices.inputs = QList{mic("mic2"), mic("mic3")};
    devices.defaultInput = mic("mic3");
    // Drops the "input mic2" entry of the first load, so that the exact comparison below covers
    // the change alone.
    devices.ops.clear();
    devices.change();
    settle(300);
    EXPECT_EQ(bloc->state().selectedAudioInput, mic("mic3"));
    EXPECT_EQ(bloc->state().selectedAudioOutput, spk("spk1"));
    EXPECT_TRUE(bloc->state().isAudioDevicesListChanged);
    // The output is selected again as well, although its default is still spk1.
    EXPECT_EQ(devices.ops, (QStringList{u"input mic3"_qs, u"output spk1"_qs}));
    const auto stored = settingsStore->getSettings()->notificationsAndSoundsSettings;
    EXPECT_EQ(stored.audioInput, mic("mic3"));
    EXPECT_EQ(stored.audioOutput, spk("spk1"));
}

TEST_F(CoreBlocTest, DevicesThatReturnClearTheBannerButNotDoNotDisturb)
{
    devices.inputs = QList<AudioDevice>{};
    devices.defaultInput.reset();
    create();
    settle(300);
    ASSERT_TRUE(bloc->state().mediaDeviceAccessError);
    ASSERT_EQ(bloc->state().appStatus, AppStatus::dnd);
    // Waits until the do-not-disturb status has been reported, so that the report belongs to the
    // missing microphone and not to the change that follows.
    ASSERT_TRUE(waitFor([&] { return requests("catchKmoSipStatus") == 1; }));

    devices.inputs = QList{mic("mic1")};
    devices.defaultInput = mic("mic1");
    devices.change();
    settle(300);
    EXPECT_FALSE(bloc->state().mediaDeviceAccessError);
    EXPECT_EQ(bloc->state().appStatus, AppStatus::dnd);
}

TEST_F(CoreBlocTest, AChosenDeviceIsSelectedAndStored)
{
    create();
    settle(300);
    add(CoreUpdateAudioOutputEvent{spk("spk2")});
    EXPECT_EQ(bloc->state().selectedAudioOutput, spk("spk2"));
    EXPECT_EQ(settingsStore->getSettings()->notificationsAndSoundsSettings.audioOutput,
              spk("spk2"));
    EXPECT_TRUE(devices.ops.contains(u"output spk2"_qs));

    // From here the fake refuses a selection. The state must then keep mic1 from the first load,
    // raise the error flag and log once, instead of showing a device that is not in use.
    devices.failSelect = true;
    add(CoreUpdateAudioInputEvent{mic("mic2")});
    settle();
    EXPECT_TRUE(bloc->state().isSelectAudioDeviceError);
    EXPECT_EQ(bloc->state().selectedAudioInput, mic("mic1"));
    EXPECT_EQ(logs.count(u"CoreBloc:_coreUpdateAudioInputEvent"_qs), 1);
}

} // namespace
