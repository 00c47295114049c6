/*
 * Answers call history queries in the sandbox from a JSON seed bundled as a Qt resource.
 * Installing it loads the seed once and hands one shared object to a call list route, a JSON-RPC
 * route for missed calls, a statistics method and a control command. Seeded calls carry an age in
 * days instead of a date, so a query first gives a copy of each call its date, then filters, sorts
 * and cuts the list. The control command writes new calls into the same history, which is how a
 * call recorded during a test shows up in later queries.
 */
#include "sandbox_call_data.h"

#include "sandbox_api.h"
#include "sandbox_json.h"

#include <QDateTime>
#include <QFile>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QStringList>
#include <algorithm>

Q_LOGGING_CATEGORY(lcSandboxCallData, "tpx.sandbox.calls", QtInfoMsg)

namespace {

using Json = nlohmann::ordered_json;
using sandbox_json::isPlainEnvelope;
using sandbox_json::text;

// What a client may name in the "fields" parameter. One name outside this list fails the whole
// request, while a listed name that a call lacks is left out of its row.
const QStringList kCallListFields = {
    QStringLiteral("client_id"), QStringLiteral("calldate"),    QStringLiteral("caller"),
    QStringLiteral("dst"),       QStringLiteral("disposition"), QStringLiteral("billsec"),
    QStringLiteral("call_type"), QStringLiteral("client_name"), QStringLiteral("clvr_contact_id"),
};
// The members copied into a missed call row, in output order, since ordered_json keeps the order
// of insertion.
const char *const kMissedCallMembers[]
    = {"client_id",   "calldate",    "client",         "dst", "call_type", "disposition",
       "client_name", "scheme_name", "clvr_contact_id"};
// The largest page for both queries, inclusive: 1000 passes, 1001 is refused.
constexpr int kMaxLimit = 1000;

// The gateway's refusal: the request never reaches the service.
SandboxHttpResponse unauthorized(const char *message)
{
    Json body = Json::object();
    body["message"] = message;
    return SandboxHttpResponse::json(body, 401);
}

// Call list errors nest the text as {"error": {"message": ...}}, unlike the gateway's flat
// {"message": ...}.
Json listError(const QString &message)
{
    Json error = Json::object();
    error["message"] = message.toStdString();
    Json body = Json::object();
    body["error"] = std::move(error);
    return body;
}

// The id is taken as Json so that it goes back with the type it came in, or as null when the
// request had none that could be read.
Json rpcError(const Json &id, int code, const char *message)
{
    Json body = Json::object();
    body["jsonrpc"] = "2.0";
    body["id"] = id;
    body["error"] = Json{{"code", code}, {"message", message}};
    return body;
}

// {"id": 1, "jsonrpc": "2.0", "method", "params"} exactly, in that order, params a map.
bool isNumericEnvelope(const Json &envelope)
{
    // The size check comes first because the steps below advance the iterator three times without
    // testing for the end. Comparing positions works because ordered_json keeps the members as
    // they arrived, so an envelope that starts with "jsonrpc" is refused even if all four members
    // are there.
    if (!envelope.is_object() || envelope.size() != 4)
        return false;
    auto it = envelope.begin();
    if (it.key() != "id" || !it->is_number_integer())
        return false;
    ++it;
    if (it.key() != "jsonrpc" || *it != "2.0")
        return false;
    ++it;
    if (it.key() != "method" || !it->is_string())
        return false;
    ++it;
    return it.key() == "params" && it->is_object();
}

// Reads the local wall-clock string that placed() writes, so a call has to go through placed()
// before it is sorted or compared by time.
QDateTime callTime(const Json &call)
{
    return QDateTime::fromString(text(call.value("calldate", Json())),
                                 QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

void sortByTime(QList<Json> &calls, bool descending)
{
    // Calls of the same second keep their history order in both directions, because the sort is
    // stable and descending order has its own comparison instead of a reversed result. With new
    // calls put at the front of the history, the later of two equal ones comes first in a
    // descending list.
    std::stable_sort(calls.begin(), calls.end(), [descending](const Json &a, const Json &b) {
        return descending ? callTime(a) > callTime(b) : callTime(a) < callTime(b);
    });
}

} // namespace

void SandboxCallData::install(SandboxApi &api)
{
    Json history = Json::object();
    QFile file(QStringLiteral(":/sandbox/call_history.json"));
    if (file.open(QIODevice::ReadOnly)) {
        const QByteArray bytes = file.readAll();
        // With exceptions turned off, bad JSON gives a discarded value. That is no object, so the
        // check below catches it together with a seed whose top level is a list.
        history = Json::parse(bytes.constData(), bytes.constData() + bytes.size(), nullptr, false);
    }
    if (!history.is_object()) {
        qCWarning(lcSandboxCallData) << "unreadable call history seed: no calls are served";
        history = Json::object();
    }
    // Each handler captures this pointer, so the object lives as long as one of them is
    // registered, and they all see the same history.
    const auto data = std::make_shared<SandboxCallData>(api, std::move(history));
    api.registerRoute("GET", QStringLiteral("/calls/list"),
                      [data](const SandboxHttpRequest &r) { return data->callList(r); });
    api.registerRoute("POST", QStringLiteral("/json-rpc/external"),
                      [data](const SandboxHttpRequest &r) { return data->external(r); });
    api.registerMethod(QStringLiteral("/kmo"), QStringLiteral("setTellafonCallStatisticsRedis"),
                       [data](const Json &e) { return data->callStatistics(e); });
    api.registerControl("POST", QStringLiteral("/control/calls/record"),
                        [data](const SandboxHttpRequest &r) { return data->record(r); });
}

// The current day is a function and not a stored date, so a sandbox left running past midnight
// moves its seeded calls along with the calendar.
SandboxCallData::SandboxCallData(const SandboxApi &api, Json history)
    : m_api(api)
    , m_history(std::move(history))
    , m_today([] { return QDate::currentDate(); })
{}

const SandboxCallData::Json *SandboxCallData::accountByKey(const QString &key) const
{
    // An empty key is turned away before the search, so it can't equal the key of an account whose
    // own key reads as empty.
    if (key.isEmpty())
        return nullptr;
    for (const SandboxSeed::User &user : m_api.seed().users())
        for (const Json &account : user.accounts)
            if (text(account.value("kongAuthKey", Json())) == key)
                return &account;
    return nullptr;
}

// Returns null for a project without an entry. The queries treat that as an empty history, not as
// an error.
const SandboxCallData::Json *SandboxCallData::historyOf(qint64 projectId) const
{
    const auto accounts = m_history.find("accounts");
    if (accounts == m_history.end() || !accounts->is_array())
        return nullptr;
    for (const Json &entry : *accounts)
        if (entry.value("projectId", qint64(-1)) == projectId)
            return &entry;
    return nullptr;
}

// Works on a copy, so the history keeps its relative days. If today is the 15th, a call with
// daysAgo 2 and time 09:30:00 gets the 13th at 09:30:00. Without daysAgo it falls on today.
SandboxCallData::Json SandboxCallData::placed(const Json &call) const
{
    Json out = call;
    const QDate day = m_today().addDays(-call.value("daysAgo", 0));
    const QTime time
        = QTime::fromString(text(call.value("time", Json())), QStringLiteral("HH:mm:ss"));
    // A missing or malformed time becomes noon, so that calldate always holds a full time that
    // callTime() can parse.
    out["calldate"] = QDateTime(day, time.isValid() ? time : QTime(12, 0))
                          .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))
                          .toStdString();
    return out;
}

