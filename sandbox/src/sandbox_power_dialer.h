#pragma once

#include "sandbox_http_message.h"

#include <QHash>
#include <QList>
#include <QString>
#include <functional>
#include <nlohmann/json.hpp>

class SandboxApi;
class SandboxEvents;

// The service's power dialer as the sandbox plays it: "GET /power-dialer/campaign-rows/staffs/
// <staffId>" hands out the staff's campaign rows one by one from a seeded queue
// (":/sandbox/power_dialer.json"); the gateway checks "auth-key" and "x-project-id" against the
// staff's account. After the last row the answer has no "campaignRow".
//
// Control commands (on the control interface):
//   GET  /control/power-dialer                 the queues and the rows handed out so far
//   POST /control/power-dialer/queue {"staffId", "rows": [{"id", "phone_number", "fio"}]}
//                                              replaces a staff's queue
//   POST /control/power-dialer/reset           the seeded queues again
//   POST /control/power-dialer/frame {"event", "sipname"?, "account"?}
//        pushes {"eventid": event, "sipname"} on the account's notification channel; event is
//        staffWasAddedToPowerDialer, staffWasRemovedFromPowerDialer or powerDialerHasNewNumbers;
//        sipname and account default to the SIP login the service last gave a password for
//   POST /control/power-dialer/stall {"stall": true|false}
//        true: row requests get no answer until false, which answers the held ones in order
class SandboxPowerDialer
{
public:
    using Json = nlohmann::ordered_json;

    // Registers the routes for every seeded staff id and the control commands.
    static void install(SandboxApi &api, SandboxEvents &events);

    SandboxPowerDialer(SandboxApi &api, SandboxEvents &events);

    SandboxHttpResponse nextRow(qint64 staffId, const SandboxHttpRequest &request);
    SandboxHttpResponse control(const SandboxHttpRequest &request);

private:
    void reset();
    [[nodiscard]] const Json *accountOfStaff(qint64 staffId) const;
    // The SIP login the service last gave a password for, and its account id.
    [[nodiscard]] std::pair<QString, qint64> signedInLine() const;

    SandboxApi &m_api;
    SandboxEvents &m_events;
    QHash<qint64, QList<Json>> m_queues;
    Json m_handedOut = Json::array();
    bool m_stalled = false;
    // The row requests held by a stall: each answers its request when called.
    QList<std::function<void()>> m_held;
};
