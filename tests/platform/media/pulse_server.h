#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>
#include <optional>

// A private PulseAudio server for one test (or the benchmark): its socket, state and client
// configuration live in a temporary folder, this process talks to it through PULSE_SERVER, and
// it is stopped by its own pid. It never autospawns anything and touches no real home folder.
class PulseServer
{
public:
    PulseServer();
    ~PulseServer();
    PulseServer(const PulseServer &) = delete;
    PulseServer &operator=(const PulseServer &) = delete;

    // Starts the server with the given extra "load-module ..." lines and waits (bounded) until it
    // answers. Points this process at it. Gives false (with error()) when it does not come up.
    bool start(const QStringList &modules = {});
    // Before start(): clients get their audio through shared memory (memfd), as from a desktop's
    // server, instead of through the socket (the default here: nothing is left behind in /dev/shm
    // by a server that was killed).
    void setSharedMemory(bool on) { m_sharedMemory = on; }
    void stop();
    [[nodiscard]] bool isRunning() const;
    [[nodiscard]] QString error() const { return m_error; }
    [[nodiscard]] QString address() const;

    // Runs pactl against the server (bounded); gives its output, or nothing on failure.
    std::optional<QString> pactl(const QStringList &arguments) const;
    // Loads a module; gives its index or -1.
    int loadModule(const QString &name, const QString &arguments = {}) const;
    bool unloadModule(int index) const;
    // How many playback and capture streams carry the property media.role=phone.
    int phoneStreams() const;
    // How many of the capture streams with media.role=phone are corked (paused by their client).
    int corkedPhoneCaptures() const;

    // Signals the server by its own pid: SIGKILL (it dies as in a crash), SIGSTOP (it hangs: it
    // takes no request and answers none) or SIGCONT. Gives false when it is not running.
    bool signal(int signalNumber) const;

    // Points this process at an address where no server runs.
    void pointAtNothing();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<QProcess> m_process;
    QString m_error;
    bool m_sharedMemory = false;
};
