/*
 * Plays the CRM lookup, the visitor analytics and the list of current visitors from one seeded
 * JSON resource, and builds the event frames that go with a call. The seed is read once, on first
 * use, and does not change after that; callers are found in it by phone number or by client id.
 * One shared Crm object serves the registered routes and holds the only changeable data, the
 * visitor list, which a control request can replace. The clientId in the frames of a seeded caller
 * is the one by which an analytics request finds that caller.
 */
#include "sandbox_crm.h"

#include "sandbox_api.h"
#include "sandbox_json.h"

#include <QDateTime>
#include <QFile>
#include <QLoggingCategory>
#include <algorithm>
#include <memory>

Q_LOGGING_CATEGORY(lcSandboxCrm, "tpx.sandbox.crm", QtInfoMsg)

namespace {

using Json = nlohmann::ordered_json;
using sandbox_json::text;

Json loadSeed()
{
    QFile file(QStringLiteral(":/sandbox/crm.json"));
    Json seed = Json::object();
    if (file.open(QIODevice::ReadOnly)) {
        const QByteArray bytes = file.readAll();
        seed = Json::parse(bytes.constData(), bytes.constData() + bytes.size(), nullptr, false);
    }
    // A failed parse gives a discarded value, which is not an object either, so both cases are
    // replaced by {}; value() throws on anything but an object.
    if (!seed.is_object()) {
        qCWarning(lcSandboxCrm) << "unreadable CRM seed: nobody is known";
        seed = Json::object();
    }
    return seed;
}

const Json &seed()
{
    // Loaded once and const from then on, so the pointers that callerOf() and callerByClientId()
    // give into it stay valid while the program runs.
    static const Json data = loadSeed();
    return data;
}

// The seeded callers, kept with the seed (value() would answer a copy).
const Json &callers()
{
    static const Json none = Json::array();
    const auto it = seed().find("callers");
    return it != seed().end() && it->is_array() ? *it : none;
}

// Drops everything but the digits: "+38 (044) 123-45-67" becomes "380441234567".
QString digitsOf(const QString &number)
{
    QString digits;
    for (const QChar c : number)
        if (c.isDigit())
            digits += c;
    return digits;
}

// The seeded caller whose number has the digits of number, or null.
const Json *callerOf(const QString &number)
{
    const QString digits = digitsOf(number);
    // A number without digits, such as "anonymous", matches nobody, not even a seeded caller
    // without a number.
    if (digits.isEmpty())
        return nullptr;
    // Only the number asked for is reduced to digits, so a seeded one must be stored as bare
    // digits. The whole number must match, and with duplicates the first wins.
    for (const Json &caller : callers())
        if (text(caller.value("number", Json())) == digits)
            return &caller;
    return nullptr;
}

const Json *callerByClientId(const QString &clientId)
{
    for (const Json &caller : callers())
        if (!clientId.isEmpty() && text(caller.value("clientId", Json())) == clientId)
            return &caller;
    return nullptr;
}

Json rpcError(const Json &id, int code, const char *message)
{
    return Json{{"jsonrpc", "2.0"}, {"id", id}, {"error", {{"code", code}, {"message", message}}}};
}

Json rpcResult(const Json &id, Json result)
{
    return Json{{"jsonrpc", "2.0"}, {"id", id}, {"result", std::move(result)}};
}

// The visitor analytics of a seeded visitor, dated relative to now.
Json insightOf(const Json &caller, qint64 now)
{
    const Json v = caller.value("visitor", Json::object());
    const Json pages = v.value("pages", Json::array());
    const auto mark = [&v](const char *key) { return v.value(key, std::string()); };
    Json top = Json::array();
    Json firstEvents = Json::array();
    // Pages are a minute apart and the last lies 180 s back: three pages give now - 300, now - 240
    // and now - 180.
    qint64 at = now - 60 * (qint64(pages.size()) + 2);
    int seconds = 40;
    for (const Json &page : pages) {
        // count and time follow from the position: the first page gets 2 and 40 * 3 = 120, the
        // second 3 and 65 * 3 = 195.
        top.push_back({{"count", 2 + int(top.size())},
                       {"lastIner", at},
                       {"path", page.value("path", "")},
                       {"time", seconds * 3},
                       {"title", page.value("title", "")}});
        firstEvents.push_back({{"type", "pageview"},
                               {"date", at},
                               {"title", page.value("title", "")},
                               {"time", seconds},
                               {"path", page.value("path", "")}});
        at += 60;
        seconds += 25;
    }
    // The newest page first: the visitor is on it now.
    std::reverse(firstEvents.begin(), firstEvents.end());
    // Added after the reversal so that this call, the oldest event of the list, stays at the end.
    // It lies 300 s after the start of the older session.
    firstEvents.push_back({{"type", "call"},
                           {"date", now - 3 * 86400 + 300},
                           {"caller", caller.value("number", "")},
                           {"callee", "380441234567"},
                           {"duration", 95},
                           {"status", "ANSWERED"},
                           {"callId", std::to_string(now - 3 * 86400) + ".17"}});
    const Json utm = {{"campaign", mark("campaign")}, {"content", ""},
                      {"medium", mark("medium")},     {"referral", mark("referral")},
                      {"source", mark("source")},     {"term", mark("term")}};
    const Json summary = {{"browser", mark("browser")},
                          {"dateOfSession", now - 600},
                          {"device", mark("device")},
                          {"geostation", ""},
                          {"operatingSystem", mark("operatingSystem")},
                          {"city", mark("city")},
                          {"countryIso", mark("countryIso")}};
    Json older = summary;
    older["dateOfSession"] = now - 3 * 86400;
    Json olderEvents = Json::array();
    if (!pages.empty())
        olderEvents.push_back({{"type", "pageview"},
                               {"date", now - 3 * 86400},
                               {"title", pages.front().value("title", "")},
                               {"time", 75},
                               {"path", pages.front().value("path", "")}});
    // The totals are fixed by hand and must agree with the two sessions built above: three pages
    // now and one in the older session make countOfPagesViews 4, the single call makes totalCalls
    // 1, and the older date makes daysFromFirstSession 3.
    return {{"device", mark("device")},
            {"browser", mark("browser")},
            {"city", mark("city")},
            {"countryIso", mark("countryIso")},
            {"source", mark("source")},
            {"medium", mark("medium")},
            {"campaign", mark("campaign")},
            {"content", ""},
            {"term", mark("term")},
            {"operatingSystem", mark("operatingSystem")},
            {"countOfPagesViews", int(pages.size()) + 1},
            {"totalCalls", 1},
            {"referral", mark("referral")},
            {"geostation", ""},
            {"sessionsForPeriod", 2},
            {"forPeriodCalls", 1},
            {"daysFromLastSession", 0},
            {"daysFromFirstSession", 3},
            {"topPageviews", top},
            {"allSessions",
             Json::array({{{"sessionData", firstEvents}, {"summarySession", summary}, {"utmSession", utm}},
                          {{"sessionData", olderEvents}, {"summarySession", older}, {"utmSession", utm}}})}};
}

// Reads accounts and the clock through its reference to the api, but keeps its own copy of the
// visitors, so a replaced list leaves the seed as it was.
class Crm
{
public:
    explicit Crm(SandboxApi &api)
        : m_api(api)
        , m_visitors(seed().value("visitors", Json::array()))
    {}

