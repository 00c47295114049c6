/*
 * Replaces the clock, the desktop and the audio devices so that a test decides what the code under
 * test sees and when. The desktop and audio fakes answer from public members the test sets and
 * keep what they were given for later checks. Callbacks handed in through the overrides are
 * stored, and plain methods such as resize, wake and change play them back, so registration has to
 * come before the event. Time moves only through advance, which fires the timers made by at and
 * after.
 */
#pragma once

#include "core/core_audio_devices.h"
#include "core/core_clock.h"
#include "core/core_desktop.h"
#include "manual_timers.h"

#include <QCoreApplication>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <memory>
#include <stdexcept>
#include <vector>

// A wall clock the test moves; timers fire in due order as it passes them.
class FakeCoreClock final : public CoreClock
{
public:
    [[nodiscard]] QDateTime now() const override { return m_now; }
    std::unique_ptr<CoreTimer> at(const QDateTime &at, std::function<void()> fn) override
    {
        return m_timers.add<CoreTimer>(at, 0, false, std::move(fn));
    }
    std::unique_ptr<CoreTimer> after(std::chrono::milliseconds delay,
                                     std::function<void()> fn) override
    {
        // The delay is turned into an absolute due time from the current fake time, so both kinds
        // of timer share one order. With the clock at 10:00:00, a delay of 1500 ms is due at
        // 10:00:01.500.
        return m_timers.add<CoreTimer>(m_now.addMSecs(delay.count()), 0, false, std::move(fn));
    }
    // Only counted: the fake time and the pending timers stay as they are.
    void resync() override { ++resyncs; }

    // Moves the clock by ms, firing what falls due and letting the loop settle after each.
    template <typename Settle>
    void advance(qint64 ms, Settle settle)
    {
        m_timers.advance(m_now, ms, settle);
    }
    [[nodiscard]] int pending() const { return m_timers.pending(); }

    int resyncs = 0;

private:
    // A fixed local start time keeps date-dependent results the same on every run.
    QDateTime m_now = QDateTime(QDate(2026, 3, 2), QTime(10, 0));
    ManualTimers<QDateTime> m_timers;
};

// The desktop as the main state holder sees it, recording what it is asked.
class FakeCoreDesktop final : public CoreDesktop
{
public:
    QCoro::Task<> setupWindowSize(ApplicationSettings settings) override
    {
        // Recorded before the failure check, so an attempt that throws still shows up in setups.
        setups << settings;
        if (failSetup)
            throw std::runtime_error("no window");
        // This makes the body a coroutine, so the exception above is held in the task and reaches
        // whoever awaits it, not the plain call.
        co_return;
    }
    QCoro::Task<std::optional<QSizeF>> getSize() override
    {
        auto copy = size;
        co_return copy;
    }
    void setPreventClose(bool p) override { preventClose = p; }
    void listenWindow(QObject *context, Callback r, Callback c) override
    {
        // One registration is held at a time; a second call replaces the context and both
        // callbacks.
        windowContext = context;
        resized = std::move(r);
        closeRequested = std::move(c);
    }
    void installSleepHandler(Callback w, Callback t, QObject *owner) override
    {
        sleepOwner = owner;
        wokeUp = std::move(w);
        terminateApp = std::move(t);
    }
    void notify(const QString &title, const QString &body, bool isSound) override
    {
        // Title "A" and body "B" are stored as "A / B", or "A / B (sound)" when sound is asked
        // for.
        notices << title + u" / " + body + (isSound ? u" (sound)" : u"");
    }
    QCoro::Task<bool> isOnline() override { co_return bool(online); }
    void setReportingUser(const QString &id, const QString &username, const QString &sip) override
    {
        // The order is id, username, sip. An empty list means no user is set, while three empty
        // strings still make a list of three.
        reportingUser = QStringList{id, username, sip};
    }
    void clearReportingUser() override { reportingUser.clear(); }

