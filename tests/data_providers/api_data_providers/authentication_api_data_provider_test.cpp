/*
 * Exercises the authentication provider against a sandbox service: what each request contains and
 * how each answer turns into a value or an exception. Provider calls return coroutine tasks;
 * runTask drives one to its end within 15 seconds and hands back a value, an error or a timeout.
 * The first tests let the sandbox answer by its own rules and then read the requests it recorded.
 * The parameterised suite at the end plants an answer or an HTTP fault instead and sends login,
 * authSips and logout through one common signature, so a single test body can judge them all.
 */
#include "api_data_providers/authentication_api_data_provider.h"
#include "config/app_config.h"
#include "error_response.h"
#include "helpers/crypto_helpers.h"
#include "log_capture.h"
#include "printers.h"
#include "sandbox_api.h"
#include "sandbox_fixture.h"
#include "task_runner.h"
#include "version/app_version.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;

namespace {

// The provider logs a failure with one of these as the whole message; errorsLogged compares them
// exactly.
const QString kWhereAuthSips = QStringLiteral("AuthenticationAPIDataProvider:authSips");
const QString kWhereLogout = QStringLiteral("AuthenticationAPIDataProvider:logout");
const QString kWhereLogin = QStringLiteral("AuthenticationAPIDataProvider:login");

// Returns the keys in document order, because ordered_json keeps the order of insertion. With
// plain nlohmann::json they would come back sorted and the order checks would mean nothing.
std::vector<std::string> keysOf(const Json &object)
{
    std::vector<std::string> keys;
    for (auto it = object.begin(); it != object.end(); ++it)
        keys.push_back(it.key());
    return keys;
}

// Failures logged at error level under where.
int errorsLogged(const LogCapture &logs, const QString &where)
{
    int n = 0;
    // An entry counts only if it meets all three conditions; the resulting bool adds 0 or 1. An
    // error-level entry without an attached error is therefore not counted.
    for (const auto &entry : logs.entries())
        n += entry.message == where && entry.level == LogLevel::Error && !entry.error.isEmpty();
    return n;
}

class AuthenticationApiTest : public SandboxTest
{
protected:
    // The provider owns its client, and each test gets a new pair along with its fixture.
    AuthenticationAPIDataProvider provider{std::make_unique<ApiClient>()};

    // The params of the one recorded request of method.
    Json paramsOf(const char *method)
    {
        const auto received = sandbox->api().requestsFor(QString::fromLatin1(method));
        // EXPECT does not stop the function, hence the separate check for an empty list before
        // last() is called. Tests that send the same method more than once must clear the recorded
        // requests in between.
        EXPECT_EQ(received.size(), 1);
        if (received.isEmpty())
            return Json();
        const Json body = Json::parse(received.last().body.toStdString());
        // Pins the envelope, including the order of its members.
        EXPECT_EQ(keysOf(body), (std::vector<std::string>{"id", "method", "params"}));
        EXPECT_EQ(received.last().path, u"/kmo");
        return body["params"];
    }