    // The account whose gateway key is key, or null.
    const Json *accountByKey(const QByteArray &key) const
    {
        // Without this, a request with no apikey header could match an account that has no
        // kongAuthKey.
        if (key.isEmpty())
            return nullptr;
        for (const SandboxSeed::User &user : m_api.seed().users())
            for (const Json &account : user.accounts)
                if (sandbox_json::sameText(text(account.value("kongAuthKey", Json())),
                                           QString::fromUtf8(key)))
                    return &account;
        return nullptr;
    }

    static SandboxHttpResponse unauthorized()
    {
        return SandboxHttpResponse::json(Json{{"message", "Invalid authentication credentials"}},
                                         401);
    }

    static Json parse(const QByteArray &body)
    {
        return Json::parse(body.constData(), body.constData() + body.size(), nullptr, false);
    }

    SandboxHttpResponse kmoPi(const SandboxHttpRequest &request)
    {
        const Json envelope = parse(request.body);
        // A body that does not parse and one without a params object get the same error. The check
        // also guards envelope["params"] below: on a const object operator[] requires the key to
        // exist.
        if (!envelope.is_object() || !envelope.value("params", Json()).is_object())
            return SandboxHttpResponse::json(rpcError(nullptr, -32700, "Parse error"));
        const QString method = text(envelope.value("method", Json()));
        const Json id = envelope.value("id", Json());
        const Json &params = envelope["params"];
        // This method goes by its projectId alone, so it is dispatched before the apikey lookup.
        if (method == u"getRealtimeUsers")
            return realtimeUsers(id, params);
        if (method != u"getCallerDataFromCRM")
            return SandboxHttpResponse::json(rpcError(id, -32601, "Method not found"));
        const Json *account = accountByKey(request.header("apikey"));
        if (!account)
            return unauthorized();
        if (text(params.value("projectId", Json()))
            != QString::number(account->value("id", qint64(0))))
            return SandboxHttpResponse::json(rpcError(id, 403, "Project does not match the key"));
        const Json *caller = callerOf(text(params.value("callerId", Json())));
        if (!caller)
            return SandboxHttpResponse::json(rpcResult(
                id, {{"id", nullptr}, {"firstName", ""}, {"lastName", ""}, {"patronymic", ""},
                     {"contact", ""}, {"deal", ""}, {"lead", ""}, {"integrationIsActive", true},
                     {"crmDataIsPresent", false}, {"organizations", Json::array()}}));
        return SandboxHttpResponse::json(rpcResult(id, caller->value("crm", Json::object())));
    }

