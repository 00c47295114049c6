/*
 * Answers the sandbox's HTTP requests from seed data and from what clients have sent before. A
 * request is recorded, then offered to the injected faults, the exact routes, the prefix routes
 * and, for a POST, the JSON-RPC methods, and the first that applies answers it. Other parts add
 * their methods and routes to the same tables. The two sign-in methods share checkSignIn and its
 * memory of used timestamps, and uploaded settings come back in the account list. Uploads, status
 * reports and logouts are kept so that state() can show them.
 */
#include "sandbox_api.h"

#include "sandbox_call_data.h"
#include "sandbox_crm.h"
#include "sandbox_json.h"

#include <algorithm>
#include <QCryptographicHash>
#include <QDateTime>
#include <QLoggingCategory>

// The default threshold is info, so the request lines below appear without any logging setup.
Q_LOGGING_CATEGORY(lcSandboxApi, "tpx.sandbox.api", QtInfoMsg)

namespace {

using Json = nlohmann::ordered_json;
using sandbox_json::hex;
using sandbox_json::isPlainEnvelope;
using sandbox_json::sameText;
using sandbox_json::text;

constexpr qint64 kTimestampWindow = 300; // seconds either side of the service's clock
constexpr qsizetype kMaxRecorded = 2000;

// The id is null when the request could not be read, the client's own when its envelope is
// refused, and "1" in the handlers once the envelope has passed.
Json rpcError(const Json &id, int code, const char *message)
{
    Json body = Json::object();
    body["id"] = id;
    body["error"] = Json{{"code", code}, {"message", message}};
    return body;
}

// The id is a constant because the handlers use this only after isPlainEnvelope accepted the
// request.
Json rpcResult(Json result)
{
    Json body = Json::object();
    body["id"] = "1";
    body["result"] = std::move(result);
    return body;
}

} // namespace

// The time is read through m_now, which starts as the system clock in whole seconds, the unit of
// the timestamp window. The handlers capture this, so the tables serve this object only.
SandboxApi::SandboxApi(SandboxSeed seed)
    : m_seed(std::move(seed))
    , m_now([] { return QDateTime::currentSecsSinceEpoch(); })
{
    const QString kmo = QStringLiteral("/kmo");
    registerMethod(kmo, QStringLiteral("tpxApplicationGetSips"),
                   [this](const Json &e) { return getSips(e); });
    registerMethod(kmo, QStringLiteral("tpxApplicationAuthSips"),
                   [this](const Json &e) { return authSips(e); });
    registerMethod(kmo, QStringLiteral("tpxApplicationLogout"),
                   [this](const Json &e) { return logout(e); });
    registerMethod(kmo, QStringLiteral("checkVersion"),
                   [this](const Json &e) { return checkVersion(e); });
    registerMethod(kmo, QStringLiteral("checkProjectStatusAndIsKmoEnabled"),
                   [this](const Json &e) { return checkProjectStatus(e); });
    registerMethod(kmo, QStringLiteral("catchKmoSipStatus"),
                   [this](const Json &e) { return kmoSipStatus(e); });
    registerMethod(kmo, QStringLiteral("saveSettings"),
                   [this](const Json &e) { return saveSettings(e); });
    SandboxCallData::install(*this);
    sandbox_crm::install(*this);
}

// Path and method form one key with a space between, such as "/kmo checkVersion". handleRpc builds
// the same key and also searches by "path plus space", so the form must change in both places.
void SandboxApi::registerMethod(const QString &path, const QString &method, RpcHandler handler)
{
    m_methods.insert(path + u' ' + method, std::move(handler));
}

void SandboxApi::registerRoute(const QByteArray &verb, const QString &path, RouteHandler handler)
{
    m_routes.insert(QString::fromLatin1(verb) + u' ' + path, std::move(handler));
}

// Kept in a list because the first match in order of registration wins: where two prefixes
// overlap, the longer one has to be registered first.
void SandboxApi::registerPrefixRoute(const QByteArray &verb, const QString &prefix,
                                     RouteHandler handler)
{
    m_prefixRoutes.append({QString::fromLatin1(verb) + u' ' + prefix, std::move(handler)});
}

void SandboxApi::addFault(const Fault &fault)
{
    m_faults << fault;
}

void SandboxApi::clearFaults()
{
    m_faults.clear();
}