// The checks run in a fixed order and the first one that fails decides the answer: key, from,
// filters, fields, limit, order. The key selects the account, so the query itself never names a
// project.
SandboxHttpResponse SandboxCallData::callList(const SandboxHttpRequest &request) const
{
    const QUrlQuery &query = request.query;
    const QString key = query.queryItemValue(QStringLiteral("auth-key"), QUrl::FullyDecoded);
    if (key.isEmpty())
        return unauthorized("No API key found in request");
    const Json *account = accountByKey(key);
    if (!account)
        return unauthorized("Invalid authentication credentials");

    const QDate from = QDate::fromString(
        query.queryItemValue(QStringLiteral("from"), QUrl::FullyDecoded), Qt::ISODate);
    if (!from.isValid())
        return SandboxHttpResponse::json(listError(QStringLiteral("Invalid parameter: from")));

    // The whole filter has to match: "employee_number=101" yields 101, while a second condition or
    // a non-digit fails it.
    static const QRegularExpression employeeFilter(QStringLiteral(R"(^employee_number=(\d+)$)"));
    const auto filter
        = employeeFilter.match(query.queryItemValue(QStringLiteral("filters"), QUrl::FullyDecoded));
    if (!filter.hasMatch())
        return SandboxHttpResponse::json(listError(QStringLiteral("Invalid parameter: filters")));
    const QString employee = filter.captured(1);

    // Splitting keeps empty parts, so a missing parameter or a doubled comma yields an empty name,
    // which the loop below refuses as unknown.
    const QStringList fields
        = query.queryItemValue(QStringLiteral("fields"), QUrl::FullyDecoded).split(u',');
    for (const QString &field : fields)
        if (!kCallListFields.contains(field))
            return SandboxHttpResponse::json(listError(u"Unknown field: " + field));

    // toInt() returns 0 on failure, and 0 is a valid limit that gives an empty list, so the flag
    // is needed to tell the two apart.
    bool numeric = false;
    const int limit
        = query.queryItemValue(QStringLiteral("limit"), QUrl::FullyDecoded).toInt(&numeric);
    if (!numeric || limit < 0 || limit > kMaxLimit)
        return SandboxHttpResponse::json(listError(QStringLiteral("Invalid parameter: limit")));

    const QString order = query.queryItemValue(QStringLiteral("order"), QUrl::FullyDecoded);
    if (order != u"calldate desc" && order != u"calldate asc")
        return SandboxHttpResponse::json(listError(QStringLiteral("Invalid parameter: order")));

    QList<Json> calls;
    if (const Json *history = historyOf(account->value("id", qint64(-1))))
        for (const Json &seeded : history->value("myCalls", Json::array())) {
            if (text(seeded.value("employee_number", Json())) != employee)
                continue;
            Json call = placed(seeded);
            // Compares days, not times, so calls from the first second of the "from" day count.
            // There is no upper bound.
            if (callTime(call).date() >= from)
                calls << std::move(call);
        }
    // Sorting has to come before the cut below, so that the limit keeps the newest calls, or the
    // oldest for "calldate asc".
    sortByTime(calls, order == u"calldate desc");

    Json out = Json::array();
    for (const Json &call : calls) {
        if (qsizetype(out.size()) >= limit)
            break;
        Json row = Json::object();
        // Row members follow the order in which the client listed the fields. A field named twice
        // still appears once, as the second assignment overwrites the first.
        for (const QString &field : fields) {
            const std::string name = field.toStdString();
            if (call.contains(name))
                row[name] = call[name];
        }
        out.push_back(std::move(row));
    }
    qCInfo(lcSandboxCallData).noquote()
        << "call list of" << employee << "from" << from.toString(Qt::ISODate) << ":" << out.size();
    return SandboxHttpResponse::json(out);
}

