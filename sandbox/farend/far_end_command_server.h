#pragma once

#include "sandbox_http_message.h"

#include <QObject>
#include <memory>

class QNetworkAccessManager;
class SipCall;

class FarEndPhone;
class SandboxTlsServer;

// The far-end phone's own command port: plain HTTP on 127.0.0.1, through which the sandbox's
// control interface (or a person) tells it what to do.
//
//   POST /phone/call    {"from": number, "to": SIP user, "announce"?: {"port", "channel",
//                        "frames"}}   calls the user from that line; once that call rings, each
//                        frame goes to the sandbox's control port (events/push) on that channel
//   POST /phone/hangup                                     ends every call
//   GET  /phone/status                                     lines, calls, received key tones
class FarEndCommandServer final : public QObject
{
    Q_OBJECT
public:
    explicit FarEndCommandServer(FarEndPhone &phone, QObject *parent = nullptr);
    // Listens on 127.0.0.1:port (0: a free port).
    bool start(quint16 port);
    [[nodiscard]] quint16 port() const;

    SandboxHttpResponse handle(const SandboxHttpRequest &request);

private:
    void announce(const nlohmann::ordered_json &announcement);

    FarEndPhone &m_phone;
    SandboxTlsServer *m_server;
    QNetworkAccessManager *m_network;
};