// Stored by method name alone, without the path, and sent as the whole response body, so it must
// bring its own "id" and its "result" or "error".
void SandboxApi::setAnswer(const QString &method, Json body)
{
    m_answers.insert(method, std::move(body));
}

void SandboxApi::clearAnswers()
{
    m_answers.clear();
}

// Parses the recorded bodies again and skips those that are not JSON objects. It sees only the
// requests still kept, which are the newest 2000.
QList<SandboxHttpRequest> SandboxApi::requestsFor(const QString &method) const
{
    QList<SandboxHttpRequest> out;
    for (const SandboxHttpRequest &r : m_requests) {
        const Json body
            = Json::parse(r.body.constData(), r.body.constData() + r.body.size(), nullptr, false);
        if (body.is_object() && text(body.value("method", Json())) == method)
            out << r;
    }
    return out;
}

std::optional<SandboxHttpResponse> SandboxApi::takeFault(const QString &path, const QString &method)
{
    for (qsizetype i = 0; i < m_faults.size(); ++i) {
        Fault &fault = m_faults[i];
        // An empty path or method in a fault matches anything, so a fault with both empty hits
        // every request. The first match in order of adding wins.
        if ((!fault.path.isEmpty() && fault.path != path)
            || (!fault.method.isEmpty() && fault.method != method))
            continue;
        // Copied because removeAt below would leave the reference dangling.
        const Fault taken = fault;
        // A positive count is used up: with 2, the first match leaves 1 and the second reaches 0
        // and removes the fault. A count of 0 or less is never lowered, so that fault stays until
        // clearFaults().
        if (fault.times > 0 && --fault.times == 0)
            m_faults.removeAt(i);
        SandboxHttpResponse response;
        switch (taken.kind) {
        case Fault::Kind::Drop: response.drop = true; break;
        // Sends the given bytes with status 200, so a client can be shown a reply that succeeds as
        // HTTP but holds unexpected content.
        case Fault::Kind::Body:
            response.status = 200;
            response.body = taken.body;
            break;
        case Fault::Kind::Status:
            response = taken.body.isEmpty()
                           ? SandboxHttpResponse::text(taken.status, "injected failure")
                           : SandboxHttpResponse::text(taken.status, taken.body);
            break;
        }
        return response;
    }
    return std::nullopt;
}

// Recording comes first, so requests that a fault then drops or spoils still show up in
// requestsFor. Faults come before the routes and can therefore hit any path, even one nobody
// registered.
SandboxHttpResponse SandboxApi::handle(const SandboxHttpRequest &request)
{
    m_requests << request;
    if (m_requests.size() > kMaxRecorded)
        m_requests.removeFirst();

    // Parsing without exceptions: an empty or broken body gives a value that is not an object, and
    // the method name stays empty. Such a request can still meet a fault set for its path alone.
    const Json body = Json::parse(request.body.constData(),
                                  request.body.constData() + request.body.size(), nullptr, false);
    const QString method = body.is_object() ? text(body.value("method", Json())) : QString();
    // Never the body: it carries digests and keys.
    qCInfo(lcSandboxApi).noquote() << QString::fromLatin1(request.method) << request.path << method;

    if (auto fault = takeFault(request.path, method))
        return *fault;

    const QString route = QString::fromLatin1(request.method) + u' ' + request.path;
    // Exact routes go before prefixes, so a single path below a prefix can have its own handler.
    if (const auto it = m_routes.constFind(route); it != m_routes.constEnd())
        return (*it)(request);
    // The verb is part of the compared text, so a prefix registered for GET never catches a POST.
    for (const auto &[prefix, handler] : std::as_const(m_prefixRoutes))
        if (route.startsWith(prefix))
            return handler(request);
    // A POST that no route took is treated as a JSON-RPC call; with any other verb the path is
    // simply unknown.
    if (request.method == "POST")
        return handleRpc(request.path, request);
    return SandboxHttpResponse::text(404, "not found");
}