SandboxHttpResponse SandboxCallData::external(const SandboxHttpRequest &request) const
{
    // Here the key travels in a header, not in the query as for the call list. It is checked
    // before the body is parsed, so a bad key gets a 401 even when the body is broken.
    const QString key = QString::fromUtf8(request.header("apikey"));
    if (key.isEmpty())
        return unauthorized("No API key found in request");
    const Json *account = accountByKey(key);
    if (!account)
        return unauthorized("Invalid authentication credentials");

    const Json envelope = Json::parse(
        request.body.constData(), request.body.constData() + request.body.size(), nullptr, false);
    // Valid JSON that isn't an object, such as a batch list, is also answered as a parse error,
    // with a null id.
    if (!envelope.is_object())
        return SandboxHttpResponse::json(rpcError(nullptr, -32700, "Parse error"));
    if (!isNumericEnvelope(envelope))
        return SandboxHttpResponse::json(
            rpcError(envelope.value("id", Json()), -32600, "Invalid Request"));
    if (envelope["method"] != "getDataForMissedCallsForTPX")
        return SandboxHttpResponse::json(rpcError(envelope["id"], -32601, "Method not found"));
    return missedCalls(envelope, *account);
}

// Expects an envelope that has passed isNumericEnvelope(), since "id" and "params" are read
// without checking that they exist.
SandboxHttpResponse SandboxCallData::missedCalls(const Json &envelope, const Json &account) const
{
    const Json &id = envelope["id"];
    const Json &params = envelope["params"];
    // Missing parameters become null and then fail the type checks below, so absence needs no test
    // of its own.
    const Json projectId = params.value("projectId", Json());
    const Json userId = params.value("userId", Json());
    const Json date = params.value("date", Json());
    const Json orderBy = params.value("orderBy", Json());
    const Json limit = params.value("limit", Json());
    // The order of the terms matters: type and size are tested before an element is indexed or
    // converted. "date" is [from, to] in Unix seconds and "limit" is [offset, count], of which the
    // count alone is capped.
    const bool valid = projectId.is_number_integer() && userId.is_number_integer()
                       && date.is_array() && date.size() == 2 && date[0].is_number_integer()
                       && date[1].is_number_integer() && orderBy.is_object()
                       && orderBy.value("column", Json()) == "calldate"
                       && (orderBy.value("direction", Json()) == "DESC"
                           || orderBy.value("direction", Json()) == "ASC")
                       && limit.is_array() && limit.size() == 2 && limit[0].is_number_integer()
                       && limit[1].is_number_integer() && limit[0].get<qint64>() >= 0
                       && limit[1].get<qint64>() >= 0 && limit[1].get<qint64>() <= kMaxLimit;
    if (!valid)
        return SandboxHttpResponse::json(rpcError(id, -32602, "Invalid params"));
    // The key opens one project, and only that project's users.
    if (projectId != account.value("id", Json()) || userId != account.value("userId", Json()))
        return SandboxHttpResponse::json(rpcError(id, 403, "Access denied"));

    const qint64 from = date[0].get<qint64>();
    const qint64 to = date[1].get<qint64>();
    QList<Json> calls;
    if (const Json *history = historyOf(projectId.get<qint64>()))
        for (const Json &seeded : history->value("missedCalls", Json::array())) {
            if (seeded.value("userId", Json()) != userId)
                continue;
            Json call = placed(seeded);
            // calldate is read as local time, so the Unix time it is compared with depends on the
            // sandbox machine's time zone. Both ends of the range are inclusive.
            const qint64 at = callTime(call).toSecsSinceEpoch();
            if (at >= from && at <= to)
                calls << std::move(call);
        }
    sortByTime(calls, orderBy["direction"] == "DESC");

    const qsizetype offset = qsizetype(limit[0].get<qint64>());
    const qsizetype count = qsizetype(limit[1].get<qint64>());
    Json result = Json::array();
    // With 25 calls, [20, 10] returns indexes 20 to 24. An offset past the end gives an empty
    // result, and as the size is tested first, offset + count is not even computed then.
    for (qsizetype i = offset; i < calls.size() && i < offset + count; ++i) {
        Json row = Json::object();
        for (const char *member : kMissedCallMembers)
            if (calls[i].contains(member))
                row[member] = calls[i][member];
        result.push_back(std::move(row));
    }
    Json body = Json::object();
    body["jsonrpc"] = "2.0";
    body["id"] = id;
    body["result"] = std::move(result);
    qCInfo(lcSandboxCallData).noquote()
        << "missed calls of user" << QString::fromStdString(userId.dump()) << ":"
        << body["result"].size();
    return SandboxHttpResponse::json(body);
}

