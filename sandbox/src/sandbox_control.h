#pragma once

#include "sandbox_http_message.h"

#include <QObject>

class Sandbox;
class SandboxTlsServer;
class SandboxPhoneControl;

// The sandbox's control interface: plain HTTP on 127.0.0.1 through which a test or a person
// pushes event frames, injects failures, scripts answers and reads what the service received.
//
//   GET    /control/status                  ports and the CA path
//   GET    /control/requests[?method=m]     recorded API requests (raw headers and bodies)
//   DELETE /control/requests
//   GET    /control/state                   uploaded settings, availability reports, sign-outs
//   POST   /control/fault   {"kind": "status"|"drop"|"body", "path", "method", "status", "body",
//                            "times"}       failure of matching API requests (times -1: until
//                            cleared)
//   POST   /control/https   {"refuse": bool} | {"stall": n}   connection-level failures
//   DELETE /control/faults                  clears every injected failure
//   POST   /control/answer  {"method", "body"}  the whole answer of a JSON-RPC method
//   DELETE /control/answers
//   GET    /control/events                  open channels and recorded handshakes
//   POST   /control/events/push  {"channel", "frame": {...}} or {"channel", "text": "..."}
//   POST   /control/events/drop  {"channel"}   breaks the channel's sockets
//   POST   /control/events/close {"channel"}   closes them normally
//   POST   /control/events/refuse {"refuse": bool}
//   POST   /control/events/stall  {"connections": n}
//   /control/phone/...                       the far-end phone (sandbox_phone_control.h)
//   /control/calls/record                    a call made on the telephone side joins the call
//                                            history (sandbox_call_data.h)
//   /control/power-dialer/...                campaign queues and their frames
//                                            (sandbox_power_dialer.h)
//   /control/core/...                        the main window's answers and frames
//   GET  /control/messenger                  the dialog store; POST /control/messenger/client
//        {"text", "dialogId"?, "userName"?, "integration"?, "phone"?}  a client writes;
//        /seed, /reset, /fail, /integrations, /numbers (sandbox_messenger.cpp)
//                                            (sandbox_core.h)
class SandboxControl final : public QObject
{
    Q_OBJECT
public:
    SandboxControl(Sandbox &sandbox, QObject *parent = nullptr);
    bool start(quint16 port);
    [[nodiscard]] quint16 port() const;

    SandboxHttpResponse handle(const SandboxHttpRequest &request);

private:
    Sandbox &m_sandbox;
    SandboxTlsServer *m_server;
    SandboxPhoneControl *m_phone;
};