SandboxHttpResponse SandboxApi::handleRpc(const QString &path, const SandboxHttpRequest &request)
{
    const Json envelope = Json::parse(
        request.body.constData(), request.body.constData() + request.body.size(), nullptr, false);
    // A body that is valid JSON but has no string "method" gets the same parse error, with a null
    // id.
    if (!envelope.is_object() || !envelope.contains("method") || !envelope["method"].is_string())
        return SandboxHttpResponse::json(rpcError(nullptr, -32700, "Parse error"));
    const QString method = text(envelope["method"]);
    const auto handler = m_methods.constFind(path + u' ' + method);
    // Tells a wrong method from a wrong path: an unregistered method posted to /kmo gets error
    // -32601, while a path without any method gets a plain 404. The space in the comparison keeps
    // /km from passing as /kmo.
    if (handler == m_methods.constEnd()) {
        bool knownPath = false;
        for (auto it = m_methods.constBegin(); it != m_methods.constEnd() && !knownPath; ++it)
            knownPath = it.key().startsWith(path + u' ');
        if (!knownPath)
            return SandboxHttpResponse::text(404, "not found");
        return SandboxHttpResponse::json(
            rpcError(envelope.value("id", Json()), -32601, "Method not found"));
    }
    // Checked after the lookup, so only a registered method can have a scripted answer. The
    // handler is skipped entirely: a scripted logout is not added to the logout list, and a
    // scripted sign-in uses up no timestamp.
    if (const auto answer = m_answers.constFind(method); answer != m_answers.constEnd())
        return SandboxHttpResponse::json(*answer);
    return (*handler)(envelope);
}

// Returns the user, or null with refusal filled in, so callers must test the pointer before using
// either. The result points into the seed data and is not owned by the caller.
const SandboxSeed::User *SandboxApi::checkSignIn(const QString &method, const Json &params,
                                                 SandboxHttpResponse &refusal)
{
    const Json data = params.value("data", Json());
    const QString timestamp = text(params.value("timestamp", Json()));
    const QString login = data.is_object() ? text(data.value("login", Json())) : QString();
    const QString password = data.is_object() ? text(data.value("password", Json())) : QString();
    const QString loginType = text(params.value("loginType", Json()));

    bool numeric = false;
    const qint64 stamp = timestamp.toLongLong(&numeric);
    // Read once, so the cleanup and the window check agree on the time. An entry is kept for twice
    // the window: stamp 1000 is refused as too old from 1301 on and forgotten from 1601 on, so
    // forgetting it never makes it usable again.
    const qint64 now = m_now();
    // Forget what can no longer be replayed.
    for (auto it = m_usedTimestamps.begin(); it != m_usedTimestamps.end();)
        it = qAbs(now - it.value()) > 2 * kTimestampWindow ? m_usedTimestamps.erase(it)
                                                           : std::next(it);

    const SandboxSeed::User *user = m_seed.user(login);
    bool valid = numeric && loginType == u"credentials" && user != nullptr;
    if (valid) {
        // The client proves the password without sending it, by hashing the stored ha1 followed by
        // the timestamp exactly as it sent the text. A digest therefore fits one timestamp only.
        const QString expected = hex(QCryptographicHash::Sha256, (user->ha1 + timestamp).toUtf8());
        valid = sameText(expected, password.toLower());
    }
    // An unknown login and a wrong digest get the same code 1, so the answer does not tell which
    // it was. The timestamp is judged only afterwards, so code 3 goes only to a caller whose
    // digest was right.
    if (!valid) {
        qCInfo(lcSandboxApi).noquote() << method << "refused: wrong login or password";
        refusal = SandboxHttpResponse::json(rpcError("1", 1, "Wrong login or password"));
        return nullptr;
    }
    // The method is part of the key, so a client may use one timestamp for tpxApplicationGetSips
    // and again for tpxApplicationAuthSips, but not twice for the same method.
    const QString key = method + u' ' + login + u' ' + timestamp;
    // Both ends of the window count as inside: at clock 1000, stamps 700 to 1300 pass and 699 is
    // refused.
    if (qAbs(now - stamp) > kTimestampWindow || m_usedTimestamps.contains(key)) {
        qCInfo(lcSandboxApi).noquote() << method << "refused: stale or replayed timestamp";
        refusal = SandboxHttpResponse::json(rpcError("1", 3, "Request timestamp is not accepted"));
        return nullptr;
    }
    // Noted only when every check has passed, so a refused attempt does not use up the timestamp
    // for a correct one.
    m_usedTimestamps.insert(key, stamp);
    return user;
}

