/*
 * Plays the provider's page and the service's answers of a browser sign-in, all working on one
 * State that install() creates. page() stores a code per offered user, getSips() spends one code
 * and hands out accounts with a derived social id, and authSips() later checks that id to release
 * SIP passwords without needing a code. Both sign-ins verify the digest first and then use up the
 * timestamp. Requests of another shape fall through to the handlers install() found in place, so
 * those must be registered before it runs.
 */
#include "sandbox_oauth.h"

#include "sandbox_api.h"
#include "sandbox_json.h"

#include <QCryptographicHash>
#include <QHash>
#include <QLoggingCategory>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSet>
#include <memory>

Q_LOGGING_CATEGORY(lcSandboxOAuth, "tpx.sandbox.oauth", QtInfoMsg)

namespace {

using Json = nlohmann::ordered_json;
using sandbox_json::hex;
using sandbox_json::sameText;
using sandbox_json::text;

constexpr qint64 kCodeLifetime = 600;    // seconds
constexpr qint64 kTimestampWindow = 300; // seconds either side of the service's clock
// Once this many codes are held, page() stops adding links, so a page can list fewer users, or
// none, until codes are used or expire.
constexpr qsizetype kMaxCodes = 1000;

const QString kGoogle = QStringLiteral("googleOauth");

struct Code
{
    QString login;
    QString nonce;
    qint64 issued = 0;
};

// Shared by the three registered handlers through a shared_ptr; api is a plain pointer that State
// does not own.
struct State
{
    SandboxApi *api = nullptr;
    SandboxApi::RpcHandler getSips;  // the credentials sign-in
    SandboxApi::RpcHandler authSips; // the credentials sign-in
    QHash<QString, Code> codes;
    // The value repeats the timestamp as a number, so that takeTimestamp() can drop old entries
    // without parsing the key.
    QHash<QString, qint64> usedTimestamps; // "method login timestamp"
};

// hex(SHA-256(hex(MD5(secret)) + timestamp)): the digest of a sign-in without a realm.
QString passwordDigest(const QString &secret, const QString &timestamp)
{
    // The MD5 goes in as its 32 hex characters, not as 16 raw bytes: with a 10-digit timestamp the
    // outer hash covers 42 bytes.
    return hex(QCryptographicHash::Sha256,
               (hex(QCryptographicHash::Md5, secret.toUtf8()) + timestamp).toUtf8());
}

// The id can be fixed, because isBrowserSignIn() lets through only requests whose id is "1".
SandboxHttpResponse rpcError(int code, const char *message)
{
    Json body = Json::object();
    body["id"] = "1";
    body["error"] = Json{{"code", code}, {"message", message}};
    return SandboxHttpResponse::json(body);
}

SandboxHttpResponse rpcResult(Json result)
{
    Json body = Json::object();
    body["id"] = "1";
    body["result"] = std::move(result);
    return SandboxHttpResponse::json(body);
}

QString htmlEscaped(const QString &value)
{
    return value.toHtmlEscaped();
}

QString newCode()
{
    // Six words are 24 bytes, which base64 turns into exactly 32 characters. The URL-safe alphabet
    // lets the code stand in the return link without percent-encoding.
    quint32 words[6];
    QRandomGenerator::system()->fillRange(words);
    const QByteArray bytes(reinterpret_cast<const char *>(words), sizeof(words));
    return QString::fromLatin1(
        bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// A fresh, unused timestamp for this sign-in; used up by the check.
bool takeTimestamp(State &state, const QString &method, const QString &login,
                   const QString &timestamp)
{
    const qint64 now = state.api->now();
    // An entry must outlive the time its timestamp stays acceptable. A stamp of 1300 taken at 1000
    // would pass the window check until 1600, and its entry is kept until 1900, so it cannot be
    // used twice in between.
    for (auto it = state.usedTimestamps.begin(); it != state.usedTimestamps.end();)
        it = qAbs(now - it.value()) > 2 * kTimestampWindow ? state.usedTimestamps.erase(it)
                                                           : std::next(it);
    bool numeric = false;
    const qint64 stamp = timestamp.toLongLong(&numeric);
    // The same timestamp may serve another method or another login; only the full combination is
    // single-use. For getSips() the login part is the code.
    const QString key = method + u' ' + login + u' ' + timestamp;
    if (!numeric || qAbs(now - stamp) > kTimestampWindow || state.usedTimestamps.contains(key))
        return false;
    state.usedTimestamps.insert(key, stamp);
    return true;
}

SandboxHttpResponse page(State &state, const SandboxHttpRequest &request)
{
    const QUrlQuery &query = request.query;
    const QString client = query.queryItemValue(QStringLiteral("client_id"), QUrl::FullyDecoded);
    const QString responseType
        = query.queryItemValue(QStringLiteral("response_type"), QUrl::FullyDecoded);
    const QString nonce = query.queryItemValue(QStringLiteral("nonce"), QUrl::FullyDecoded);
    const QString stateValue = query.queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded);
    static const QRegularExpression nonceShape(QStringLiteral("^[0-9A-Za-z._-]{16,128}$"));
    if (client != QLatin1String(sandbox_oauth::clientId) || responseType != u"code"
        || stateValue.isEmpty() || !nonceShape.match(nonce).hasMatch()) {
        qCInfo(lcSandboxOAuth) << "page refused: invalid request";
        SandboxHttpResponse refusal = SandboxHttpResponse::text(
            400, "<!DOCTYPE html><html><body><h1>invalid_request</h1></body></html>\n");
        refusal.contentType = "text/html; charset=utf-8";
        return refusal;
    }

    // Expired codes go before new ones are made, so they don't count towards kMaxCodes.
    const qint64 now = state.api->now();
    for (auto it = state.codes.begin(); it != state.codes.end();)
        it = now - it->issued > kCodeLifetime ? state.codes.erase(it) : std::next(it);

    QString links;
    for (const SandboxSeed::User &user : state.api->seed().users()) {
        if (state.codes.size() >= kMaxCodes)
            break;
        const QString code = newCode();
        // Users on one page share its nonce but get separate codes. Using one leaves the others in
        // the table until they expire.
        state.codes.insert(code, Code{user.login, nonce, now});
        const QString target = u"calvora-oauth:?code=" + code;
        links += u"<p><a class=\"continue\" data-login=\"" + htmlEscaped(user.login) + u"\" href=\""
                 + htmlEscaped(target) + u"\">Continue as " + htmlEscaped(user.login)
                 + u"</a></p>\n";
    }
    qCInfo(lcSandboxOAuth) << "page served";
    const QString html
        = QStringLiteral("<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\">"
                         "<title>Sign in - sandbox</title><style>"
                         "body{font-family:sans-serif;max-width:24em;margin:4em auto}"
                         "a.continue{display:block;padding:.8em;border:1px solid #999;"
                         "border-radius:6px;text-decoration:none;color:#111}"
                         "</style></head><body>\n<h1>Choose an account</h1>\n"
                         "<p>to continue to Calvora Tellafon</p>\n")
          + links + QStringLiteral("</body></html>\n");
    SandboxHttpResponse response;
    response.contentType = "text/html; charset=utf-8";
    response.body = html.toUtf8();
    return response;
}

// The pointer leads into params and is valid only as long as the envelope. Null means that "data"
// is missing or not an object; the callers then go on with empty strings.
const Json *dataOf(const Json &params)
{
    const auto data = params.find("data");
    return data != params.end() && data->is_object() ? &*data : nullptr;
}

// Expects an envelope that passed isBrowserSignIn(): "params" is read without a check, and value()
// throws on anything but an object.
SandboxHttpResponse getSips(State &state, const Json &envelope)
{
    const Json &params = envelope["params"];
    const Json *data = dataOf(params);
    const QString code = data ? text(data->value("login", Json())) : QString();
    const QString digest = data ? text(data->value("password", Json())) : QString();
    const QString timestamp = text(params.value("timestamp", Json()));

    const auto found = state.codes.constFind(code);
    // The age is tested again here because expired codes are removed only when a page is served.
    // The end test comes first, since found must not be dereferenced without a match.
    const bool known = found != state.codes.constEnd()
                       && state.api->now() - found->issued <= kCodeLifetime
                       && sameText(passwordDigest(found->nonce, timestamp), digest.toLower());
    if (!known) {
        qCInfo(lcSandboxOAuth) << "sign-in refused: unknown code or wrong nonce";
        return rpcError(1, "Sign-in code is not valid");
    }
    if (!takeTimestamp(state, QStringLiteral("tpxApplicationGetSips"), code, timestamp))
        return rpcError(3, "Request timestamp is not accepted");
    // Copied before the removal, which invalidates found.
    const QString login = found->login;
    state.codes.remove(code); // one sign-in per code
    const SandboxSeed::User *user = state.api->seed().user(login);
    if (!user)
        return rpcError(1, "Sign-in code is not valid");
    // Works on a copy, so the added social id doesn't end up in the seed.
    Json accounts = user->accounts;
    for (Json &account : accounts)
        account["userSocialNetworkId"] = sandbox_oauth::socialNetworkId(login).toStdString();
    qCInfo(lcSandboxOAuth) << "signed in with a code";
    return rpcResult(std::move(accounts));
}

SandboxHttpResponse authSips(State &state, const Json &envelope)
{
    const Json &params = envelope["params"];
    const Json *data = dataOf(params);
    const QString userId = data ? text(data->value("login", Json())) : QString();
    const QString digest = data ? text(data->value("password", Json())) : QString();
    const QString timestamp = text(params.value("timestamp", Json()));

    // The user whose accounts carry that user id, signed in with its social-network id.
    const SandboxSeed::User *user = nullptr;
    // Ids are compared as decimal text: a userId of 1042 matches "1042" but not "01042". Accounts
    // without an integer userId are passed over.
    for (const SandboxSeed::User &candidate : state.api->seed().users())
        for (const Json &account : candidate.accounts)
            if (account.contains("userId") && account["userId"].is_number_integer()
                && QString::number(account["userId"].get<qint64>()) == userId)
                user = &candidate;
    if (!user
        || !sameText(passwordDigest(sandbox_oauth::socialNetworkId(user->login), timestamp),
                     digest.toLower())) {
        qCInfo(lcSandboxOAuth) << "SIP sign-in refused: wrong user id or social id";
        return rpcError(1, "Wrong login or password");
    }
    if (!takeTimestamp(state, QStringLiteral("tpxApplicationAuthSips"), userId, timestamp))
        return rpcError(3, "Request timestamp is not accepted");
    // A missing list becomes null and is refused like an empty one. The timestamp is already spent
    // here, so a corrected request needs a new one.
    const Json sips = params.value("sips", Json());
    if (!sips.is_array() || sips.empty())
        return rpcError(-32602, "Invalid params");
    Json result = Json::array();
    // All or nothing: one unusable SIP account fails the whole request. The answers carry no SIP
    // name, so the caller matches them to its list by position.
    for (const Json &sip : sips) {
        const std::optional<QString> password = user->usableSipPassword(text(sip));
        if (!password)
            return rpcError(2, "SIP account is not available");
        result.push_back(Json{{"tpxPassword", password->toStdString()}});
    }
    return rpcResult(std::move(result));
}

// {"id": "1", "method", "params"} exactly, in that order, with loginType "googleOauth".
bool isBrowserSignIn(const Json &envelope)
{
    if (!envelope.is_object() || envelope.size() != 3)
        return false;
    // Walking by position works because ordered_json keeps the order of the request, and the size
    // check keeps both increments inside the object. A numeric id 1 doesn't equal "1", so such a
    // request goes to the credentials sign-in.
    auto it = envelope.begin();
    if (it.key() != "id" || *it != "1" || (++it).key() != "method" || (++it).key() != "params")
        return false;
    return it->is_object() && text(it->value("loginType", Json())) == kGoogle;
}

} // namespace

QString sandbox_oauth::socialNetworkId(const QString &login)
{
    // Derived from the login alone, so getSips() and authSips() arrive at the same id without
    // storing it. The hash part is cut to 16 hex characters.
    return u"sandbox-social-" + hex(QCryptographicHash::Sha256, login.toUtf8()).left(16);
}

void sandbox_oauth::install(SandboxApi &api)
{
    auto state = std::make_shared<State>();
    state->api = &api;
    const QString kmo = QStringLiteral("/kmo");
    // Both handlers must be fetched before registerMethod() takes over their names below;
    // afterwards the lookup would give the new handlers, and the fallback would call itself.
    state->getSips = api.method(kmo, QStringLiteral("tpxApplicationGetSips"));
    state->authSips = api.method(kmo, QStringLiteral("tpxApplicationAuthSips"));

    api.registerRoute("GET", QString::fromLatin1(pagePath),
                      [state](const SandboxHttpRequest &request) { return page(*state, request); });
    // Anything but a well-formed browser sign-in goes to the credentials sign-in, which refuses
    // what it does not accept.
    api.registerMethod(kmo, QStringLiteral("tpxApplicationGetSips"), [state](const Json &envelope) {
        if (isBrowserSignIn(envelope))
            return getSips(*state, envelope);
        return state->getSips(envelope);
    });
    api.registerMethod(kmo, QStringLiteral("tpxApplicationAuthSips"),
                       [state](const Json &envelope) {
                           if (isBrowserSignIn(envelope))
                               return authSips(*state, envelope);
                           return state->authSips(envelope);
                       });
}
