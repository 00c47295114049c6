/*
 * Turns calls on messenger dialogs into JSON-RPC posts and checks the shape of what comes back
 * before handing out typed values. A public method builds its params and usually goes through
 * call, which wraps them, sends them with post and unwraps "result". Two methods use post directly
 * because they need the plain envelope or a look at the error first. The two helpers let
 * exceptions pass; the catch block of the public method converts them, wrong result types
 * included. No state is kept here between requests.
 */
#include "messenger_api_data_provider.h"

#include "api_url.h"
#include "json/json_fields.h"
#include "json/json_type_error.h"
#include "json_rpc_envelope.h"

#include <limits>

namespace {

using Json = nlohmann::ordered_json;

// The JSON library holds text as UTF-8 std::string, so a QString has to be converted before it is
// stored in params.
std::string s(const QString &text)
{
    return text.toStdString();
}

// Checks the result value itself, whereas jsonfields::requireBool reads a named member of an
// object. Nothing is converted: 1 or "true" throws just as null does. A false from the service is
// returned as a value, so callers must look at it; method serves only to name the request in the
// error text.
bool requireBoolResult(const Json &result, const char *method)
{
    if (!result.is_boolean())
        throw JsonTypeError(QString::fromLatin1(method) + u": result is not a boolean");
    return result.get<bool>();
}

// Shared by the two requests that answer with a dialog: both need only its id. An object without a
// text "dialogId" is refused by requireString.
QString dialogIdOf(const Json &result, const char *method)
{
    // Tested first so that a null or a bare value gives an error naming the request, before a
    // member is looked up in it.
    if (!result.is_object())
        throw JsonTypeError(QString::fromLatin1(method) + u": result is not an object");
    return jsonfields::requireString(result, "dialogId");
}

} // namespace

// Lowest step of every request here: it sends the body and throws when the response reports a
// failure. The envelope comes back whole, so the caller still has to look for a service error and
// for "result". The parameters are values because a coroutine can be suspended after the caller's
// temporaries are gone.
QCoro::Task<nlohmann::ordered_json> MessengerAPIDataProvider::post(QString path, Json body)
{
    const ApiResponse response = co_await client().post(apiUrl(path), std::move(body));
    response.throwIfError();
    // Held by value because the response is destroyed when this coroutine ends; a reference into
    // it would not outlive the return.
    Json data = response.data();
    co_return data;
}

// The usual way to send a request: wrap, post, refuse errors, unwrap. The pointer in method is not
// copied into the coroutine's own storage as text, so pass a string literal or something else that
// outlives the call.
QCoro::Task<nlohmann::ordered_json> MessengerAPIDataProvider::call(const char *method, Json params,
                                                                   QString path)
{
    // Only the path changes with the argument, not the envelope: getNumbersForSms passes "/kmo"
    // and is still sent versioned.
    if (path.isEmpty())
        path = QStringLiteral("/nexa/rpc");
    const Json data = co_await post(path, json_rpc_envelope::versioned(method, std::move(params)));
    // Must precede the test for "result", otherwise an answer that carries only an error would be
    // reported as one without a result.
    throwIfServiceError(data);
    // Only the presence of the key is tested. A "result" of null gets through, which is why the
    // callers check the type of what they receive.
    if (!data.is_object() || !data.contains("result"))
        throw JsonTypeError(QStringLiteral("messenger answer without result"));
    Json result = data["result"];
    co_return result;
}

QCoro::Task<int> MessengerAPIDataProvider::getDialogsWithoutManager(QString managerId)
{
    const QString where = QStringLiteral("MessengerAPIDataProvider:getDialogsWithoutManager");
    appLogs->d(where);
    try {
        Json params = Json::object();
        params["managerId"] = managerId.toStdString();
        const Json result = co_await call("getDialogsWithOutManager", std::move(params));
        // Both 5.0 and "5" are refused here; get would quietly turn the first into 5.
        if (!result.is_number_integer())
            throw JsonTypeError(QStringLiteral("getDialogsWithOutManager: result is not an integer"));
        // Read wide and narrowed only after the range test. A count of 3000000000 fits in long
        // long but not in a 32-bit int, so it throws instead of turning into a wrong number.
        const auto count = result.get<long long>();
        if (count < 0 || count > std::numeric_limits<int>::max())
            throw JsonTypeError(QStringLiteral("getDialogsWithOutManager: count out of range"));
        co_return int(count);
    } catch (...) {
        rethrowAsApiException(where);
    }
}

