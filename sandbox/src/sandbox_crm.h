#pragma once

#include "sandbox_http_message.h"

#include <QString>
#include <nlohmann/json.hpp>

class SandboxApi;

// The service's CRM side as the sandbox plays it, from ":/sandbox/crm.json": the CRM bridge's
// caller look-up ("getCallerDataFromCRM" on "/kmo-pi/api/start", key in the "apikey" header), the
// web-site visitors on the site now ("getRealtimeUsers" there too), the visitor analytics
// ("getTpxVantrelData" on "/tpx-analytics/api_v2", "apikey"). The mini-CRM contact of a number is
// the contact book's own mini-CRM (sandbox_contacts), so a client edited there is the caller here.
//
// Control: "GET|POST /control/crm/visitors" shows or replaces the visitors on the site
// ({"visitors": [...]}, each member served as given, so tests can send broken ones).
namespace sandbox_crm {

using Json = nlohmann::ordered_json;

void install(SandboxApi &api);

// The frames the service sends when number calls: "call" (with the visitor's client id when the
// number is a known visitor), "crmData" (what the CRM knows of the number) and, for a visitor on
// the site, "live".
Json callerFrames(const QString &number, const QString &to);

} // namespace sandbox_crm
