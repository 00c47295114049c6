/*
 * Performs sign-in, SIP password lookup and logout as JSON-RPC posts to one address. Each method
 * builds its params, awaits the post, then checks the answer from the outside in: response status,
 * service error, "result", and the type of what it holds. A member that is absent ends as
 * UnexpectedError and one of the wrong type as UnableToProcess, and both leave through the
 * method's catch block as exceptions for the caller.
 */
#include "authentication_api_data_provider.h"

#include "api_url.h"
#include "helpers/crypto_helpers.h"
#include "json_rpc_envelope.h"
#include "version/app_version.h"
#include "json/json_fields.h"

namespace {

using Json = nlohmann::ordered_json;

// A member the answer must carry: missing (or null) is an unexpected answer, as reading a member
// of an absent object is; present with another type is a failed type check (UnableToProcess).
const Json &requireAnswerMember(const Json &object, const char *key)
{
    // A body that is not an object counts as lacking the member, so an array or plain text in
    // place of the answer gives UnexpectedError, not a type failure.
    const Json *member = object.is_object() ? jsonfields::find(object, key) : nullptr;
    if (!member)
        throw UnexpectedError();
    return *member;
}

// Starting from an explicit array makes an empty list serialize as [] instead of null.
Json stringList(const QStringList &items)
{
    Json list = Json::array();
    for (const QString &item : items)
        list.push_back(item.toStdString());
    return list;
}

// The "data" member of a sign-in request: the login and the digest of the password.
Json signInData(const QString &login, const QString &digest)
{
    Json data = Json::object();
    data["login"] = login.toStdString();
    data["password"] = digest.toStdString();
    return data;
}

} // namespace

// The texts are taken by value because a coroutine keeps its own copies of such parameters;
// references could dangle once it is suspended at the post.
QCoro::Task<QList<Account>> AuthenticationAPIDataProvider::login(QString login, QString password,
                                                                 LoginType type)
{
    appLogs->d(QStringLiteral("AuthenticationAPIDataProvider:login"));
    try {
        // The timestamp and the digest come from one call and must be sent as a pair: the digest
        // is made with that timestamp, so taking a second one for the request would break the
        // match.
        const SignInDigest digest
            = encodeSignInPassword(login, password, type == LoginType::credentials);
        Json params = Json::object();
        params["timestamp"] = digest.timestamp.toStdString();
        params["loginType"] = LoginTypeExtension::name(type).toStdString();
        params["data"] = signInData(login, digest.password);
        params["platform"] = AppVersion::platformName().toStdString();
        const ApiResponse response = co_await client().post(
            apiUrl(QStringLiteral("/kmo")),
            json_rpc_envelope::plain("tpxApplicationGetSips", std::move(params)));
        // The status goes first, so a failed request is reported as such before its body is
        // searched for members.
        response.throwIfError();
        throwIfServiceError(response.data());
        const Json &result = requireAnswerMember(response.data(), "result");
        if (!result.is_array())
            throw UnableToProcess();
        QList<Account> accounts;
        // An empty array is a valid answer here and gives an empty list, unlike in authSips(). An
        // exception from a single account fails the whole sign-in.
        accounts.reserve(qsizetype(result.size()));
        for (const Json &account : result)
            accounts << Account::fromJson(account);
        co_return accounts;
    } catch (...) {
        // Not logged here: the sign-in page logs the failure it shows.
        ApiResponse::error(std::current_exception()).throwIfError();
        // Reached only if throwIfError() returns; without it the coroutine could run off its end
        // with no value.
        throw UnexpectedError();
    }
}

QCoro::Task<QString> AuthenticationAPIDataProvider::authSips(QString login, QString password,
                                                             QStringList sips, LoginType type)
{
    // Declared outside the try block so that the catch block can use it too.
    const QString where = QStringLiteral("AuthenticationAPIDataProvider:authSips");
    appLogs->d(where);
    try {
        const SignInDigest digest
            = encodeSignInPassword(login, password, type == LoginType::credentials);
        Json params = Json::object();
        params["timestamp"] = digest.timestamp.toStdString();
        params["loginType"] = LoginTypeExtension::name(type).toStdString();
        params["sips"] = stringList(sips);
        params["platform"] = AppVersion::platformName().toStdString();
        params["data"] = signInData(login, digest.password);
        const ApiResponse response = co_await client().post(
            apiUrl(QStringLiteral("/kmo")),
            json_rpc_envelope::plain("tpxApplicationAuthSips", std::move(params)));
        response.throwIfError();
        throwIfServiceError(response.data());
        const Json &result = requireAnswerMember(response.data(), "result");
        if (!result.is_array())
            throw UnableToProcess();
        // Calling front() on an empty array is undefined, so this check has to come before it.
        if (result.empty())
            throw UnexpectedError();
        const Json &first = result.front();
        if (!first.is_object())
            throw UnableToProcess();
        // Only the first element is read, however many sips were sent, so the caller's order
        // decides which login the password belongs to.
        const Json &sipPassword = requireAnswerMember(first, "tpxPassword");
        if (!sipPassword.is_string())
            throw UnableToProcess();
        co_return QString::fromStdString(sipPassword.get<std::string>());
    } catch (...) {
        // This call does not return, so the path needs no co_return.
        rethrowAsApiException(where);
    }
}

QCoro::Task<bool> AuthenticationAPIDataProvider::logout(QStringList sips, qint64 accountId)
{
    const QString where = QStringLiteral("AuthenticationAPIDataProvider:logout");
    appLogs->d(where);
    try {
        Json params = Json::object();
        params["sips"] = stringList(sips);
        // The account id travels as a JSON number under "projectId".
        params["projectId"] = accountId;
        const ApiResponse response = co_await client().post(
            apiUrl(QStringLiteral("/kmo")),
            json_rpc_envelope::plain("tpxApplicationLogout", std::move(params)));
        response.throwIfError();
        throwIfServiceError(response.data());
        const Json &result = requireAnswerMember(response.data(), "result");
        if (!result.is_object())
            throw UnableToProcess();
        // An answer of {"result":{"logout":false}} returns false without an exception, while
        // {"result":{}} throws UnexpectedError; false therefore means that the service answered.
        const Json &flag = requireAnswerMember(result, "logout");
        if (!flag.is_boolean())
            throw UnableToProcess();
        co_return flag.get<bool>();
    } catch (...) {
        rethrowAsApiException(where);
    }
}