// An empty list from the service gives an empty list here; any other type of result throws, so the
// caller can tell "no dialogs" from an unreadable answer.
QCoro::Task<QList<MessengerDialog>>
MessengerAPIDataProvider::getOpenedDialogsByManager(QString managerId)
{
    const QString where = QStringLiteral("MessengerAPIDataProvider:getOpenedDialogsByManager");
    appLogs->d(where);
    try {
        Json params = Json::object();
        params["managerId"] = managerId.toStdString();
        const Json result = co_await call("getOpenedDialogsByManager", std::move(params));
        if (!result.is_array())
            throw JsonTypeError(QStringLiteral("getOpenedDialogsByManager: result is not a list"));
        QList<MessengerDialog> dialogs;
        dialogs.reserve(qsizetype(result.size()));
        // Walks from the last element to the first: [a, b, c] from the service becomes c, b, a.
        // Code that relies on positions in the returned list depends on this direction.
        for (auto it = result.rbegin(); it != result.rend(); ++it)
            dialogs << MessengerDialog::fromJson(*it);
        co_return dialogs;
    } catch (...) {
        rethrowAsApiException(where);
    }
}

QCoro::Task<MessengerDialogChat> MessengerAPIDataProvider::getOpenedDialog(QString managerId,
                                                                           QString dialogId)
{
    const QString where = QStringLiteral("MessengerAPIDataProvider:getOpenedDialog");
    appLogs->d(where);
    try {
        Json params = Json::object();
        params["managerId"] = s(managerId);
        params["dialogId"] = s(dialogId);
        params["showHistoryButton"] = true;
        // The method name is part of the protocol and is spelled differently from the C++ name;
        // renaming one must not touch the other.
        const Json result = co_await call("getOpennedDialog", std::move(params));
        co_return MessengerDialogChat::fromJson(result);
    } catch (...) {
        rethrowAsApiException(where);
    }
}

// There is no empty return value for "nothing assigned": a null result, or an object without
// "dialogId", ends as an exception.
QCoro::Task<QString> MessengerAPIDataProvider::assignFreeDialogToManager(QString managerId)
{
    const QString where = QStringLiteral("MessengerAPIDataProvider:assignFreeDialogToManager");
    appLogs->d(where);
    try {
        Json params = Json::object();
        params["managerId"] = s(managerId);
        const Json result = co_await call("assignFreeDialogToManager", std::move(params));
        co_return dialogIdOf(result, "assignFreeDialogToManager");
    } catch (...) {
        rethrowAsApiException(where);
    }
}

QCoro::Task<bool> MessengerAPIDataProvider::requestPhoneNumber(QString managerId, QString dialogId,
                                                               QString text)
{
    const QString where = QStringLiteral("MessengerAPIDataProvider:requestPhoneNumber");
    appLogs->d(where);
    try {
        Json params = Json::object();
        params["managerId"] = s(managerId);
        params["dialogId"] = s(dialogId);
        params["text"] = s(text);
        const Json result = co_await call("requestPhoneNumber", std::move(params));
        co_return requireBoolResult(result, "requestPhoneNumber");
    } catch (...) {
        rethrowAsApiException(where);
    }
}

// Three of the manager and message arguments are plain QStrings with the message between the two
// managers, so a swapped pair still compiles. The service tells them apart by key, not by
// position.
QCoro::Task<bool> MessengerAPIDataProvider::transferDialog(QString dialogId, QString fromManagerId,
                                                           QString message, qint64 projectId,
                                                           QString toManagerId)
{
    const QString where = QStringLiteral("MessengerAPIDataProvider:transferDialog");
    appLogs->d(where);
    try {
        Json params = Json::object();
        params["projectId"] = projectId;
        params["dialogId"] = s(dialogId);
        params["fromManagerId"] = s(fromManagerId);
        params["toManagerId"] = s(toManagerId);
        params["message"] = s(message);
        const Json result = co_await call("transferDialog", std::move(params));
        co_return requireBoolResult(result, "transferDialog");
    } catch (...) {
        rethrowAsApiException(where);
    }
}

