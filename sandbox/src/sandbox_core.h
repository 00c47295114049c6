#pragma once

#include "sandbox_http_message.h"

#include <QString>
#include <nlohmann/json.hpp>

class SandboxApi;
class SandboxEvents;
class SandboxMessenger;

// What the main window of the signed-in period asks of the service, with every answer selectable
// through the control interface: the messenger dialog counts ("getDialogsWithOutManager",
// "getOpenedDialogsByManager" on "/nexa/rpc"), the update check's severity, the project status,
// the call statistics report and the settings upload; and the event frames the main window
// reacts to, built from a short description and pushed on the right channel.
//
//   POST /control/core/dialogs    {"queue": n, "fromClient": k, "fromManager": m} or
//                                 {"queue": n, "opened": [dialog, ...]}; {"fail": true} answers
//                                 both requests with a service error
//   POST /control/core/version    {"severity": "none" | "minor" | "major" | "critical" | text}
//   POST /control/core/project    {"active": bool} or {"fail": true} (HTTP 503)
//   POST /control/core/statistics {"ok": bool}
//   POST /control/core/settings   {"accept": bool}
//   POST /control/core/push       {"eventid", "text"?, "channel"?}: the frame {"eventid", "text"}
//                                 on the account's channel (the messenger's for
//                                 "message_from_nexa"); {"raw": "..."} sends text as it stands
//   GET  /control/core            the current selections
class SandboxCore
{
public:
    using Json = nlohmann::ordered_json;

    explicit SandboxCore(SandboxApi &api);
    // The dialog store behind the messenger counts (made after the event channels).
    void setMessenger(SandboxMessenger *messenger) { m_messenger = messenger; }

    [[nodiscard]] static bool handles(const QString &path);
    SandboxHttpResponse handle(const SandboxHttpRequest &request, SandboxEvents &events);

private:
    [[nodiscard]] Json selections() const;

    SandboxApi &m_api;
    SandboxMessenger *m_messenger = nullptr;
    bool m_dialogsFail = false;
    QString m_severity = QStringLiteral("none");
    QString m_project = QStringLiteral("seeded"); // seeded, active, inactive, fail
    bool m_statisticsOk = true;
    bool m_settingsAccepted = true;
};
