// The repository passes every operation to its provider, logging it on the way, and gives the
// provider's answer unchanged.
#include "audio_device_repository/audio_device_repository.h"
#include "await_sync.h"
#include "log_capture.h"
#include "media/media_engine.h"
#include "printers.h"
#include "pulse_server.h"

#include <gtest/gtest.h>

TEST(AudioDeviceRepository, LogsEachOperationAndGivesTheProvidersAnswer)
{
    PulseServer pulse;
    // The null modules stand in for hardware: one speaker and one microphone, which the test
    // expects to be the defaults of their kinds.
    ASSERT_TRUE(pulse.start({
        QStringLiteral("module-null-sink sink_name=spk sink_properties=device.description=Speaker"),
        QStringLiteral("module-null-source source_name=mic description=Microphone"),
    })) << pulse.error().toStdString();
    MediaEngine engine;
    // Capturing starts before the provider is built, since the constructor's own line is the first
    // one expected.
    LogCapture logs;
    AudioDeviceRepository repository(std::make_unique<AudioDevicesDataProvider>(engine));

    // The id is the PulseAudio name and the label is its description.
    const AudioDevice mic{u"mic"_qs, u"Microphone"_qs, AudioDeviceType::input};
    const AudioDevice spk{u"spk"_qs, u"Speaker"_qs, AudioDeviceType::output};
    EXPECT_EQ(awaitSync(repository.getInputDevices()), std::optional(QList{mic}));
    EXPECT_EQ(awaitSync(repository.getOutputDevices()), std::optional(QList{spk}));
    EXPECT_EQ(awaitSync(repository.getDefaultInputDevice()), std::optional(mic));
    EXPECT_EQ(awaitSync(repository.getDefaultOutputDevice()), std::optional(spk));
    EXPECT_TRUE(awaitSync(repository.checkAudioDevicesAreAvailable()));
    awaitSync(repository.setInputDevice(mic));
    awaitSync(repository.setOutputDevice(spk));
    // The engine holds the chosen ids, which shows that the calls went past the provider and took
    // effect.
    EXPECT_EQ(engine.selectedInput(), u"mic"_qs);
    EXPECT_EQ(engine.selectedOutput(), u"spk"_qs);
    const auto listener = std::make_shared<AudioDevicesChangeListener>();
    repository.addListener(listener);
    repository.removeListener(listener);

    const QStringList lines
        = logs.matching({u"AudioDeviceRepository:"_qs, u"AudioDevicesDataProvider:"_qs});
    QStringList expected{u"AudioDevicesDataProvider:constructor"_qs};
    // The names stand in the order the operations were called above, so a call added there needs
    // its name in the same place here.
    for (const char *op : {"getInputDevices", "getOutputDevices", "getDefaultInputDevice",
                           "getDefaultOutputDevice", "checkAudioDevicesAreAvailable",
                           "setInputDevice", "setOutputDevice", "addListener", "removeListener"}) {
        // The repository logs before it calls the provider, so its line comes first.
        // getDefaultInputDevice, for example, gives three lines: the repository's, the provider's
        // and the provider's getInputDevices.
        expected << u"AudioDeviceRepository:" + QLatin1String(op)
                 << u"AudioDevicesDataProvider:" + QLatin1String(op);
        // A default is asked after its list.
        if (QByteArray(op) == "getDefaultInputDevice")
            expected << u"AudioDevicesDataProvider:getInputDevices"_qs;
        if (QByteArray(op) == "getDefaultOutputDevice")
            expected << u"AudioDevicesDataProvider:getOutputDevices"_qs;
    }
    // Whole lists are compared: 1 constructor line, 9 operations with 2 lines each and 2 list
    // lookups make 21, so an extra or repeated line fails too.
    EXPECT_EQ(lines, expected);
}