SandboxHttpResponse SandboxCallData::callStatistics(const Json &envelope) const
{
    if (!isPlainEnvelope(envelope))
        return SandboxHttpResponse::json(
            rpcError(envelope.value("id", Json()), -32600, "Invalid Request"));
    const Json &params = envelope["params"];
    const Json sip = params.value("sip", Json());
    const Json projectId = params.value("projectId", Json());
    // This method takes projectId as a string, where missedCalls() wants an integer, and isTPXApp
    // must be the boolean true: 1 or "true" is refused.
    if (!sip.is_string() || !projectId.is_string()
        || params.value("isTPXApp", Json()) != Json(true))
        return SandboxHttpResponse::json(rpcError("1", -32602, "Invalid params"));
    bool numeric = false;
    const qint64 project = text(projectId).toLongLong(&numeric);
    // A projectId that is not a number counts as an unknown login: the answer is a false result,
    // not an error.
    const Json *account = numeric ? m_api.seed().account(project) : nullptr;
    bool known = false;
    if (account)
        for (const Json &s : account->value("sipForTpx", Json::array()))
            known = known || s == sip;
    Json body = Json::object();
    body["id"] = "1";
    // The statistics store answers "OK" once it has marked the login; an unknown login is not.
    body["result"] = known ? Json("OK") : Json(false);
    return SandboxHttpResponse::json(body);
}