    // Taken from the active stage, because the realm is an input of the digest the tests
    // recompute.
    QString realm() const { return appConfig->stage().sipRealm; }
};

// The sign-in of the demo user as the service receives it: member order, the digest made with
// the timestamp the request carries, and the accounts in the service's order.
TEST_F(AuthenticationApiTest, RightPasswordGivesTheAccountsInTheServicesOrder)
{
    // Has to exist before the call, so that whatever login logs is captured.
    LogCapture logs;
    const auto outcome = runTask(provider.login(QStringLiteral("manager1"),
                                                QStringLiteral("password1"),
                                                LoginType::credentials),
                                 15s);
    // The order matters: after a timeout or an error there is no value to read, and the ASSERTs
    // leave the test before the accesses below.
    ASSERT_FALSE(outcome.timedOut);
    ASSERT_FALSE(outcome.error) << LogError::fromPointer(outcome.error).text.toStdString();
    ASSERT_EQ(outcome.value->size(), 2);
    EXPECT_EQ(outcome.value->at(0).id, 4242);
    EXPECT_EQ(outcome.value->at(1).id, 4343);
    EXPECT_EQ(outcome.value->at(0).sipForTpx,
              (QStringList{QStringLiteral("alpha_101"), QStringLiteral("alpha_102")}));

    const Json params = paramsOf("tpxApplicationGetSips");
    EXPECT_EQ(keysOf(params),
              (std::vector<std::string>{"timestamp", "loginType", "data", "platform"}));
    EXPECT_EQ(keysOf(params["data"]), (std::vector<std::string>{"login", "password"}));
    EXPECT_EQ(params["loginType"], "credentials");
    EXPECT_EQ(params["data"]["login"], "manager1");
    // The provider picks the timestamp while sending, so the expected digest can only be computed
    // from the one found in the recorded request.
    const QString timestamp = QString::fromStdString(params["timestamp"].get<std::string>());
    EXPECT_EQ(QString::fromStdString(params["data"]["password"].get<std::string>()),
              getSIPEncodedPassword(QStringLiteral("manager1"), QStringLiteral("password1"),
                                    timestamp, realm()));
    EXPECT_EQ(params["platform"], AppVersion::platformName().toStdString());
    // Covers the log messages of every level, joined into one text.
    EXPECT_FALSE(logs.messages().join(u'\n').contains(u"password1"));
}

// Which digest a sign-in carries: the realm digest only for a credentials sign-in with a login
// that is not an e-mail address. (The service knows none of these logins and refuses them.)
TEST_F(AuthenticationApiTest, DigestFollowsTheLoginAndTheSignInType)
{
    struct Row
    {
        QString login;
        LoginType type;
        bool realmDigest;
    };
    // The second row differs from the first only by the e-mail form of its login, which alone
    // switches the digest. The third login has no @, so there it is the sign-in type that decides.
    const Row rows[] = {
        {QStringLiteral("someone"), LoginType::credentials, true},
        {QStringLiteral("someone@alpha.test"), LoginType::credentials, false},
        {QStringLiteral("4/0AbCdEf-code"), LoginType::googleOauth, false},
    };
    for (const Row &row : rows) {
        // paramsOf expects exactly one recorded request, and each pass of the loop adds another.
        sandbox->api().clearRequests();
        const auto outcome
            = runTask(provider.login(row.login, QStringLiteral("secret"), row.type), 15s);
        // The error is deliberately not checked: the service refuses these logins, but the request
        // is recorded all the same.
        ASSERT_FALSE(outcome.timedOut);
        const Json params = paramsOf("tpxApplicationGetSips");
        const QString timestamp = QString::fromStdString(params["timestamp"].get<std::string>());
        // The realm digest also takes the login and the realm; the other one uses just the
        // password and the timestamp.
        const QString expected
            = row.realmDigest
                  ? getSIPEncodedPassword(row.login, QStringLiteral("secret"), timestamp, realm())
                  : getPAEncodedPassword(QStringLiteral("secret"), timestamp);
        EXPECT_EQ(QString::fromStdString(params["data"]["password"].get<std::string>()), expected)
            << row.login.toStdString();
        EXPECT_EQ(QString::fromStdString(params["loginType"].get<std::string>()),
                  LoginTypeExtension::name(row.type));
    }
}

TEST_F(AuthenticationApiTest, WrongPasswordGivesTheServicesMessageWithoutLogging)
{
    LogCapture logs;
    const auto outcome = runTask(
        provider.login(QStringLiteral("manager1"), QStringLiteral("nope"), LoginType::credentials),
        15s);
    ASSERT_FALSE(outcome.timedOut);
    // errorAs gives null when the error is of another type, so the next line checks that the
    // failure is a service refusal.
    const auto *refusal = outcome.errorAs<ErrorResponse>();
    ASSERT_NE(refusal, nullptr);
    EXPECT_EQ(refusal->toString(), u"Wrong login or password");
    EXPECT_EQ(errorsLogged(logs, kWhereLogin), 0);
    // Wider than the count above: no error-level entry may appear under any other message either.
    for (const auto &entry : logs.entries())
        EXPECT_NE(entry.level, LogLevel::Error) << entry.message.toStdString();
}

TEST_F(AuthenticationApiTest, AuthSipsGivesTheSipPasswordOfTheChosenLogin)
{
    const auto outcome = runTask(provider.authSips(QStringLiteral("manager1"),
                                                   QStringLiteral("password1"),
                                                   {QStringLiteral("alpha_101")},
                                                   LoginType::credentials),
                                 15s);
    ASSERT_FALSE(outcome.timedOut);
    ASSERT_FALSE(outcome.error) << LogError::fromPointer(outcome.error).text.toStdString();
    EXPECT_EQ(*outcome.value, u"sip-secret-101");

    const Json params = paramsOf("tpxApplicationAuthSips");
    // Here data comes after platform, whereas the login request has it before. The two orders are
    // separate and must not be merged.
    EXPECT_EQ(keysOf(params), (std::vector<std::string>{"timestamp", "loginType", "sips",
                                                        "platform", "data"}));
    EXPECT_EQ(params["sips"], Json::array({"alpha_101"}));
    EXPECT_EQ(keysOf(params["data"]), (std::vector<std::string>{"login", "password"}));
}

TEST_F(AuthenticationApiTest, AuthSipsRefusalIsLoggedAndThrownAsTheServiceSaidIt)
{
    LogCapture logs;
    // beta_201 belongs to an account whose product is off.
    const auto outcome = runTask(provider.authSips(QStringLiteral("manager1"),
                                                   QStringLiteral("password1"),
                                                   {QStringLiteral("beta_201")},
                                                   LoginType::credentials),
                                 15s);
    ASSERT_FALSE(outcome.timedOut);
    const auto *refusal = outcome.errorAs<ErrorResponse>();
    ASSERT_NE(refusal, nullptr);
    EXPECT_EQ(refusal->toString(), u"SIP account is not available");
    // Unlike login, authSips logs a refusal, and exactly once, so a second log call further up or
    // down would fail here.
    EXPECT_EQ(errorsLogged(logs, kWhereAuthSips), 1);
}

TEST_F(AuthenticationApiTest, LogoutTellsTheServiceTheSipLoginAndAccount)
{
    const auto outcome = runTask(provider.logout({QStringLiteral("alpha_101")}, 4242), 15s);
    ASSERT_FALSE(outcome.timedOut);
    ASSERT_FALSE(outcome.error) << LogError::fromPointer(outcome.error).text.toStdString();
    EXPECT_TRUE(*outcome.value);
    // value(0) yields an empty request when none was recorded, so the comparison fails cleanly
    // instead of reading past the end.
    const QByteArray body = sandbox->api().requestsFor(QStringLiteral("tpxApplicationLogout"))
                                .value(0)
                                .body;
    // Compares the bytes, which fixes the member order, the absence of spaces, the id as text and
    // projectId as a number. The request carries neither timestamp nor password.
    EXPECT_EQ(body,
              R"({"id":"1","method":"tpxApplicationLogout","params":{"sips":["alpha_101"],"projectId":4242}})");
    // Checks the effect on the service as well: it has registered one logout.
    EXPECT_EQ(sandbox->api().state()["logouts"].size(), 1u);
}

// A captured sign-in request sent again is refused: the timestamp is used up.
TEST_F(AuthenticationApiTest, ReplayedSignInIsRefused)
{
    const auto first = runTask(provider.login(QStringLiteral("manager1"),
                                              QStringLiteral("password1"),
                                              LoginType::credentials),
                               15s);
    ASSERT_FALSE(first.error);
    // Keeps the exact bytes, so the second sending has the same timestamp and digest as the
    // accepted one.
    const QByteArray captured
        = sandbox->api().requestsFor(QStringLiteral("tpxApplicationGetSips")).value(0).body;
    ApiClient replay;
    // Goes through a bare client, past the provider, which would build a new request with a
    // timestamp of its own.
    const auto outcome = runTask(replay.post(url(QStringLiteral("/kmo")), captured), 15s);
    ASSERT_FALSE(outcome.timedOut);
    ASSERT_TRUE(outcome.value.has_value());
    // At this level the refusal is still an ordinary answer with an "error" member; post does not
    // turn it into an exception.
    ASSERT_FALSE(outcome.value->isError());
    const Json answer = outcome.value->data();
    // The defaults make an answer without an error compare as empty text, so the test fails with a
    // readable message and does not throw.
    EXPECT_EQ(answer.value("error", Json::object()).value("message", std::string()),
              "Request timestamp is not accepted");
}

// How each answer is read; every failure reaches the caller as a member of the API exception
// family. login never logs; authSips and logout log once at error level.
using Send = std::function<QCoro::Task<QString>(AuthenticationAPIDataProvider &)>;

// Turns the account list into text so that login fits the Send signature: two accounts give "2".
// The task is taken by value, so it lives in this coroutine's frame while it is awaited, and an
// exception from it passes through to the caller unchanged.
QCoro::Task<QString> countOf(QCoro::Task<QList<Account>> task)
{
    co_return QString::number((co_await std::move(task)).size());
}
// Does the same for logout, which makes a false answer distinguishable from a failure: it is the
// text "false", not an exception.
QCoro::Task<QString> flagOf(QCoro::Task<bool> task)
{
    co_return (co_await std::move(task)) ? QStringLiteral("true") : QStringLiteral("false");
}

// The arguments are fixed because the planted answer, not the credentials, decides the outcome.
// The provider is held by reference and must outlive the returned task.
const Send sendLogin = [](AuthenticationAPIDataProvider &p) {
    return countOf(
        p.login(QStringLiteral("manager1"), QStringLiteral("password1"), LoginType::credentials));
};
// Needs no adapter, since authSips already yields text.
const Send sendAuthSips = [](AuthenticationAPIDataProvider &p) {
    return p.authSips(QStringLiteral("manager1"), QStringLiteral("password1"),
                      {QStringLiteral("alpha_101")}, LoginType::credentials);
};
const Send sendLogout = [](AuthenticationAPIDataProvider &p) {
    return flagOf(p.logout({QStringLiteral("alpha_101")}, 4242));
};

// One row of the answer table. An empty exception marks a row that must succeed, and then value is
// compared; otherwise value is ignored.
struct AnswerRow
{
    const char *name;
    const char *method;
    const char *answer; // the whole answer body; null: an HTTP 500 instead
    QString value;      // expected result, or empty when it fails
    QString exception;  // expected exception class when it fails
    QString message;    // and its text, when it matters
};
void PrintTo(const AnswerRow &row, std::ostream *os)
{
    *os << row.name;
}

class AuthenticationAnswers : public AuthenticationApiTest,
                              public ::testing::WithParamInterface<AnswerRow>
{};

TEST_P(AuthenticationAnswers, AreReadOrRefusedByTheirShape)
{
    const AnswerRow &row = GetParam();
    const QString method = QString::fromLatin1(row.method);
    // A row with an answer replaces what the service would say to this method; a null answer makes
    // the method fail with status 500.
    if (row.answer) {
        sandbox->api().setAnswer(method, Json::parse(row.answer));
    } else {
        SandboxApi::Fault fault;
        fault.method = method;
        fault.status = 500;
        sandbox->api().addFault(fault);
    }
    // Any method other than the two named falls through to logout. The choice of where below
    // follows the same pattern, so a new method needs a branch in both.
    const Send send = method == u"tpxApplicationGetSips"    ? sendLogin
                      : method == u"tpxApplicationAuthSips" ? sendAuthSips
                                                            : sendLogout;
    const QString where = method == u"tpxApplicationGetSips"    ? kWhereLogin
                          : method == u"tpxApplicationAuthSips" ? kWhereAuthSips
                                                                : kWhereLogout;
    // Created for each row, so the counts below cover only this call.
    LogCapture logs;
    const auto outcome = runTask(send(provider), 15s);
    ASSERT_FALSE(outcome.timedOut);
    if (row.exception.isEmpty()) {
        ASSERT_FALSE(outcome.error) << LogError::fromPointer(outcome.error).text.toStdString();
        EXPECT_EQ(*outcome.value, row.value);
        EXPECT_EQ(errorsLogged(logs, where), 0);
        // Leaves here because the checks below need a failure.
        return;
    }
    // Asks for the base class first, so any member of the family passes; the class name is then
    // compared exactly.
    const ApiException *failure = outcome.errorAs<ApiException>();
    ASSERT_NE(failure, nullptr) << "callers only ever see the API exception family";
    EXPECT_EQ(failure->typeName(), row.exception);
    if (!row.message.isEmpty())
        EXPECT_EQ(failure->toString(), row.message);
    // Exactly one entry for authSips and logout, so both a missing log and a doubled one fail.
    EXPECT_EQ(errorsLogged(logs, where), where == kWhereLogin ? 0 : 1);
}

const QString kUnable = QStringLiteral("UnableToProcess");
const QString kUnexpected = QStringLiteral("UnexpectedError");
const QString kRefused = QStringLiteral("ErrorResponse");

// The rows separate absent data from data of the wrong form. No result, an empty authSips list or
// an entry without tpxPassword gives UnexpectedError, while an object in place of a list or 101 as
// a password gives UnableToProcess. An empty list is a valid login answer with the value "0", and
// of two passwords the first is taken. Service errors must keep the service's own message.
INSTANTIATE_TEST_SUITE_P(
    SignIn, AuthenticationAnswers,
    ::testing::Values(
        AnswerRow{"LoginEmptyList", "tpxApplicationGetSips", R"({"id":"1","result":[]})",
                  QStringLiteral("0"), {}, {}},
        AnswerRow{"LoginResultNotAList", "tpxApplicationGetSips", R"({"id":"1","result":{}})", {},
                  kUnable, {}},
        AnswerRow{"LoginNoResult", "tpxApplicationGetSips", R"({"id":"1"})", {}, kUnexpected, {}},
        AnswerRow{"LoginAccountOfAnotherShape", "tpxApplicationGetSips",
                  R"({"id":"1","result":[{"id":"not a number"}]})", {}, kUnable, {}},
        AnswerRow{"LoginServiceError", "tpxApplicationGetSips",
                  R"({"id":"1","error":{"code":7,"message":"Account blocked"}})", {}, kRefused,
                  QStringLiteral("Account blocked")},
        AnswerRow{"LoginHttp500", "tpxApplicationGetSips", nullptr, {},
                  QStringLiteral("InternalServerError"), {}},
        AnswerRow{"AuthSipsFirstPassword", "tpxApplicationAuthSips",
                  R"({"id":"1","result":[{"tpxPassword":"first"},{"tpxPassword":"second"}]})",
                  QStringLiteral("first"), {}, {}},
        AnswerRow{"AuthSipsEmptyList", "tpxApplicationAuthSips", R"({"id":"1","result":[]})", {},
                  kUnexpected, {}},
        AnswerRow{"AuthSipsNoPassword", "tpxApplicationAuthSips", R"({"id":"1","result":[{}]})",
                  {}, kUnexpected, {}},
        AnswerRow{"AuthSipsPasswordNotText", "tpxApplicationAuthSips",
                  R"({"id":"1","result":[{"tpxPassword":101}]})", {}, kUnable, {}},
        AnswerRow{"AuthSipsServiceError", "tpxApplicationAuthSips",
                  R"({"id":"1","error":{"code":2,"message":"SIP account is busy"}})", {}, kRefused,
                  QStringLiteral("SIP account is busy")},
        AnswerRow{"AuthSipsHttp500", "tpxApplicationAuthSips", nullptr, {},
                  QStringLiteral("InternalServerError"), {}},
        AnswerRow{"LogoutFalse", "tpxApplicationLogout", R"({"id":"1","result":{"logout":false}})",
                  QStringLiteral("false"), {}, {}},
        AnswerRow{"LogoutFlagNotABool", "tpxApplicationLogout",
                  R"({"id":"1","result":{"logout":"yes"}})", {}, kUnable, {}},
        AnswerRow{"LogoutNoResult", "tpxApplicationLogout", R"({"id":"1"})", {}, kUnexpected, {}},
        AnswerRow{"LogoutServiceError", "tpxApplicationLogout",
                  R"({"id":"1","error":{"code":4,"message":"No session"}})", {}, kRefused,
                  QStringLiteral("No session")},
        AnswerRow{"LogoutHttp500", "tpxApplicationLogout", nullptr, {},
                  QStringLiteral("InternalServerError"), {}}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