QCoro::Task<bool> MessengerAPIDataProvider::closeDialog(QString managerId, QString dialogId)
{
    const QString where = QStringLiteral("MessengerAPIDataProvider:closeDialog");
    appLogs->d(where);
    try {
        Json params = Json::object();
        params["managerId"] = s(managerId);
        params["dialogId"] = s(dialogId);
        const Json result = co_await call("closeDialog", std::move(params));
        co_return requireBoolResult(result, "closeDialog");
    } catch (...) {
        rethrowAsApiException(where);
    }
}

QCoro::Task<bool> MessengerAPIDataProvider::sendMessage(QString managerId, QString dialogId,
                                                        QString text)
{
    const QString where = QStringLiteral("MessengerAPIDataProvider:sendMessage");
    appLogs->d(where);
    try {
        Json params = Json::object();
        params["managerId"] = s(managerId);
        params["dialogId"] = s(dialogId);
        // The text travels under "msg" here, while requestPhoneNumber sends its text under "text".
        params["msg"] = s(text);
        const Json result = co_await call("sendMessage", std::move(params));
        co_return requireBoolResult(result, "sendMessage");
    } catch (...) {
        rethrowAsApiException(where);
    }
}

// Has three outcomes: a chat, none when the history has run out, and an exception for everything
// else. It repeats the checks of call by hand, because call would already have thrown on the error
// that means "no more history".
QCoro::Task<std::optional<MessengerHistoryDialogChat>>
MessengerAPIDataProvider::getHistoryDialogsByClientId(QString managerId, QString clientId,
                                                      QString dialogId)
{
    const QString where = QStringLiteral("MessengerAPIDataProvider:getHistoryDialogsByClientId");
    appLogs->d(where);
    try {
        Json params = Json::object();
        params["managerId"] = s(managerId);
        params["clientId"] = s(clientId);
        params["dialogId"] = s(dialogId);
        // Uses post rather than call so that the error member can still be examined below.
        const Json data = co_await post(QStringLiteral("/nexa/rpc"),
                                        json_rpc_envelope::versioned("getHistoryDialogsByClientId",
                                                                     std::move(params)));
        // The end of the client's history is an answer, not a failure.
        if (data.is_object() && data.contains("error") && data["error"].is_object()
            && data["error"].value("message", Json()) == "Closed dialog not found")
            co_return std::nullopt;
        // Reached with any error other than the one handled above. The match there is on the exact
        // text, so a differently worded message is thrown from here.
        throwIfServiceError(data);
        if (!data.is_object() || !data.contains("result"))
            throw JsonTypeError(QStringLiteral("messenger answer without result"));
        co_return MessengerHistoryDialogChat::fromJson(data["result"]);
    } catch (...) {
        rethrowAsApiException(where);
    }
}

QCoro::Task<QString> MessengerAPIDataProvider::initiateSmsDialog(qint64 projectId,
                                                                 QString managerId, QString from,
                                                                 QString to, QString text,
                                                                 QString transport)
{
    const QString where = QStringLiteral("MessengerAPIDataProvider:initiateSmsDialog");
    appLogs->d(where);
    try {
        Json params = Json::object();
        params["projectId"] = projectId;
        params["managerId"] = s(managerId);
        params["from"] = s(from);
        params["to"] = s(to);
        params["text"] = s(text);
        params["transport"] = s(transport);
        // The name on the wire is longer than the C++ one. The same name is given to dialogIdOf,
        // so an error text points to the request that was really sent.
        const Json result = co_await call("initiateNewSmsDialogByManager", std::move(params));
        co_return dialogIdOf(result, "initiateNewSmsDialogByManager");
    } catch (...) {
        rethrowAsApiException(where);
    }
}

