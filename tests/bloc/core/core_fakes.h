#pragma once

#include "core/core_audio_devices.h"
#include "core/core_clock.h"
#include "core/core_desktop.h"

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
    struct Entry
    {
        QDateTime due;
        bool cancelled = false;
        std::function<void()> fn;
    };
    class Handle final : public CoreTimer
    {
    public:
        explicit Handle(std::shared_ptr<Entry> e) : m_entry(std::move(e)) {}
        ~Handle() override { m_entry->cancelled = true; }
        void cancel() override { m_entry->cancelled = true; }

    private:
        std::shared_ptr<Entry> m_entry;
    };

    [[nodiscard]] QDateTime now() const override { return m_now; }
    std::unique_ptr<CoreTimer> at(const QDateTime &at, std::function<void()> fn) override
    {
        return add(at, std::move(fn));
    }
    std::unique_ptr<CoreTimer> after(std::chrono::milliseconds delay,
                                     std::function<void()> fn) override
    {
        return add(m_now.addMSecs(delay.count()), std::move(fn));
    }
    void resync() override { ++resyncs; }

    // Moves the clock by ms, firing what falls due and letting the loop settle after each.
    template <typename Settle>
    void advance(qint64 ms, Settle settle)
    {
        const QDateTime end = m_now.addMSecs(ms);
        for (;;) {
            std::shared_ptr<Entry> next;
            for (const auto &e : m_entries)
                if (!e->cancelled && e->due <= end && (!next || e->due < next->due))
                    next = e;
            if (!next)
                break;
            if (next->due > m_now)
                m_now = next->due;
            next->cancelled = true;
            auto fn = next->fn; // the callback may drop its own handle
            fn();
            settle();
        }
        m_now = end;
        std::erase_if(m_entries, [](const auto &e) { return e->cancelled; });
    }
    [[nodiscard]] int pending() const
    {
        int n = 0;
        for (const auto &e : m_entries)
            n += e->cancelled ? 0 : 1;
        return n;
    }

    int resyncs = 0;

private:
    std::unique_ptr<CoreTimer> add(const QDateTime &due, std::function<void()> fn)
    {
        auto e = std::make_shared<Entry>(Entry{due, false, std::move(fn)});
        m_entries.push_back(e);
        return std::make_unique<Handle>(e);
    }
    QDateTime m_now = QDateTime(QDate(2026, 3, 2), QTime(10, 0));
    std::vector<std::shared_ptr<Entry>> m_entries;
};

// The desktop as the main state holder sees it, recording what it is asked.
class FakeCoreDesktop final : public CoreDesktop
{
public:
    QCoro::Task<> setupWindowSize(ApplicationSettings settings) override
    {
        setups << settings;
        if (failSetup)
            throw std::runtime_error("no window");
        co_return;
    }
    QCoro::Task<std::optional<QSizeF>> getSize() override { co_return size; }
    void setPreventClose(bool p) override { preventClose = p; }
    void listenWindow(QObject *context, Callback r, Callback c) override
    {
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
        notices << title + u" / " + body + (isSound ? u" (sound)" : u"");
    }
    QCoro::Task<bool> isOnline() override { co_return online; }
    void setReportingUser(const QString &id, const QString &username, const QString &sip) override
    {
        reportingUser = QStringList{id, username, sip};
    }
    void clearReportingUser() override { reportingUser.clear(); }

    // The window's and the system's notices, as the platform would deliver them (the
    // registrations stay after the state holder closes).
    void resize()
    {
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
    QCoro::Task<std::optional<QList<AudioDevice>>> getInputDevices() override { co_return inputs; }
    QCoro::Task<std::optional<QList<AudioDevice>>> getOutputDevices() override
    {
        co_return outputs;
    }
    QCoro::Task<bool> checkAudioDevicesAreAvailable() override { co_return available; }
    QCoro::Task<std::optional<AudioDevice>> getDefaultInputDevice() override
    {
        co_return defaultInput;
    }
    QCoro::Task<std::optional<AudioDevice>> getDefaultOutputDevice() override
    {
        co_return defaultOutput;
    }
    QCoro::Task<> setInputDevice(AudioDevice d) override
    {
        if (failSelect)
            throw std::runtime_error("device gone");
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
    void addListener(const AudioDevicesChangeListenerPtr &l) override { listeners.push_back(l); }
    void removeListener(const AudioDevicesChangeListenerPtr &l) override
    {
        std::erase(listeners, l);
    }
    void change()
    {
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

    std::optional<QList<AudioDevice>> inputs = QList{mic(u"mic1"_qs), mic(u"mic2"_qs)};
    std::optional<QList<AudioDevice>> outputs = QList{spk(u"spk1"_qs), spk(u"spk2"_qs)};
    bool available = true;
    std::optional<AudioDevice> defaultInput = mic(u"mic1"_qs);
    std::optional<AudioDevice> defaultOutput = spk(u"spk1"_qs);
    bool failSelect = false;
    QStringList ops;
    std::vector<AudioDevicesChangeListenerPtr> listeners;
};
