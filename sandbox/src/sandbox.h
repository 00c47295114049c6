#pragma once

#include <QObject>
#include <QString>
#include <memory>
#include <nlohmann/json.hpp>

class SandboxApi;
class SandboxEvents;
class SandboxTlsServer;
class SandboxControl;
class SandboxCore;
class SandboxMessenger;

// Where and how the sandbox runs. Port 0 takes a free port.
struct SandboxOptions
{
    QString tlsDir;   // holds ca.pem, server.pem, server.key (make-test-ca.sh)
    QString seedFile; // empty: the built-in demo data
    quint16 httpsPort = 0;
    quint16 eventsPort = 0;
    quint16 controlPort = 0;
    bool control = true; // serve the control interface
};

// The local service in one object: the HTTPS API, the WSS event channels and the plain-HTTP
// control interface, all on 127.0.0.1. Tests run it in-process; the tpx-sandbox program wraps it.
class Sandbox final : public QObject
{
    Q_OBJECT
public:
    explicit Sandbox(QObject *parent = nullptr);
    ~Sandbox() override;

    // Starts every server; false with a reason in error when something cannot start.
    bool start(const SandboxOptions &options, QString *error = nullptr);

    [[nodiscard]] quint16 httpsPort() const;
    [[nodiscard]] quint16 eventsPort() const;
    [[nodiscard]] quint16 controlPort() const;
    [[nodiscard]] QString caPath() const;

    SandboxApi &api() { return *m_api; }
    SandboxEvents &events() { return *m_events; }
    SandboxCore &core() { return *m_core; }
    SandboxMessenger &messenger() { return *m_messenger; }

    // Connection-level failures of the HTTPS API: refuse connections, or accept and never answer
    // the next n connections (-1: all, 0: stop).
    void setHttpsRefusing(bool refusing);
    void setHttpsStalling(int connections);
    // Closes the open HTTPS connections (clients then open new ones).
    void closeHttpsConnections();

    // The stage file the application reads (TPX_SANDBOX_STAGE): every address on this sandbox
    // and the path of its test CA.
    [[nodiscard]] nlohmann::ordered_json stageJson() const;
    bool writeStageFile(const QString &path) const;

private:
    std::unique_ptr<SandboxApi> m_api;
    std::unique_ptr<SandboxCore> m_core;
    std::unique_ptr<SandboxMessenger> m_messenger;
    SandboxEvents *m_events = nullptr;
    SandboxTlsServer *m_https = nullptr;
    SandboxControl *m_control = nullptr;
    QString m_caPath;
};