    // The window's and the system's notices, as the platform would deliver them (the
    // registrations stay after the state holder closes).
    void resize()
    {
        // Does nothing before listenWindow or once the context object is destroyed, since the
        // QPointer is then null.
        if (windowContext && resized)
            resized();
    }
    void requestClose()
    {
        if (windowContext && closeRequested)
            closeRequested();
    }
    void wake()
    {
        if (sleepOwner && wokeUp)
            wokeUp();
    }
    void terminate()
    {
        if (sleepOwner && terminateApp)
            terminateApp();
    }

    QList<ApplicationSettings> setups;
    bool failSetup = false;
    std::optional<QSizeF> size;
    bool preventClose = false;
    // Starts offline; a test that needs a connection sets this first.
    bool online = false;
    QStringList notices;
    QStringList reportingUser;
    QPointer<QObject> windowContext;
    QPointer<QObject> sleepOwner;
    Callback resized, closeRequested, wokeUp, terminateApp;
};

// Audio devices with scripted answers; records selections.
class FakeAudioDevices final : public CoreAudioDevices
{
public:
    // QCoro moves what co_return names, so each answer is a copy of the member.
    QCoro::Task<std::optional<QList<AudioDevice>>> getInputDevices() override
    {
        auto copy = inputs;
        co_return copy;
    }
    QCoro::Task<std::optional<QList<AudioDevice>>> getOutputDevices() override
    {
        auto copy = outputs;
        co_return copy;
    }
    QCoro::Task<bool> checkAudioDevicesAreAvailable() override { co_return bool(available); }
    QCoro::Task<std::optional<AudioDevice>> getDefaultInputDevice() override
    {
        auto copy = defaultInput;
        co_return copy;
    }
    QCoro::Task<std::optional<AudioDevice>> getDefaultOutputDevice() override
    {
        auto copy = defaultOutput;
        co_return copy;
    }
    QCoro::Task<> setInputDevice(AudioDevice d) override
    {
        if (failSelect)
            throw std::runtime_error("device gone");
        // Reached only when the selection succeeds, so unlike setups this log holds no failed
        // attempts. Choosing mic2 adds "input mic2".
        ops << u"input " + d.id;
        co_return;
    }
    QCoro::Task<> setOutputDevice(AudioDevice d) override
    {
        if (failSelect)
            throw std::runtime_error("device gone");
        ops << u"output " + d.id;
        co_return;
    }
    // Duplicates are kept: a listener added twice is told twice, and a single removal drops both
    // entries.
    void addListener(const AudioDevicesChangeListenerPtr &l) override { listeners.push_back(l); }
    void removeListener(const AudioDevicesChangeListenerPtr &l) override
    {
        std::erase(listeners, l);
    }
    void change()
    {
        // Looping over a copy lets onChange add or remove listeners without invalidating the
        // iteration. One removed during the round may still be called in it; one added waits for
        // the next change.
        for (const auto &l : std::vector(listeners))
            l->onChange();
    }

    static AudioDevice mic(const QString &id)
    {
        return AudioDevice{id, u"Mic " + id, AudioDeviceType::input};
    }
    static AudioDevice spk(const QString &id)
    {
        return AudioDevice{id, u"Speaker " + id, AudioDeviceType::output};
    }

    // No value, an empty list and a filled list are three different answers a test can give. The
    // default devices and the available flag are separate members and don't follow changes made
    // here.
    std::optional<QList<AudioDevice>> inputs = QList{mic(u"mic1"_qs), mic(u"mic2"_qs)};
    std::optional<QList<AudioDevice>> outputs = QList{spk(u"spk1"_qs), spk(u"spk2"_qs)};
    bool available = true;
    std::optional<AudioDevice> defaultInput = mic(u"mic1"_qs);
    std::optional<AudioDevice> defaultOutput = spk(u"spk1"_qs);
    bool failSelect = false;
    QStringList ops;
    std::vector<AudioDevicesChangeListenerPtr> listeners;
};