SandboxHttpResponse SandboxApi::getSips(const Json &envelope)
{
    // Has to come first: "params" is indexed directly below, and on a constant JSON object that is
    // undefined when the key is missing. The other handlers open with the same check for this
    // reason.
    if (!isPlainEnvelope(envelope))
        return SandboxHttpResponse::json(
            rpcError(envelope.value("id", Json()), -32600, "Invalid Request"));
    SandboxHttpResponse refusal;
    const SandboxSeed::User *user
        = checkSignIn(QStringLiteral("tpxApplicationGetSips"), envelope["params"], refusal);
    if (!user)
        return refusal;
    // A copy, so that adding the settings below leaves the seed's accounts as they were.
    Json accounts = user->accounts;
    // The uploaded copy of the settings comes back with every account of the login.
    if (const auto copy = m_settings.constFind(user->login); copy != m_settings.constEnd())
        for (Json &account : accounts)
            account["settings"] = copy->toStdString();
    return SandboxHttpResponse::json(rpcResult(std::move(accounts)));
}

SandboxHttpResponse SandboxApi::authSips(const Json &envelope)
{
    if (!isPlainEnvelope(envelope))
        return SandboxHttpResponse::json(
            rpcError(envelope.value("id", Json()), -32600, "Invalid Request"));
    const Json &params = envelope["params"];
    SandboxHttpResponse refusal;
    const SandboxSeed::User *user
        = checkSignIn(QStringLiteral("tpxApplicationAuthSips"), params, refusal);
    if (!user)
        return refusal;
    const Json sips = params.value("sips", Json());
    // The sign-in has already succeeded here, so its timestamp is spent; after this error a client
    // needs a fresh one to try again.
    if (!sips.is_array() || sips.empty())
        return SandboxHttpResponse::json(rpcError("1", -32602, "Invalid params"));
    Json result = Json::array();
    for (const Json &sip : sips) {
        // One account that cannot be used refuses the whole request and discards the passwords
        // collected so far. On success the results stand in the order of the requested names,
        // which is how a client matches them.
        const std::optional<QString> password = user->usableSipPassword(text(sip));
        if (!password)
            return SandboxHttpResponse::json(rpcError("1", 2, "SIP account is not available"));
        result.push_back(Json{{"tpxPassword", password->toStdString()}});
    }
    return SandboxHttpResponse::json(rpcResult(std::move(result)));
}

SandboxHttpResponse SandboxApi::logout(const Json &envelope)
{
    if (!isPlainEnvelope(envelope))
        return SandboxHttpResponse::json(
            rpcError(envelope.value("id", Json()), -32600, "Invalid Request"));
    const Json &params = envelope["params"];
    // The project id must be a JSON integer here, while catchKmoSipStatus insists on a string for
    // the field of the same name.
    if (!params.value("sips", Json()).is_array()
        || !params.value("projectId", Json()).is_number_integer())
        return SandboxHttpResponse::json(rpcError("1", -32602, "Invalid params"));
    m_logouts.push_back(params);
    return SandboxHttpResponse::json(rpcResult(Json{{"logout", true}}));
}

SandboxHttpResponse SandboxApi::checkVersion(const Json &envelope)
{
    if (!isPlainEnvelope(envelope))
        return SandboxHttpResponse::json(
            rpcError(envelope.value("id", Json()), -32600, "Invalid Request"));
    const Json &params = envelope["params"];
    // All five fields must be present as strings; a missing one reads as null and fails the same
    // test.
    for (const char *key : {"appName", "branchName", "version", "commitHash", "platform"})
        if (!params.value(key, Json()).is_string())
            return SandboxHttpResponse::json(rpcError("1", -32602, "Invalid params"));
    // No newer version unless a test or a person scripts one.
    return SandboxHttpResponse::json(rpcResult(false));
}

SandboxHttpResponse SandboxApi::checkProjectStatus(const Json &envelope)
{
    if (!isPlainEnvelope(envelope))
        return SandboxHttpResponse::json(
            rpcError(envelope.value("id", Json()), -32600, "Invalid Request"));
    const Json &params = envelope["params"];
    const QString sipName = text(params.value("sipName", Json()));
    const QString projectId = text(params.value("projectId", Json()));
    bool numeric = false;
    // An id that is not a number leaves the account null, so it ends up like an unknown project
    // instead of raising an error.
    const qint64 id = projectId.toLongLong(&numeric);
    const Json *account = numeric ? m_seed.account(id) : nullptr;
    bool known = false;
    if (account)
        for (const Json &s : account->value("sipForTpx", Json::array()))
            known = known || text(s) == sipName;
    // A bad id, an unknown project and a SIP name that is not among that project's accounts all
    // get this same fixed result. It is a success reply with the product switched off, not an
    // error.
    if (!known)
        return SandboxHttpResponse::json(
            rpcResult(Json{{"newBilling", true}, {"kmoProductEnabled", false}}));
    return SandboxHttpResponse::json(rpcResult(m_seed.projectStatus()));
}

