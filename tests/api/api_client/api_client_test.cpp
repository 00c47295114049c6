/*
 * Drives a real ApiClient against a local sandbox service and checks both ends: the requests that
 * arrived there, and the response, failure count and log lines on the client's side. A test
 * usually makes a client through the fixture, arranges a fault or a route, runs the request and
 * then compares. Failures are expected as an ApiResponse holding an exception, not as something
 * thrown. Two tables run as parameterised suites, for failures and for JSON-RPC errors. The
 * version and debug objects are global, so the tests that depend on them initialise or reset them
 * first.
 */
#include "api_client.h"
#include "api_url.h"
#include "config/app_debug.h"
#include "error_response.h"
#include "i18n/translator.h"
#include "json_rpc_envelope.h"
#include "log_capture.h"
#include "printers.h"
#include "sandbox_api.h"
#include "sandbox_fixture.h"
#include "task_runner.h"
#include "version/app_version.h"
#include "json/json_type_error.h"

#include <QFile>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;

namespace {

class ApiClientTest : public SandboxTest
{
protected:
    std::unique_ptr<ApiClient> makeClient()
    {
        auto client = std::make_unique<ApiClient>();
        // With a unit of one millisecond, even the longest wait the back-off test expects, six
        // steps, costs almost no time.
        client->setBackoffUnit(1ms);
        // Longer than the 15 seconds run waits, so a slow handshake is not mistaken for a
        // ConnectTimeout. A test that wants that error must shorten the value first.
        client->setConnectTimeout(20s);
        return client;
    }
    ApiResponse run(QCoro::Task<ApiResponse> task)
    {
        auto outcome = runTask(std::move(task), 15s);
        // EXPECT and not ASSERT, since ASSERT works only in functions that return void. After a
        // time-out the failure is recorded and the caller still gets a valid response, an
        // UnexpectedError, to examine.
        EXPECT_FALSE(outcome.timedOut);
        return outcome.value.value_or(
            ApiResponse::error(std::make_exception_ptr(UnexpectedError())));
    }
};

// Each envelope reaches the service byte for byte: member order, text versus numeric ids, no
// version member in the plain one.
TEST_F(ApiClientTest, EnvelopesReachTheServiceWithTheirMemberOrder)
{
    // ordered_json keeps insertion order, so "b" must arrive before "a"; the default json type
    // would sort them. One text and one numeric value show that neither is converted on the way.
    const Json params = {{"b", "2"}, {"a", 1}};
    struct Row
    {
        QString path;
        // A plain function pointer is enough because the lambdas below capture nothing. The
        // client, address and parameters are passed in for each row.
        QCoro::Task<ApiResponse> (*send)(ApiClient &, QString, Json);
        QByteArray expected;
    };
    const Row rows[] = {
        {QStringLiteral("/kmo"),
         [](ApiClient &c, QString u, Json p) {
             return c.post(u, json_rpc_envelope::plain("m", p));
         },
         R"({"id":"1","method":"m","params":{"b":"2","a":1}})"},
        {QStringLiteral("/nexa/rpc"),
         [](ApiClient &c, QString u, Json p) {
             return c.post(u, json_rpc_envelope::versioned("m", p));
         },
         R"({"id":"999","jsonrpc":"2.0","method":"m","params":{"b":"2","a":1}})"},
        {QStringLiteral("/tpx-api-v3"),
         [](ApiClient &c, QString u, Json p) {
             return c.post(u, json_rpc_envelope::preEncoded("m", p));
         },
         R"({"jsonrpc":"2.0","id":"555","method":"m","params":{"b":"2","a":1}})"},
        {QStringLiteral("/json-rpc/external"),
         [](ApiClient &c, QString u, Json p) {
             return c.post(u, json_rpc_envelope::numeric("m", p));
         },
         R"({"id":1,"jsonrpc":"2.0","method":"m","params":{"b":"2","a":1}})"},
    };
    auto client = makeClient();
    for (const Row &row : rows) {
        // Emptied for each row, so that a size of 1 proves this call sent exactly one request and
        // first() is the one just made.
        sandbox->api().clearRequests();
        run(row.send(*client, url(row.path), params));
        ASSERT_EQ(sandbox->api().requests().size(), 1);
        const SandboxHttpRequest &received = sandbox->api().requests().first();
        EXPECT_EQ(received.method, "POST");
        EXPECT_EQ(received.path, row.path);
        EXPECT_EQ(received.body, row.expected) << row.path.toStdString();
    }
}

TEST_F(ApiClientTest, SendsDefaultHeadersAndKeepsSetHeadersPerClient)
{
    // The user agent contains the version's full name, so the version must be loaded before the
    // two are compared.
    ASSERT_FALSE(runTask(appVersion->ensureInitialized()).timedOut);
    auto first = makeClient();
    auto second = makeClient();
    first->setHeaders({{"auth-key", "k1"}, {"x-project-id", "4242"}});
    // Names match without regard to case: AUTH-KEY replaces auth-key and Content-Type replaces the
    // default. Two defaults plus two added names therefore give four entries, not six, and
    // x-project-id survives although this call does not mention it.
    first->setHeaders({{"AUTH-KEY", "k2"}, {"Content-Type", "application/ld+json"}});
    run(first->post(url(QStringLiteral("/kmo")),
                    json_rpc_envelope::plain("checkVersion", Json::object())));
    run(second->get(url(QStringLiteral("/kmo"))));

    ASSERT_EQ(sandbox->api().requests().size(), 2);
    const SandboxHttpRequest &a = sandbox->api().requests()[0];
    const SandboxHttpRequest &b = sandbox->api().requests()[1];
    EXPECT_EQ(a.header("user-agent"), "JsSIP " + appVersion->fullName().toUtf8());
    EXPECT_EQ(a.header("user-agent"), ApiClient::userAgent());
    EXPECT_EQ(a.header("auth-key"), "k2");
    EXPECT_EQ(a.header("x-project-id"), "4242");
    EXPECT_EQ(a.header("content-type"), "application/ld+json");
    EXPECT_EQ(b.header("content-type"), "application/json; charset=UTF-8");
    // The second client was given no headers, so values set on the first must not appear in its
    // request.
    EXPECT_TRUE(b.header("auth-key").isEmpty());
    EXPECT_TRUE(b.header("x-project-id").isEmpty());
    // The replaced header keeps its place in the list.
    ASSERT_EQ(first->headers().size(), 4u);
    EXPECT_EQ(first->headers()[1].first, "Content-Type");
    // The replacement also brings its own spelling: the entry added as auth-key is now listed as
    // AUTH-KEY.
    EXPECT_EQ(first->headers()[2].first, "AUTH-KEY");
}

// Every member of the exception family that a real failure produces.
struct FailureRow
{
    const char *name;
    // Puts the sandbox into the failing state. The test calls it before it makes the client.
    std::function<void(Sandbox &)> arrange;
    const char *verb; // "post" or "get"
    QString expectedType;
    // The translation key, not the displayed text; the test passes it through i18n before
    // comparing.
    QString expectedKey;
};
// GoogleTest finds this overload by argument type and prints the row's name. Without it a failure
// would show the raw bytes of the struct.
void PrintTo(const FailureRow &row, std::ostream *os)
{
    *os << row.name;
}

// Sets only the kind and the code. How often the fault applies stays at its default, which the
// back-off test changes to 4.
SandboxApi::Fault status(int code)
{
    SandboxApi::Fault fault;
    fault.kind = SandboxApi::Fault::Kind::Status;
    fault.status = code;
    return fault;
}
// Replaces the answer's body and leaves the status alone, so the client meets an accepted answer
// with this text in it.
SandboxApi::Fault body(const char *text)
{
    SandboxApi::Fault fault;
    fault.kind = SandboxApi::Fault::Kind::Body;
    fault.body = text;
    return fault;
}
std::function<void(Sandbox &)> inject(SandboxApi::Fault fault)
{
    // The fault is captured by value because the table is built when the tests are registered,
    // long before a sandbox exists to receive it.
    return [fault](Sandbox &s) { s.api().addFault(fault); };
}

class ApiClientFailures : public ApiClientTest, public ::testing::WithParamInterface<FailureRow>
{};

TEST_P(ApiClientFailures, MapToTheirException)
{
    const FailureRow &row = GetParam();
    row.arrange(*sandbox);
    auto client = makeClient();
    // Short only where the time-out itself is the point: a loaded machine is slow to shake hands.
    if (row.expectedType == u"ConnectTimeout")
        client->setConnectTimeout(300ms);
    const QString target = url(QStringLiteral("/kmo"));
    // Only "get" is compared; any other verb in a row is sent as a post.
    const ApiResponse response
        = run(QByteArray(row.verb) == "get"
                  ? client->get(target)
                  : client->post(target, json_rpc_envelope::plain("checkVersion", Json::object())));

    EXPECT_EQ(response.status(), ApiResponseStatus::error);
    EXPECT_TRUE(response.data().is_null());
    // Fatal, since the lines below dereference the exception.
    ASSERT_NE(response.exception(), nullptr);
    // The message alone would not do: ConnectTimeout and RequestTimeout share one text, and only
    // the type name separates them.
    EXPECT_EQ(response.exception()->typeName(), row.expectedType);
    EXPECT_EQ(response.exception()->toString(), i18n(row.expectedKey));
    // One failed call counts once, whether the connection, the status or the body was at fault.
    EXPECT_EQ(client->errorCount(), 1);
}

SandboxApi::Fault dropFault()
{
    SandboxApi::Fault fault;
    fault.kind = SandboxApi::Fault::Kind::Drop;
    fault.times = -1;
    return fault;
}

// Statuses are mapped one by one, not by range: 500 and 503 have classes of their own, while 502
// falls to UnexpectedError as 402 does. The last three rows fail on the body: text that is not
// JSON, a list where post needs an object, and a null error member. The final lambda makes the
// row's name part of the test's name, so names must be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Transport, ApiClientFailures,
    ::testing::Values(FailureRow{"Refused", [](Sandbox &s) { s.setHttpsRefusing(true); }, "post",
                                 QStringLiteral("NoInternetConnection"),
                                 NoInternetConnection::key()},
                      FailureRow{"ConnectTimeout", [](Sandbox &s) { s.setHttpsStalling(-1); },
                                 "post", QStringLiteral("ConnectTimeout"), ConnectTimeout::key()},
                      FailureRow{"DroppedSocket", inject(dropFault()), "post",
                                 QStringLiteral("NoInternetConnection"),
                                 NoInternetConnection::key()},
                      FailureRow{"Status400", inject(status(400)), "post",
                                 QStringLiteral("UnauthorizedRequest"), UnauthorizedRequest::key()},
                      FailureRow{"Status401", inject(status(401)), "post",
                                 QStringLiteral("UnauthorizedRequest"), UnauthorizedRequest::key()},
                      FailureRow{"Status402", inject(status(402)), "post",
                                 QStringLiteral("UnexpectedError"), UnexpectedError::key()},
                      FailureRow{"Status403", inject(status(403)), "get",
                                 QStringLiteral("UnauthorizedRequest"), UnauthorizedRequest::key()},
                      FailureRow{"Status404", inject(status(404)), "post",
                                 QStringLiteral("NotFound"), NotFound::key()},
                      FailureRow{"Status408", inject(status(408)), "post",
                                 QStringLiteral("RequestTimeout"), RequestTimeout::key()},
                      FailureRow{"Status409", inject(status(409)), "post",
                                 QStringLiteral("Conflict"), Conflict::key()},
                      FailureRow{"Status429", inject(status(429)), "post",
                                 QStringLiteral("TooManyRequests"), TooManyRequests::key()},
                      FailureRow{"Status500", inject(status(500)), "post",
                                 QStringLiteral("InternalServerError"), InternalServerError::key()},
                      FailureRow{"Status502", inject(status(502)), "get",
                                 QStringLiteral("UnexpectedError"), UnexpectedError::key()},
                      FailureRow{"Status503", inject(status(503)), "post",
                                 QStringLiteral("ServiceUnavailable"), ServiceUnavailable::key()},
                      FailureRow{"BodyNotJson", inject(body("<html>oops</html>")), "get",
                                 QStringLiteral("UnexpectedError"), UnexpectedError::key()},
                      FailureRow{"PostAnswerIsAList", inject(body("[1,2]")), "post",
                                 QStringLiteral("UnexpectedError"), UnexpectedError::key()},
                      FailureRow{"PostErrorMemberIsNull", inject(body(R"({"error":null})")), "post",
                                 QStringLiteral("UnexpectedError"), UnexpectedError::key()}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(ApiClientTest, UntrustedServerCertificateIsBadCertificate)
{
    useStage(makeStage(false));
    auto client = makeClient();
    const ApiResponse response = run(client->get(url(QStringLiteral("/kmo"))));
    ASSERT_NE(response.exception(), nullptr);
    EXPECT_EQ(response.exception()->typeName(), u"BadCertificate");
    // The handshake is refused before any HTTP is sent, so the service sees no request, and no
    // headers either.
    EXPECT_TRUE(sandbox->api().requests().isEmpty());
}

TEST_F(ApiClientTest, GetOfAListCompletesWithTheList)
{
    // The same body is an error for post, in the row PostAnswerIsAList; only the verb makes the
    // difference.
    sandbox->api().addFault(body("[1,2]"));
    auto client = makeClient();
    const ApiResponse response = run(client->get(url(QStringLiteral("/calls/list"))));
    EXPECT_EQ(response.status(), ApiResponseStatus::completed);
    EXPECT_EQ(response.data(), Json::parse("[1,2]"));
    EXPECT_EQ(response.exception(), nullptr);
}

// A JSON-RPC error in a completed answer stays completed; only the log tells it.
struct ServiceErrorRow
{
    const char *name;
    const char *verb;
    const char *answer;
    LogLevel level;
    // The complete message, compared for equality, so the prefix with the verb belongs to the
    // expectation.
    QString logLine;
};
void PrintTo(const ServiceErrorRow &row, std::ostream *os)
{
    *os << row.name;
}
class ApiClientServiceErrors : public ApiClientTest,
                               public ::testing::WithParamInterface<ServiceErrorRow>
{};

TEST_P(ApiClientServiceErrors, AreLoggedAndCompleted)
{
    const ServiceErrorRow &row = GetParam();
    sandbox->api().addFault(body(row.answer));
    auto client = makeClient();
    // Created just before the request, so that the entries come from this call and not from the
    // set-up.
    LogCapture logs;
    const QString target = url(QStringLiteral("/kmo"));
    const Json envelope = json_rpc_envelope::plain("checkVersion", Json::object());
    const ApiResponse response
        = run(QByteArray(row.verb) == "put" ? client->put(target, envelope)
                                            : client->post(target, envelope));
    EXPECT_EQ(response.status(), ApiResponseStatus::completed);
    EXPECT_EQ(response.data(), Json::parse(row.answer));
    // The service did answer, so an error inside the answer is no failure of the connection and
    // causes no wait before the next request.
    EXPECT_EQ(client->errorCount(), 0);
    // The call may log other lines too, so the entries are searched. Text and level must match in
    // the same entry; the right text at the wrong level does not count.
    bool found = false;
    for (const auto &entry : logs.entries())
        found = found || (entry.message == row.logLine && entry.level == row.level);
    EXPECT_TRUE(found) << logs.messages().join(u'\n').toStdString();
}

// The codes -32000 and 32404 are logged at debug level with the whole error object. Another code,
// such as 5, or no code at all gives a warning that carries only the message.
INSTANTIATE_TEST_SUITE_P(
    Rpc, ApiClientServiceErrors,
    ::testing::Values(
        ServiceErrorRow{
            "IgnoredMinus32000", "post", R"({"id":"1","error":{"code":-32000,"message":"x"}})",
            LogLevel::Debug,
            QStringLiteral(R"(ApiClient:post error ignored: {"code":-32000,"message":"x"})")},
        ServiceErrorRow{"Ignored32404", "put", R"({"error":{"code":32404}})", LogLevel::Debug,
                        QStringLiteral(R"(ApiClient:put error ignored: {"code":32404})")},
        ServiceErrorRow{"WarnedOnPut", "put",
                        R"({"error":{"code":5,"message":"Manager not found"}})", LogLevel::Warning,
                        QStringLiteral("ApiClient:put error: Manager not found")},
        ServiceErrorRow{"WarnedWithoutCode", "post", R"({"error":{"message":"broken"}})",
                        LogLevel::Warning, QStringLiteral("ApiClient:post error: broken")}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(ApiClientTest, LogsBothUrlLinesWithAuthKeyMaskedAndTheDuration)
{
    sandbox->api().addFault(body("[]"));
    auto client = makeClient();
    LogCapture logs;
    run(client->get(
        url(QStringLiteral("/calls/list?from=2024-05-01&auth-key=test-kong-4242&limit=25"))));
    const QStringList lines = logs.matching({QStringLiteral("ApiClient:get")});
    // Fatal, because the two lines are read by index below: the first is written before the
    // request and the second after the answer.
    ASSERT_EQ(lines.size(), 2) << lines.join(u'\n').toStdString();
    // Only the value of auth-key is replaced; the parameters on both sides of it stay readable.
    const QString masked = url(QStringLiteral("/calls/list?from=2024-05-01&auth-key=***&limit=25"));
    EXPECT_EQ(lines[0], u"ApiClient:get >> url:" + masked);
    EXPECT_TRUE(lines[1].startsWith(u"ApiClient:get << url:" + masked + u" time:"));
    // Seconds run from 0 to 59, and the part after the dot is a number from 0 to 999 without
    // leading zeros. So "0.45" and "3.0" match, while "0.045" and "60.1" do not. It is not a
    // decimal fraction and must not be read as one.
    EXPECT_TRUE(QRegularExpression(QStringLiteral(R"( time:([1-5]?[0-9])\.([1-9][0-9]{0,2}|0)$)"))
                    .match(lines[1])
                    .hasMatch())
        << lines[1].toStdString();
    // Checks every captured message, not just the two lines above, so the key cannot slip out
    // through another log call.
    for (const QString &m : logs.messages())
        EXPECT_FALSE(m.contains(u"test-kong-4242"));
    // The service got the real key.
    ASSERT_EQ(sandbox->api().requests().size(), 1);
    // Masking applies to the log text alone; the address that is sent must keep the key.
    EXPECT_EQ(sandbox->api().requests()[0].query.queryItemValue(QStringLiteral("auth-key")),
              u"test-kong-4242");
}

TEST_F(ApiClientTest, QueryValuesArePercentEncoded)
{
    sandbox->api().addFault(body("[]"));
    auto client = makeClient();
    // Each special character would do harm if sent raw: "&" would begin another parameter, "#"
    // would cut off the rest as a fragment, and the space and "é" are not allowed in a request
    // line.
    const QString value = QStringLiteral("employee_number=101&auth-key=x #1/é");
    run(client->get(apiUrl(QStringLiteral("/calls/list"),
                           {{QStringLiteral("filters"), value},
                            {QStringLiteral("order"), QStringLiteral("calldate desc")}})));
    ASSERT_EQ(sandbox->api().requests().size(), 1);
    const SandboxHttpRequest &received = sandbox->api().requests().first();
    EXPECT_EQ(received.path, u"/calls/list");
    // Decoding must give back exactly two pairs in the given order. An unescaped "&" would show up
    // here as a third pair named auth-key.
    EXPECT_EQ(received.query.queryItems(QUrl::FullyDecoded),
              (QList<QPair<QString, QString>>{
                  {QStringLiteral("filters"), value},
                  {QStringLiteral("order"), QStringLiteral("calldate desc")}}));
    // Compared on the raw target, because decoding would hide how the space was written: it must
    // be %20 and not a plus sign.
    EXPECT_TRUE(received.target.endsWith("&order=calldate%20desc"));
}

TEST_F(ApiClientTest, DebugProxyCarriesEveryRequestOfAClientMadeInDebugMode)
{
    QTemporaryDir dir;
    QFile env(dir.filePath(QStringLiteral("debug.env")));
    ASSERT_TRUE(env.open(QIODevice::WriteOnly));
    // A proxy address where nothing listens: a request that goes through it cannot arrive.
    QTcpServer closed;
    // Listening without a port number lets the system choose a free one. Closing the server again
    // leaves a port that refuses connections.
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const quint16 port = closed.serverPort();
    closed.close();
    env.write("TPX_DEBUG=true\nDEBUG_PROXY=127.0.0.1:" + QByteArray::number(port) + "\n");
    // Closed before the settings are read, so that the buffered text is really in the file.
    env.close();
    // The object is global and may hold the state of an earlier use, so it is cleared before it is
    // pointed at this file.
    appDebug.reset();
    appDebug->setSource(env.fileName());
    ASSERT_FALSE(runTask(appDebug->initialization()).timedOut);
    // The order is the point: this client is made in debug mode and the other after the reset, yet
    // both send later. The proxy is therefore fixed when a client is made, not looked up for each
    // request.
    auto proxied = makeClient();
    appDebug.reset();
    auto direct = makeClient();

    const ApiResponse viaProxy = run(proxied->get(url(QStringLiteral("/kmo"))));
    ASSERT_NE(viaProxy.exception(), nullptr);
    EXPECT_EQ(viaProxy.exception()->typeName(), u"NoInternetConnection");
    // An error alone could have another cause; the empty list shows that the request did not go
    // round the proxy to the service.
    EXPECT_TRUE(sandbox->api().requests().isEmpty());
    run(direct->get(url(QStringLiteral("/kmo"))));
    EXPECT_EQ(sandbox->api().requests().size(), 1);
}

TEST_F(ApiClientTest, BacksOffAfterFailuresAndResetsOnSuccess)
{
    auto client = makeClient();
    QList<int> drawnFrom;
    // Replaces the random source. The client passes the size of the range and gets a value from 0
    // to n - 1; the wait is one step more than that, so n = 4 with 3 returned gives 4 steps.
    client->setRandom([&drawnFrom](int n) {
        drawnFrom << n;
        return n - 1; // the longest wait
    });
    const QString target = url(QStringLiteral("/kmo"));
    const Json envelope = json_rpc_envelope::plain("checkVersion", Json::object());
    SandboxApi::Fault failure = status(500);
    // Four of the five requests in the loop fail and the fifth succeeds.
    failure.times = 4;
    sandbox->api().addFault(failure);

    QList<int> counts;
    QList<int> waits;
    for (int i = 0; i < 5; ++i) {
        run(client->post(target, envelope));
        counts << client->errorCount();
        waits << client->lastBackoffSteps();
    }
    // No wait before the first request; then 1..2, 1..4, 1..6 steps; the count stays at 3.
    EXPECT_EQ(counts, (QList<int>{1, 2, 3, 3, 0}));
    // The range is twice the count before the request: counts 1, 2, 3 and 3 give 2, 4, 6 and 6.
    // Five requests make only four draws, because the first starts at count 0 and does not wait.
    EXPECT_EQ(drawnFrom, (QList<int>{2, 4, 6, 6}));
    // The fifth request still waits 6 steps, since the count falls to 0 only once its answer is
    // in. The request after the loop is the first to profit from that.
    EXPECT_EQ(waits, (QList<int>{0, 2, 4, 6, 6}));

    run(client->post(target, envelope));
    EXPECT_EQ(client->lastBackoffSteps(), 0);
}

TEST_F(ApiClientTest, ClientDestroyedDuringARequestEndsItAsCancelled)
{
    sandbox->setHttpsStalling(-1);
    auto client = makeClient();
    // Shared with the collecting coroutine, which writes the result when the request ends. Until
    // then timedOut is true, so here it means still pending.
    auto outcome = std::make_shared<TaskOutcome<ApiResponse>>();
    auto pending = task_runner_detail::collect(client->get(url(QStringLiteral("/kmo"))), outcome);
    // Runs the event loop for a moment so that the request is under way when the client is
    // destroyed.
    QTest::qWait(50);
    ASSERT_TRUE(outcome->timedOut); // still waiting for the stalled service
    client.reset();
    // The task must finish although its client is gone. A task left hanging would fail here after
    // 5 seconds, instead of blocking the test.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !outcome->timedOut; }, 5000));
    ASSERT_TRUE(outcome->value.has_value());
    ASSERT_NE(outcome->value->exception(), nullptr);
    EXPECT_EQ(outcome->value->exception()->typeName(), u"RequestCancelled");
}

// One stalled connection must not hold the client: after its time-out the next request gets a
// connection of its own and reaches the (healthy again) service.
TEST_F(ApiClientTest, NextRequestAfterAStalledOneReachesTheService)
{
    sandbox->setHttpsStalling(1);
    auto client = makeClient();
    client->setConnectTimeout(500ms);
    const ApiResponse stalled = run(client->get(url(QStringLiteral("/kmo"))));
    ASSERT_NE(stalled.exception(), nullptr);
    EXPECT_EQ(stalled.exception()->typeName(), u"ConnectTimeout");

    // Back to a generous limit: the requests below should succeed, and a slow handshake must not
    // look like a second stall.
    client->setConnectTimeout(5s);
    // Two rounds, so that the recovery is shown to last beyond the first request after the stall.
    for (int i = 0; i < 2; ++i) {
        sandbox->api().addFault(body("[1,2]"));
        const ApiResponse next = run(client->get(url(QStringLiteral("/calls/list"))));
        EXPECT_EQ(next.status(), ApiResponseStatus::completed)
            << (next.exception() ? next.exception()->typeName().toStdString() : std::string());
    }
    // The stall raised the count to 1, and the completed answers brought it back to 0.
    EXPECT_EQ(client->errorCount(), 0);
}

// The clients share their network connections: one client's stalled connection, dropped after its
// time-out, must neither cancel nor hold another client's request that is still being answered.
TEST_F(ApiClientTest, AStallDroppedByOneClientLeavesAnotherClientsRequestToFinish)
{
    SandboxHttpResponse::Reply answerSlow;
    sandbox->api().registerRoute("GET", QStringLiteral("/slow"), [&](const SandboxHttpRequest &) {
        SandboxHttpResponse held;
        // The service hands over its reply function instead of an answer, which keeps the request
        // open until the test calls it. The lambdas capture locals by reference, so the answer
        // must be given before this test returns.
        held.later = [&](SandboxHttpResponse::Reply reply) { answerSlow = std::move(reply); };
        return held;
    });
    auto other = makeClient();
    auto outcome = std::make_shared<TaskOutcome<ApiResponse>>();
    auto pending = task_runner_detail::collect(other->get(url(QStringLiteral("/slow"))), outcome);
    // Waits until the service holds the request. Otherwise the stall below could be over before
    // the other client's request was on its way.
    ASSERT_TRUE(QTest::qWaitFor([&] { return bool(answerSlow); }, 5000));

    // A peer that accepts and never answers.
    QTcpServer silent;
    // The system completes the TCP connection, but nothing here answers the TLS handshake. The
    // connect time-out therefore has to cover the handshake as well.
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    auto client = makeClient();
    client->setConnectTimeout(300ms);
    const ApiResponse stalled = run(client->get(
        u"https://127.0.0.1:" + QString::number(silent.serverPort()) + u"/kmo"));
    ASSERT_NE(stalled.exception(), nullptr);
    EXPECT_EQ(stalled.exception()->typeName(), u"ConnectTimeout");
    // Checked before the reply is released: a request cancelled together with the stalled
    // connection would already have ended, and timedOut would be false.
    ASSERT_TRUE(outcome->timedOut) << "the other client's request is still being answered";

    answerSlow(SandboxHttpResponse::json(Json::array({1, 2})));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !outcome->timedOut; }, 5000));
    ASSERT_TRUE(outcome->value.has_value());
    EXPECT_EQ(outcome->value->status(), ApiResponseStatus::completed);
    // And the stalled client's next request gets a connection that answers.
    sandbox->api().addFault(body("[1,2]"));
    EXPECT_EQ(run(client->get(url(QStringLiteral("/calls/list")))).status(),
              ApiResponseStatus::completed);
}

// The clients share their connections but keep nothing between requests: a cookie one answer sets
// travels with no later request, of that client or another (a later signed-in user's included).
TEST_F(ApiClientTest, ACookieAnAnswerSetsIsNotSentAgain)
{
    sandbox->api().registerRoute("GET", QStringLiteral("/cookie"), [](const SandboxHttpRequest &) {
        SandboxHttpResponse answer = SandboxHttpResponse::json(Json::array({1}));
        // The path "/" covers the address requested next, so a client that stored cookies would
        // send this one there.
        answer.headers << "Set-Cookie: session=secret-of-the-first; Path=/";
        return answer;
    });
    auto first = makeClient();
    ASSERT_EQ(run(first->get(url(QStringLiteral("/cookie")))).status(),
              ApiResponseStatus::completed);
    auto second = makeClient();
    // Asks with the client that received the cookie and with one that did not, since they share
    // their connections.
    for (ApiClient *client : {first.get(), second.get()}) {
        sandbox->api().addFault(body("[1,2]"));
        ASSERT_EQ(run(client->get(url(QStringLiteral("/calls/list")))).status(),
                  ApiResponseStatus::completed);
        const SandboxHttpRequest last = sandbox->api().requests().last();
        // Makes sure the request examined is the new one; the earlier cookie request has no such
        // header in any case and would prove nothing.
        ASSERT_EQ(last.path, u"/calls/list");
        EXPECT_TRUE(last.header("cookie").isEmpty()) << last.header("cookie").toStdString();
    }
}

TEST_F(ApiClientTest, CompletedAnswerThatFailsTheErrorCheckCountsOneFailure)
{
    auto client = makeClient();
    sandbox->api().addFault(status(500));
    run(client->get(url(QStringLiteral("/kmo"))));
    ASSERT_EQ(client->errorCount(), 1);
    // An empty list is valid JSON, but post does not accept it as an answer.
    sandbox->api().addFault(body("[]"));
    const ApiResponse response = run(
        client->post(url(QStringLiteral("/kmo")), json_rpc_envelope::plain("m", Json::object())));
    EXPECT_EQ(response.status(), ApiResponseStatus::error);
    // Reset by the accepted status, then raised by the unreadable body.
    EXPECT_EQ(client->errorCount(), 1);
}

// A body that is not JSON at all comes with an accepted status too: the count restarts before it
// is raised for the unreadable body, as for any other completed answer.
TEST_F(ApiClientTest, AnAcceptedAnswerThatIsNotJsonStillRestartsTheCount)
{
    auto client = makeClient();
    sandbox->api().addFault(status(500));
    run(client->get(url(QStringLiteral("/kmo"))));
    sandbox->api().addFault(status(500));
    run(client->get(url(QStringLiteral("/kmo"))));
    // Starting from 2 makes the restart visible: with it the unreadable body leads to 1, without
    // it to 3.
    ASSERT_EQ(client->errorCount(), 2);
    sandbox->api().addFault(body("<html>maintenance</html>"));
    const ApiResponse response = run(
        client->post(url(QStringLiteral("/kmo")), json_rpc_envelope::plain("m", Json::object())));
    EXPECT_EQ(response.status(), ApiResponseStatus::error);
    EXPECT_EQ(client->errorCount(), 1);
}

TEST(ApiResponse, ErrorKeepsAnApiExceptionAsThatVeryObjectAndMapsTheRest)
{
    const std::exception_ptr original
        = std::make_exception_ptr(ErrorResponse(QStringLiteral("Manager not found")));
    const ApiResponse kept = ApiResponse::error(original);
    // Holds the address of the stored exception after the handler has ended. That is valid because
    // original keeps the object alive, and the comparison relies on rethrow_exception giving out
    // that object and not a copy.
    const ApiException *first = nullptr;
    try {
        std::rethrow_exception(original);
    } catch (const ApiException &e) {
        first = &e;
    }
    EXPECT_EQ(kept.exception(), first);
    EXPECT_EQ(kept.exception()->toString(), u"Manager not found");
    EXPECT_EQ(toString(kept.status()), u"ApiResponseStatus.error");

    struct Row
    {
        std::exception_ptr thrown;
        QString type;
    };
    // The class and the text both matter: a runtime_error with "is not a subtype of" becomes
    // UnableToProcess, while an AppError with the same words stays UnexpectedError. The last two
    // rows are no exceptions at all: a thrown int, and a null pointer, which must be caught
    // beforehand because rethrowing null is undefined.
    const Row rows[] = {
        {std::make_exception_ptr(JsonTypeError(QStringLiteral("\"result\" is not a bool"))),
         QStringLiteral("UnableToProcess")},
        {std::make_exception_ptr(std::runtime_error("type 'Null' is not a subtype of type 'int'")),
         QStringLiteral("UnableToProcess")},
        {std::make_exception_ptr(AppError(QStringLiteral("is not a subtype of"))),
         QStringLiteral("UnexpectedError")},
        {std::make_exception_ptr(std::logic_error("other")), QStringLiteral("UnexpectedError")},
        {std::make_exception_ptr(42), QStringLiteral("UnexpectedError")},
        {nullptr, QStringLiteral("UnexpectedError")},
    };
    for (const Row &row : rows)
        EXPECT_EQ(ApiResponse::error(row.thrown).exception()->typeName(), row.type);
}

TEST(ApiException, TextFormIsTheMessageAlone)
{
    const NotFound notFound;
    EXPECT_EQ(notFound.toString(), i18n(QStringLiteral("Not found request error occurred")));
    // The log entry keeps message and class apart, so the text needs no type prefix.
    EXPECT_EQ(LogError(notFound).text, notFound.message());
    EXPECT_EQ(LogError(notFound).type, u"NotFound");
    // Same message, different class: the error-report filter tells them apart.
    EXPECT_EQ(ConnectTimeout().message(), RequestTimeout().message());
}

} // namespace