// Fetches all integrations of the project and filters them here: an entry stays only if its name
// is that of an SMS service and it is enabled. With one other messenger, one disabled SMS service
// and one enabled SMS service the list holds one entry. No match gives an empty list, not an
// error.
QCoro::Task<QList<SMSMessengerIntegration>>
MessengerAPIDataProvider::getActiveSMSIntegrations(qint64 projectId)
{
    appLogs->d(QStringLiteral("MessengerAPIDataProvider:getActiveSMSIntegrations"));
    try {
        Json params = Json::object();
        params["projectId"] = projectId;
        const Json result = co_await call("getActiveIntegrations", std::move(params));
        if (!result.is_array())
            throw JsonTypeError(QStringLiteral("getActiveIntegrations: result is not a list"));
        QList<SMSMessengerIntegration> integrations;
        for (const Json &item : result) {
            // An entry that is not an object, or has no text name, fails the whole request and is
            // not skipped.
            jsonfields::requireObject(item, "integration");
            const QString name = jsonfields::requireString(item, "integrationName");
            // The name is tested before "isEnabled" is read, so an entry that is not an SMS
            // service needs no such member. For an SMS service the member must be a bool, or the
            // request fails.
            if (!SMSMessengerIntegration::checkIntegrationIsSMSService(name))
                continue;
            if (jsonfields::requireBool(item, "isEnabled"))
                integrations << SMSMessengerIntegration::fromJson(item);
        }
        co_return integrations;
    } catch (...) {
        rethrowAsApiException(QStringLiteral("MessengerAPIDataProvider:checkSMSMessengerIsEnabled"));
    }
}

QCoro::Task<QList<SMSMessengerNumber>> MessengerAPIDataProvider::getNumbersForSms(qint64 projectId,
                                                                                  QString managerId)
{
    const QString where = QStringLiteral("MessengerAPIDataProvider:getNumbersForSms");
    appLogs->d(where);
    try {
        Json params = Json::object();
        params["projectId"] = projectId;
        params["managerId"] = s(managerId);
        // The path is given explicitly because this request does not go to the default one; call
        // still removes the envelope.
        const Json result
            = co_await call("getNumbersForSms", std::move(params), QStringLiteral("/kmo"));
        if (!result.is_array())
            throw JsonTypeError(QStringLiteral("getNumbersForSms: result is not a list"));
        QList<SMSMessengerNumber> numbers;
        for (const Json &item : result)
            numbers << SMSMessengerNumber::fromJson(item);
        co_return numbers;
    } catch (...) {
        rethrowAsApiException(where);
    }
}

// Goes through post because call would add the versioned envelope. It therefore does its own error
// and "result" checks, and treats null as a valid answer, which the other requests here do not.
QCoro::Task<std::optional<QString>>
MessengerAPIDataProvider::fillUpMessengerData(QString fio, QString userName, QString phone,
                                              QString messengerName, qint64 projectId,
                                              qint64 staffId, QString clientId)
{
    const QString where = QStringLiteral("KMOAPIDataProvider:fillUpMessengerData");
    appLogs->d(where);
    try {
        Json params = Json::object();
        params["fio"] = s(fio);
        params["userName"] = s(userName);
        params["phone"] = s(phone);
        params["type"] = "messenger";
        params["projectId"] = projectId;
        params["messengerName"] = s(messengerName);
        params["staffId"] = staffId;
        params["clientId"] = s(clientId);
        const Json data = co_await post(QStringLiteral("/kmo"), json_rpc_envelope::plain(
                                                                    "fillUpMessengerData",
                                                                    std::move(params)));
        // As in call, the service error is looked at before the missing "result".
        throwIfServiceError(data);
        if (!data.is_object() || !data.contains("result"))
            throw JsonTypeError(QStringLiteral("fillUpMessengerData: answer without result"));
        // A reference is enough here: data lives in this coroutine until the text has been copied
        // out.
        const Json &result = data["result"];
        // A key that is present with null means the service has no text to give, and the caller
        // gets none. A missing key was refused above as a broken answer.
        if (result.is_null())
            co_return std::nullopt;
        if (!result.is_string())
            throw JsonTypeError(QStringLiteral("fillUpMessengerData: result is not text"));
        co_return QString::fromStdString(result.get<std::string>());
    } catch (...) {
        rethrowAsApiException(where);
    }
}