SandboxHttpResponse SandboxApi::kmoSipStatus(const Json &envelope)
{
    if (!isPlainEnvelope(envelope))
        return SandboxHttpResponse::json(
            rpcError(envelope.value("id", Json()), -32600, "Invalid Request"));
    const Json &params = envelope["params"];
    // An absent field reads as null and so fails its type test. A "kmoOffline" sent as 0 or
    // "false" is refused too, since only a JSON boolean passes.
    if (!params.value("projectId", Json()).is_string() || !params.value("sip", Json()).is_string()
        || !params.value("kmoOffline", Json()).is_boolean())
        return SandboxHttpResponse::json(rpcError("1", -32602, "Invalid params"));
    // Appended without merging, so repeated reports for one SIP name stay visible in order of
    // arrival.
    m_sipStatuses.push_back(params);
    return SandboxHttpResponse::json(rpcResult(true));
}

SandboxHttpResponse SandboxApi::saveSettings(const Json &envelope)
{
    if (!isPlainEnvelope(envelope))
        return SandboxHttpResponse::json(
            rpcError(envelope.value("id", Json()), -32600, "Invalid Request"));
    const Json &params = envelope["params"];
    const QString login = text(params.value("login", Json()));
    const QString copy = text(params.value("settings", Json()));
    if (login.isEmpty() || !params.value("platform", Json()).is_string())
        return SandboxHttpResponse::json(rpcError("1", -32602, "Invalid params"));
    // Strict decoding: a character outside the base64 alphabet fails the whole text instead of
    // being skipped.
    const auto result
        = QByteArray::fromBase64Encoding(copy.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    // Failed decoding continues as empty bytes, which do not parse as JSON, so bad base64, bad
    // JSON and JSON that is not an object all meet in the single refusal below.
    const QByteArray decoded = result ? result.decoded : QByteArray();
    const Json settings
        = Json::parse(decoded.constData(), decoded.constData() + decoded.size(), nullptr, false);
    if (!settings.is_object())
        return SandboxHttpResponse::json(rpcError("1", -32602, "Invalid params"));
    // Keeps the base64 text rather than the decoded JSON, because getSips hands it back to the
    // client unchanged.
    m_settings.insert(login, copy);
    // The copy is stored as it came; the log only says whether it carries account keys (a key
    // with a value, at any depth: the names alone with empty values are no secret).
    const bool secrets = carriesAccountKeys(settings);
    qCInfo(lcSandboxApi).noquote() << "saveSettings for" << login << decoded.size() << "bytes"
                                   << (secrets ? "(carries account keys)" : "");
    return SandboxHttpResponse::json(rpcResult(true));
}

// Searches depth first and stops at the first hit. {"a":[{"apiToken":"x"}]} gives true, while
// {"apiToken":""} gives false.
bool SandboxApi::carriesAccountKeys(const Json &value)
{
    if (value.is_array())
        return std::any_of(value.begin(), value.end(), carriesAccountKeys);
    if (!value.is_object())
        return false;
    for (auto it = value.begin(); it != value.end(); ++it) {
        const bool key = it.key() == "kongAuthKey" || it.key() == "apiToken";
        if (key && it.value().is_string() && !it.value().get<std::string>().empty())
            return true;
        // Also descends into the value of a matching name, so a key field that holds an object or
        // array is searched for nested keys.
        if (carriesAccountKeys(it.value()))
            return true;
    }
    return false;
}

// Builds an independent copy, so the caller may change it or keep it while requests go on. The
// settings appear per login as the base64 text that was uploaded.
nlohmann::ordered_json SandboxApi::state() const
{
    Json settings = Json::object();
    for (auto it = m_settings.constBegin(); it != m_settings.constEnd(); ++it)
        settings[it.key().toStdString()] = it.value().toStdString();
    Json state = Json::object();
    state["settings"] = std::move(settings);
    state["sipStatuses"] = m_sipStatuses;
    state["logouts"] = m_logouts;
    return state;
}