// Adds a call to the history in memory; the seed resource is not changed. A body that is refused
// leaves the history as it was, because every check comes before the first write.
SandboxHttpResponse SandboxCallData::record(const SandboxHttpRequest &request)
{
    const Json body = Json::parse(request.body.constData(),
                                  request.body.constData() + request.body.size(), nullptr, false);
    const auto bad = [](const char *reason) {
        return SandboxHttpResponse::json(Json{{"error", reason}}, 400);
    };
    if (!body.is_object())
        return bad("the body must be a JSON object");
    const QString sip = text(body.value("sip", Json()));
    const QString number = text(body.value("number", Json()));
    const QString direction = text(body.value("direction", Json()));
    const QString disposition = text(body.value("disposition", Json()));
    if (number.isEmpty() || (direction != u"out" && direction != u"in") || disposition.isEmpty())
        return bad("number, direction and disposition are required");
    const Json *account = nullptr;
    // An integer "account" takes precedence and the SIP login is then not looked at. Otherwise the
    // login is searched for in all accounts, and the test for !account keeps the first match.
    if (body.value("account", Json()).is_number_integer()) {
        account = m_api.seed().account(body["account"].get<qint64>());
    } else {
        for (const SandboxSeed::User &user : m_api.seed().users())
            for (const Json &a : user.accounts)
                for (const Json &s : a.value("sipForTpx", Json::array()))
                    if (!sip.isEmpty() && text(s) == sip && !account)
                        account = &a;
    }
    if (!account)
        return bad("no account for this SIP login");
    const qint64 projectId = account->value("id", qint64(-1));
    const std::string extension = text(account->value("extensionNumber", Json())).toStdString();
    Json *history = nullptr;
    // Indexing creates a null member when the seed has no "accounts", and the check below turns
    // that into a list.
    Json &accounts = m_history["accounts"];
    if (!accounts.is_array())
        accounts = Json::array();
    // The fallback is -2 here and -1 for the account above, so an entry without a projectId can't
    // be taken for that of an account without an id.
    for (Json &entry : accounts)
        if (entry.value("projectId", qint64(-2)) == projectId)
            history = &entry;
    if (!history) {
        accounts.push_back(Json{{"projectId", projectId},
                                {"userId", account->value("userId", Json())},
                                {"myCalls", Json::array()},
                                {"missedCalls", Json::array()}});
        // The pointer is taken after the append, which may move the elements of the list.
        history = &accounts.back();
    }
    const QDateTime now = QDateTime::currentDateTime();
    // Counted so that placed() leads back to the clock's date: normally 0, but 3 if m_today is
    // three days ahead of the clock.
    const qint64 daysAgo = now.date().daysTo(m_today());
    // A recorded call is the newest: the seed places today's calls at fixed times, which in the
    // small hours lie ahead of the clock, so it goes a second after the latest of them then.
    QTime at = now.time();
    // At 02:10:00, with calls seeded for 11:40:00 and 09:15:00 today, the new call gets 11:40:01.
    // Times only move forward, so one pass in any order is enough. 23:59:59 is skipped because
    // adding a second would wrap to midnight.
    for (const Json &entry : (*history)["myCalls"]) {
        if (entry.value("daysAgo", qint64(-1)) != daysAgo)
            continue;
        const QTime seen
            = QTime::fromString(text(entry.value("time", Json())), QStringLiteral("HH:mm:ss"));
        if (seen.isValid() && seen >= at && seen < QTime(23, 59, 59))
            at = seen.addSecs(1);
    }
    const std::string time = at.toString(QStringLiteral("HH:mm:ss")).toStdString();
    const bool out = direction == u"out";
    Json call = Json::object();
    call["daysAgo"] = daysAgo;
    call["time"] = time;
    call["employee_number"] = extension;
    call["client_id"] = "";
    // An outgoing call from extension 101 to 555 has caller 101 and dst 555; an incoming one has
    // them swapped.
    call["caller"] = out ? extension : number.toStdString();
    call["dst"] = out ? number.toStdString() : extension;
    call["call_type"] = out ? "out" : "in";
    call["disposition"] = disposition.toStdString();
    call["billsec"] = body.value("billsec", 0);
    call["client_name"] = text(body.value("clientName", Json())).toStdString();
    call["clvr_contact_id"] = nullptr;
    // Newest first, as the seed lists them.
    Json &mine = (*history)["myCalls"];
    mine.insert(mine.begin(), call);
    // An unanswered incoming call goes into both lists, an unanswered outgoing one just into
    // myCalls. The comparison is exact, so "answered" in lower case counts as missed.
    if (!out && disposition != u"ANSWERED") {
        Json missed = Json::object();
        missed["daysAgo"] = daysAgo;
        missed["time"] = time;
        // missedCalls() filters on this member, so without it the call would never be listed.
        missed["userId"] = account->value("userId", Json());
        missed["client_id"] = "";
        missed["client"] = number.toStdString();
        missed["dst"] = extension;
        missed["call_type"] = "in";
        missed["disposition"] = disposition.toStdString();
        missed["client_name"] = "";
        missed["scheme_name"] = "Sandbox line";
        missed["clvr_contact_id"] = "0";
        Json &list = (*history)["missedCalls"];
        list.insert(list.begin(), missed);
    }
    qCInfo(lcSandboxCallData).noquote() << "call recorded:" << direction << number << disposition;
    return SandboxHttpResponse::json(Json{{"ok", true}});
}
