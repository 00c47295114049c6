#pragma once

#include "sandbox_http_message.h"

#include <QDate>
#include <QString>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>

class SandboxApi;

// The service's call data as the sandbox plays it: the call list ("GET /calls/list", key in the
// "auth-key" query member), the missed calls ("getDataForMissedCallsForTPX" on
// "/json-rpc/external", key in the "apikey" header) and the call statistics report
// ("setTellafonCallStatisticsRedis" on "/kmo"). The keys are checked as the service's gateway
// checks them: an unknown or missing key gets 401 before the request reaches the service.
//
// The seeded calls (":/sandbox/call_history.json") are placed relative to today, so the demo
// always shows recent calls; the calls of a session join them as they end (record()).
class SandboxCallData
{
public:
    using Json = nlohmann::ordered_json;

    // Registers the paths and methods on api, over the built-in call history.
    static void install(SandboxApi &api);

    SandboxCallData(const SandboxApi &api, Json history);

    SandboxHttpResponse callList(const SandboxHttpRequest &request) const;
    SandboxHttpResponse external(const SandboxHttpRequest &request) const;
    SandboxHttpResponse callStatistics(const Json &envelope) const;
    // A call the telephone side saw end joins the history as of now: POST /control/calls/record
    // {"sip": the user's SIP login, "number": the other party, "direction": "out" | "in" (the
    // user's view), "disposition": "ANSWERED" | "BUSY" | "NO ANSWER" | ..., "billsec"?,
    // "account"?: the account id when the SIP login is not one the seed names}. An incoming call
    // that was not answered is a missed call too.
    SandboxHttpResponse record(const SandboxHttpRequest &request);

    // What the sandbox reads as today (tests and demos may fix it).
    void setToday(std::function<QDate()> today) { m_today = std::move(today); }

private:
    // The account whose gateway key is key, or null.
    [[nodiscard]] const Json *accountByKey(const QString &key) const;
    [[nodiscard]] const Json *historyOf(qint64 projectId) const;
    // A seeded call with its calldate made from daysAgo and time.
    [[nodiscard]] Json placed(const Json &call) const;
    SandboxHttpResponse missedCalls(const Json &envelope, const Json &account) const;

    const SandboxApi &m_api;
    Json m_history;
    std::function<QDate()> m_today;
};