    SandboxHttpResponse realtimeUsers(const Json &id, const Json &params)
    {
        if (!params.value("projectId", Json()).is_number_integer()
            || !m_api.seed().account(params["projectId"].get<qint64>()))
            return SandboxHttpResponse::json(rpcError(id, 404, "Project not found"));
        Json result = Json::object();
        const qint64 now = m_api.now();
        int n = 0;
        // Each visitor is copied, so the calldate worked out here is not stored and moves with the
        // clock: with now 1000 and session_duration 120 it is "880", and ten seconds later "890".
        // A calldate already in the list is kept.
        for (Json visitor : m_visitors) {
            if (visitor.is_object() && !visitor.contains("calldate"))
                visitor["calldate"]
                    = std::to_string(now - visitor.value("session_duration", qint64(0)));
            result["visitor" + std::to_string(++n)] = visitor;
        }
        return SandboxHttpResponse::json(rpcResult(id, result));
    }

    SandboxHttpResponse analytics(const SandboxHttpRequest &request)
    {
        const Json envelope = parse(request.body);
        const Json id = envelope.is_object() ? envelope.value("id", Json()) : Json();
        // The key is checked before the body, the reverse of kmoPi(): a wrong key gets the 401
        // even with a broken body.
        const Json *account = accountByKey(request.header("apikey"));
        if (!account)
            return unauthorized();
        if (!envelope.is_object() || text(envelope.value("method", Json())) != u"getTpxVantrelData"
            || !envelope.value("params", Json()).is_object())
            return SandboxHttpResponse::json(rpcError(id, -32601, "Method not found"));
        const Json *caller = callerByClientId(text(envelope["params"].value("clientId", Json())));
        if (!caller)
            return SandboxHttpResponse::json(rpcError(id, 32404, "No data"));
        return SandboxHttpResponse::json(rpcResult(id, insightOf(*caller, m_api.now())));
    }

    SandboxHttpResponse visitors(const SandboxHttpRequest &request)
    {
        if (request.method == "POST") {
            const Json body = parse(request.body);
            // A refused body leaves the current list in place; an empty list is accepted and means
            // no visitors.
            if (!body.is_object() || !body.value("visitors", Json()).is_array())
                return SandboxHttpResponse::json(Json{{"error", "visitors must be a list"}}, 400);
            m_visitors = body["visitors"];
        }
        return SandboxHttpResponse::json(Json{{"visitors", m_visitors}});
    }

private:
    SandboxApi &m_api;
    Json m_visitors;
};

} // namespace

void sandbox_crm::install(SandboxApi &api)
{
    // Each handler holds a copy of the shared pointer, so the object lives until the last of them
    // is gone. The api must outlive it.
    const auto crm = std::make_shared<Crm>(api);
    api.registerRoute("POST", QStringLiteral("/kmo-pi/api/start"),
                      [crm](const SandboxHttpRequest &r) { return crm->kmoPi(r); });
    api.registerRoute("POST", QStringLiteral("/tpx-analytics/api_v2"),
                      [crm](const SandboxHttpRequest &r) { return crm->analytics(r); });
    for (const QByteArray &verb : {QByteArrayLiteral("GET"), QByteArrayLiteral("POST")})
        api.registerControl(verb, QStringLiteral("/control/crm/visitors"),
                            [crm](const SandboxHttpRequest &r) { return crm->visitors(r); });
}

sandbox_crm::Json sandbox_crm::callerFrames(const QString &number, const QString &to)
{
    const std::string caller = number.toStdString();
    // The lookup ignores punctuation, but the frames carry the number as given. An unknown
    // "380441234567" gets the client id "sandbox-client-380441234567".
    const Json *known = callerOf(number);
    const std::string clientId
        = known ? known->value("clientId", std::string()) : "sandbox-client-" + caller;
    Json frames = Json::array();
    frames.push_back({{"eventid", "call"},
                      {"text", {{"clientId", clientId}, {"caller", caller}, {"to", to.toStdString()}}}});
    // An unknown caller gets the same empty fields as from getCallerDataFromCRM, except that
    // integrationIsActive is false here and true there.
    Json crm = Json::object();
    crm["caller"] = caller;
    if (known) {
        // The named copy is needed: items() refers to the object it is called on, and a temporary
        // could be gone before the loop runs.
        const Json seeded = known->value("crm", Json::object());
        for (const auto &[key, value] : seeded.items())
            crm[key] = value;
    }
    else
        crm.update(Json{{"id", nullptr}, {"firstName", ""}, {"lastName", ""}, {"patronymic", ""},
                        {"contact", ""}, {"deal", ""}, {"lead", ""}, {"integrationIsActive", false},
                        {"crmDataIsPresent", false}, {"organizations", Json::array()}});
    frames.push_back({{"eventid", "crmData"}, {"text", crm}});
    // An unknown caller has no seeded visitor to show, so no live frame follows the other two.
    if (known)
        frames.push_back({{"eventid", "live"}, {"text", {{"data", {{"clientId", clientId}}}}}});
    return frames;
}
