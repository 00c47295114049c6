#pragma once

#include "sandbox_http_message.h"

#include <QObject>
#include <QString>

class QNetworkAccessManager;
class Sandbox;

// The control commands of the sandbox's far-end phone (tpx-farend, or the same phone inside a
// test), under /control/phone:
//
//   POST /control/phone/attach {"port": n}   the far-end phone's command port on 127.0.0.1
//   GET  /control/phone                      whether one is attached, the last command's outcome
//   POST /control/phone/call {"from": number, "to"?: SIP login, "account"?: id,
//                             "clientId"?, "firstName"?, "lastName"?}
//        calls the signed-in user from that number: tells the far-end phone to call, and the
//        "call" and "crmData" frames go out on the account's event channel once it rings (the
//        phone pushes them back through /control/events/push); without a phone the frames go
//        out at once. "to" and "account" default to the SIP login the service last gave a SIP
//        password for, and its account.
class SandboxPhoneControl final : public QObject
{
    Q_OBJECT
public:
    explicit SandboxPhoneControl(Sandbox &sandbox, QObject *parent = nullptr);

    [[nodiscard]] static bool handles(const QString &path);
    SandboxHttpResponse handle(const SandboxHttpRequest &request);

private:
    SandboxHttpResponse call(const nlohmann::ordered_json &body);
    // The SIP login of the last SIP-password request and the account that holds it.
    [[nodiscard]] std::pair<QString, qint64> signedInLine() const;

    Sandbox &m_sandbox;
    QNetworkAccessManager *m_network;
    quint16 m_phonePort = 0;
    nlohmann::ordered_json m_last;
};
