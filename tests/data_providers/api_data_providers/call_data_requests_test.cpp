/*
 * Drives the call history and call statistics providers against the sandbox service and checks
 * both ends: the request as it arrived, and the records or exception the caller gets. A test
 * passes a provider task to runTask, which yields a value, an error or a time-out after 15
 * seconds; it then reads the received request from the sandbox and the log lines from LogCapture.
 * Faults and scripted answers must be set before the task starts, and recorded requests cleared
 * before the next one is checked, because onlyRequest expects exactly one. Parameter tables cover
 * failing requests and lists with unreadable records.
 */
#include "api_data_providers/call_history_data_provider.h"
#include "api_data_providers/call_statistic_data_provider.h"
#include "error_response.h"
#include "helpers/transformer_helper.h"
#include "log_capture.h"
#include "printers.h"
#include "sandbox_api.h"
#include "sandbox_fixture.h"
#include "task_runner.h"

#include <QDate>
#include <gtest/gtest.h>

using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;

using namespace Qt::StringLiterals;

namespace {

// The key the sandbox accepts: the rows that send another one expect UnauthorizedRequest. It is
// also the text searched for in the log, so it has to be distinctive enough not to turn up there
// by chance.
const QString kKey = u"test-kong-4242"_s;

// The date the own-call list asks from: days × 24 hours before now.
QString fromDate(int days)
{
    // Steps back in elapsed seconds, not calendar days, so a clock change can shift the result: at
    // 23:30 on a 25-hour day, fromDate(1) still gives the same date. The cast makes the product
    // 64-bit before it is negated and multiplied.
    return QDateTime::currentDateTime()
        .addSecs(-qint64(days) * 24 * 3600)
        .date()
        .toString(Qt::ISODate);
}

// Asks for the calls of extension 101. Period and limit are text, as the provider takes them,
// which lets the failure rows pass values such as "7 days". The provider is held by reference and
// must outlive the returned task.
QCoro::Task<QList<MyCall>> myCalls(CallHistoryDataProvider &p, QString period = u"7"_s,
                                   QString limit = u"25"_s, QString key = kKey)
{
    return p.getMyCallList(std::move(period), std::move(limit), u"101"_s, std::move(key));
}

// The same for missed calls, with the project fixed at 4242. User 9001 is the one the sandbox
// answers for; the MissedOtherUser row passes 9002 and expects "Access denied".
QCoro::Task<QList<MissedCall>> missedCalls(CallHistoryDataProvider &p, QString period = u"7"_s,
                                           QString limit = u"25"_s, qint64 userId = 9001,
                                           QString key = kKey)
{
    return p.getMissedCallList(std::move(period), std::move(limit), 4242, userId, std::move(key));
}

// Base of all the tests here. GoogleTest builds a new fixture object for each test, so a header
// that one test leaves on the provider's client is gone in the next.
class CallDataRequestsTest : public SandboxTest
{
protected:
    // Returns the request just received and reports a count other than one. The check does not end
    // the test, so at least one request must have arrived before last() is called. A test that
    // sends several requests clears the list between them.
    const SandboxHttpRequest &onlyRequest()
    {
        EXPECT_EQ(sandbox->api().requests().size(), 1);
        return sandbox->api().requests().last();
    }
    // Shared by all the calls within one test, which is what lets the missed-call test see a
    // header carried over from one request to the next.
    CallHistoryDataProvider provider{std::make_unique<ApiClient>()};
};

TEST_F(CallDataRequestsTest, OwnCallListAsTheServiceReceivesItAndItsSeededAnswer)
{
    // Has to exist before the task runs, or the lines written while sending would not be captured.
    LogCapture logs;
    const auto outcome = runTask(myCalls(provider), 15s);
    // Ends the test on failure, because the value is dereferenced further down; the message shows
    // the error the task ended with.
    ASSERT_TRUE(outcome.value.has_value())
        << LogError::fromPointer(outcome.error).text.toStdString();
    const SandboxHttpRequest &received = onlyRequest();
    EXPECT_EQ(received.method, "GET");
    // Members in the service's order; every value percent-encoded, the order's blank as %20.
    EXPECT_EQ(received.target,
              QByteArray(
                  "/calls/list?from=" + fromDate(7).toLatin1()
                  + "&filters=employee_number%3D101&auth-key=test-kong-4242"
                    "&fields=client_id%2Ccalldate%2Ccaller%2Cdst%2Cdisposition%2Cbillsec"
                    "%2Ccall_type%2Cclient_name%2Cclvr_contact_id&limit=25&order=calldate%20desc"));
    // This list sends its key in the query. The apikey header is absent because no missed-call
    // request has gone through this provider yet; the missed-call test below shows the other case.
    EXPECT_TRUE(received.header("apikey").isEmpty());
    EXPECT_TRUE(received.body.isEmpty());

    // The seeded own calls of extension 101 of the last seven days, newest first.
    const QList<MyCall> &calls = *outcome.value;
    ASSERT_EQ(calls.size(), 8);
    const QString today = QDate::currentDate().toString(Qt::ISODate);
    EXPECT_EQ(calls[0].calldate, today + u" 09:41:12");
    EXPECT_EQ(calls[0].dst, u"380501234567");
    EXPECT_EQ(calls[0].billsec, 125);
    EXPECT_EQ(calls[0].clvrContactId, 17);
    EXPECT_EQ(calls[1].calldate, today + u" 08:05:40");
    EXPECT_EQ(calls[1].clvrContactId, std::nullopt);
    EXPECT_EQ(calls[2].clientId, u"2002");                  // a numeric client id
    EXPECT_EQ(calls[2].getCallerNumber(), u"380931234500"); // transitout calls dst
    EXPECT_EQ(calls[5].callType, u"callback");
    EXPECT_EQ(calls[5].billsec, 0); // null talk time
    EXPECT_EQ(calls[6].billsec, 0); // no talk time at all
    // Comparing the dates as text gives time order because the fields run from year to second and
    // are zero-padded: "08:05:40" sorts before "09:41:12". Equal times are accepted.
    for (qsizetype i = 1; i < calls.size(); ++i)
        EXPECT_GE(calls[i - 1].calldate, calls[i].calldate);

    // The key never reaches the log; the rest of the address does.
    const QStringList lines = logs.matching({u"ApiClient:get"_s});
    ASSERT_EQ(lines.size(), 2);
    for (const QString &line : lines) {
        EXPECT_FALSE(line.contains(kKey)) << line.toStdString();
        // Matching on into the next parameter shows that the mask replaces just the key's value
        // and leaves the rest of the address readable.
        EXPECT_TRUE(line.contains(u"auth-key=***&fields="_s)) << line.toStdString();
    }
}

TEST_F(CallDataRequestsTest, OwnCallListFollowsPeriodAndLimit)
{
    // One day back reaches yesterday's date; the limit cuts the newest first.
    const auto outcome = runTask(myCalls(provider, u"1"_s, u"2"_s), 15s);
    ASSERT_TRUE(outcome.value.has_value())
        << LogError::fromPointer(outcome.error).text.toStdString();
    // The closing ampersand pins the end of the date, so nothing such as a time of day may follow
    // it.
    EXPECT_TRUE(onlyRequest().target.startsWith(
        QByteArray("/calls/list?from=" + fromDate(1).toLatin1() + '&')));
    // Both ampersands matter: without the last one, the default limit=25 would match as well.
    EXPECT_TRUE(onlyRequest().target.contains("&limit=2&"));
    ASSERT_EQ(outcome.value->size(), 2);
    // With a limit of 2 the answer holds the two newest calls. The seed has two from today, at
    // 09:41:12 and 08:05:40, so the second is still today's even though the period reaches back to
    // yesterday. The first ten characters are the yyyy-MM-dd part.
    EXPECT_EQ(outcome.value->at(1).calldate.left(10), QDate::currentDate().toString(Qt::ISODate));
}

TEST_F(CallDataRequestsTest, MissedCallsAsTheServiceReceivesThemAndTheirSeededAnswer)
{
    // Taken from the same helper for the same period, so the test expects whole seconds without
    // repeating the range arithmetic; the one-day case at the end checks that range against
    // midnight directly.
    const auto [from, to] = TransformerHelper::getDateFromTo(7);
    const auto outcome = runTask(missedCalls(provider), 15s);
    ASSERT_TRUE(outcome.value.has_value())
        << LogError::fromPointer(outcome.error).text.toStdString();
    const SandboxHttpRequest &received = onlyRequest();
    EXPECT_EQ(received.path, u"/json-rpc/external");
    // A byte comparison, so member order and value types count too. The texts "7" and "25" go out
    // as numbers: the period becomes the two bounds of date, and the limit becomes the second
    // member of [0,25].
    EXPECT_EQ(
        received.body,
        QByteArray(
            R"({"id":1,"jsonrpc":"2.0","method":"getDataForMissedCallsForTPX","params":{"projectId":4242,"userId":9001,"date":[)"
            + QByteArray::number(from) + ',' + QByteArray::number(to)
            + R"(],"orderBy":{"column":"calldate","direction":"DESC"},"limit":[0,25]}})"));
    EXPECT_EQ(received.header("apikey"), kKey.toLatin1());
    EXPECT_EQ(received.header("content-type"), "application/json; charset=UTF-8");

    // Today and the six days before it: the call of seven days ago is not among them.
    const QList<MissedCall> &calls = *outcome.value;
    ASSERT_EQ(calls.size(), 3);
    EXPECT_EQ(calls[0].caller, u"380671112233"); // from "client"
    EXPECT_EQ(calls[0].schemeName, u"Sales line");
    EXPECT_EQ(calls[0].clvrContactId, std::nullopt); // "0"
    EXPECT_EQ(calls[1].clvrContactId, 42);           // "42"
    EXPECT_EQ(calls[1].clientName, u"Petro Lysenko");
    EXPECT_EQ(calls[2].clvrContactId, std::nullopt); // ""

    // The key header stays on the provider's client: the next own-call list carries it too.
    sandbox->api().clearRequests();
    // Sent through the same provider on purpose: a new one would start without the header. The
    // list of requests was emptied first so that onlyRequest sees this one alone.
    ASSERT_TRUE(runTask(myCalls(provider), 15s).value.has_value());
    EXPECT_EQ(onlyRequest().header("apikey"), kKey.toLatin1());

    // One day: today from midnight to 23:59:59.
    sandbox->api().clearRequests();
    const auto today = runTask(missedCalls(provider, u"1"_s), 15s);
    ASSERT_TRUE(today.value.has_value());
    EXPECT_EQ(today.value->size(), 1);
    const Json params = Json::parse(onlyRequest().body.toStdString())["params"];
    // The upper bound is inclusive: 24 × 3600 is 86400 seconds, and one less gives the last second
    // of the day.
    const qint64 midnight = QDateTime(QDate::currentDate(), QTime(0, 0)).toSecsSinceEpoch();
    EXPECT_EQ(params["date"], Json::array({midnight, midnight + 86399}));
}

// A failure of either list: the caller gets a member of the API family, logged once at error
// level under the method; a bad setting fails before anything is sent.
struct FailureRow
{
    const char *name;
    bool missed;
    // Empty when the sandbox should answer by its own rules, as for a wrong key or another user,
    // or when nothing is expected to be sent. The status and body below are used just when this is
    // set.
    std::optional<SandboxApi::Fault::Kind> fault;
    int status;
    const char *body;
    QString period;
    QString limit;
    // Read by the missed-call rows alone; the own-call request takes no user id.
    qint64 userId;
    QString key;
    QString exception;
    // Empty when the text of the exception is not checked, just its type name.
    QString message;
    // Whether a request should have reached the sandbox. False proves that a bad setting was
    // caught before sending, not refused by the service.
    bool sent;
};
// GoogleTest finds this by argument-dependent lookup and prints the row's name in its output
// instead of a dump of the struct's bytes.
void PrintTo(const FailureRow &row, std::ostream *os)
{
    *os << row.name;
}
// Uses WithParamInterface because the fixture already brings in the GoogleTest base class;
// TestWithParam would add it a second time.
class CallListFailures : public CallDataRequestsTest,
                         public ::testing::WithParamInterface<FailureRow>
{};

TEST_P(CallListFailures, ReachTheCallerAsApiExceptions)
{
    const FailureRow &row = GetParam();
    if (row.fault) {
        SandboxApi::Fault fault;
        fault.kind = *row.fault;
        fault.path = row.missed ? u"/json-rpc/external"_s : u"/calls/list"_s;
        fault.status = row.status;
        fault.body = row.body;
        fault.times = -1; // the client resends a request whose connection was dropped once
        sandbox->api().addFault(fault);
    }
    LogCapture logs;
    const QString where = row.missed ? u"CallHistoryDataProvider:getMissedCallList"_s
                                     : u"CallHistoryDataProvider:getMyCallList"_s;
    // The two lists give outcomes of different types, each local to its branch. Keeping just the
    // exception pointer lets both share the checks below.
    std::exception_ptr error;
    if (row.missed) {
        const auto outcome
            = runTask(missedCalls(provider, row.period, row.limit, row.userId, row.key), 15s);
        // Checked apart from the error, so that a task that never finished is reported as such and
        // not as a missing exception.
        ASSERT_FALSE(outcome.timedOut);
        error = outcome.error;
    } else {
        const auto outcome = runTask(myCalls(provider, row.period, row.limit, row.key), 15s);
        ASSERT_FALSE(outcome.timedOut);
        error = outcome.error;
    }
    ASSERT_TRUE(error);
    // After the handler this serves as a flag and is compared with null, not dereferenced.
    const ApiException *failure = nullptr;
    // An exception outside the API family lands in the catch-all and leaves the pointer null. The
    // check that follows then reports it with its message, where an escaping exception would skip
    // the log and request checks.
    try {
        std::rethrow_exception(error);
    } catch (const ApiException &e) {
        failure = &e;
        EXPECT_EQ(e.typeName(), row.exception);
        if (!row.message.isEmpty()) {
            EXPECT_EQ(e.toString(), row.message);
        }
    } catch (...) {
    }
    EXPECT_NE(failure, nullptr) << "callers only ever see the API exception family";
    // Counts entries whose message is exactly the method name, at error level and with an error
    // text. A debug line under the same name does not count, and a failure logged twice makes the
    // test fail.
    int lines = 0;
    for (const auto &entry : logs.entries())
        lines += entry.message == where && entry.level == LogLevel::Error && !entry.error.isEmpty();
    EXPECT_EQ(lines, 1);
    EXPECT_EQ(!sandbox->api().requests().isEmpty(), row.sent);
}

using Kind = SandboxApi::Fault::Kind;
// Expected where the answer arrives with status 200 and parses as JSON but holds something other
// than a list where the list belongs.
const QString kUnable = u"UnableToProcess"_s;

// Status 200 is not enough for success: an error member gives ErrorResponse with the service's own
// message, and a wrong shape gives UnableToProcess. Settings are checked before sending, so "7
// days", "all" and "25&auth-key=x" end in UnexpectedError with nothing sent; the last would
// otherwise add a parameter to the query. GoogleTest builds the test names from the row names,
// which must be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    CallHistory, CallListFailures,
    ::testing::Values(
        FailureRow{"OwnServiceError", false, Kind::Body, 200,
                   R"({"error":{"message":"Employee not found"}})", u"7"_s, u"25"_s, 9001, kKey,
                   u"ErrorResponse"_s, u"Employee not found"_s, true},
        FailureRow{"OwnNotAList",
                   false,
                   Kind::Body,
                   200,
                   R"({"calls":[]})",
                   u"7"_s,
                   u"25"_s,
                   9001,
                   kKey,
                   kUnable,
                   {},
                   true},
        FailureRow{"OwnServerFailure",
                   false,
                   Kind::Status,
                   500,
                   "",
                   u"7"_s,
                   u"25"_s,
                   9001,
                   kKey,
                   u"InternalServerError"_s,
                   {},
                   true},
        FailureRow{"OwnWrongKey",
                   false,
                   std::nullopt,
                   0,
                   "",
                   u"7"_s,
                   u"25"_s,
                   9001,
                   u"not-a-key"_s,
                   u"UnauthorizedRequest"_s,
                   {},
                   true},
        FailureRow{"OwnPeriodNotDecimal",
                   false,
                   std::nullopt,
                   0,
                   "",
                   u"7 days"_s,
                   u"25"_s,
                   9001,
                   kKey,
                   u"UnexpectedError"_s,
                   {},
                   false},
        FailureRow{"OwnLimitCannotAddMembers",
                   false,
                   std::nullopt,
                   0,
                   "",
                   u"7"_s,
                   u"25&auth-key=x"_s,
                   9001,
                   kKey,
                   u"UnexpectedError"_s,
                   {},
                   false},
        FailureRow{"MissedServiceError", true, Kind::Body, 200,
                   R"({"jsonrpc":"2.0","id":1,"error":{"code":-32602,"message":"Invalid params"}})",
                   u"7"_s, u"25"_s, 9001, kKey, u"ErrorResponse"_s, u"Invalid params"_s, true},
        FailureRow{"MissedResultNotAList",
                   true,
                   Kind::Body,
                   200,
                   R"({"jsonrpc":"2.0","id":1,"result":{}})",
                   u"7"_s,
                   u"25"_s,
                   9001,
                   kKey,
                   kUnable,
                   {},
                   true},
        FailureRow{"MissedWrongKey",
                   true,
                   std::nullopt,
                   0,
                   "",
                   u"7"_s,
                   u"25"_s,
                   9001,
                   u"not-a-key"_s,
                   u"UnauthorizedRequest"_s,
                   {},
                   true},
        FailureRow{"MissedOtherUser", true, std::nullopt, 0, "", u"7"_s, u"25"_s, 9002, kKey,
                   u"ErrorResponse"_s, u"Access denied"_s, true},
        FailureRow{"MissedLimitNotDecimal",
                   true,
                   std::nullopt,
                   0,
                   "",
                   u"7"_s,
                   u"all"_s,
                   9001,
                   kKey,
                   u"UnexpectedError"_s,
                   {},
                   false},
        FailureRow{"MissedConnectionDropped",
                   true,
                   Kind::Drop,
                   0,
                   "",
                   u"7"_s,
                   u"25"_s,
                   9001,
                   kKey,
                   u"NoInternetConnection"_s,
                   {},
                   true}),
    [](const auto &info) { return std::string(info.param.name); });

// The call statistics report: the body as the service receives it, and how its answer counts.
// A record the service got wrong is left out with a warning; the good ones around it stay.
struct BadRecordRow
{
    const char *name;
    bool missed;
    // Must hold exactly three records, because the test derives the number of expected warnings
    // from that count.
    const char *body;
    QStringList kept; // calldates of the records that stay, in order
};
void PrintTo(const BadRecordRow &row, std::ostream *os)
{
    *os << row.name;
}
class CallListBadRecords : public CallDataRequestsTest,
                           public ::testing::WithParamInterface<BadRecordRow>
{};

TEST_P(CallListBadRecords, AreSkippedWithALogLine)
{
    const BadRecordRow &row = GetParam();
    // A fault with status 200 and a body of its own works here as a scripted answer: the transport
    // succeeds, and just the records inside are wrong.
    SandboxApi::Fault fault;
    fault.kind = SandboxApi::Fault::Kind::Body;
    fault.path = row.missed ? u"/json-rpc/external"_s : u"/calls/list"_s;
    fault.status = 200;
    fault.body = row.body;
    sandbox->api().addFault(fault);
    LogCapture logs;
    // Reduces both record types to their dates, so that one list of expected texts serves either
    // call and also checks the order.
    QStringList dates;
    if (row.missed) {
        const auto outcome = runTask(missedCalls(provider), 15s);
        ASSERT_TRUE(outcome.value.has_value());
        for (const MissedCall &c : *outcome.value)
            dates << c.calldate;
    } else {
        const auto outcome = runTask(myCalls(provider), 15s);
        ASSERT_TRUE(outcome.value.has_value());
        for (const MyCall &c : *outcome.value)
            dates << c.calldate;
    }
    EXPECT_EQ(dates, row.kept);
    const QString where = row.missed ? u"CallHistoryDataProvider:getMissedCallList"_s
                                     : u"CallHistoryDataProvider:getMyCallList"_s;
    // Matches the start of the message, unlike the failure test above, so text may follow the
    // method name in these warnings.
    int warnings = 0;
    for (const auto &entry : logs.entries())
        warnings += entry.level == LogLevel::Warning && entry.message.startsWith(where)
                    && !entry.error.isEmpty();
    // One warning for each record left out: with three sent and one kept, two are expected.
    EXPECT_EQ(warnings, 3 - row.kept.size());
}

// A lone calldate is enough for an own call, but a billsec of "12" or a clvr_contact_id of "7" as
// text drops the record. Missed calls differ: there the contact id comes as text and must be
// present, so the record without it goes while "0" stays. A missing or numeric calldate drops the
// record too.
INSTANTIATE_TEST_SUITE_P(
    CallHistory, CallListBadRecords,
    ::testing::Values(
        BadRecordRow{
            "OwnWrongTypesAndMissingDate", false,
            R"([{"calldate":"2024-05-01 10:00:00"},{"calldate":"2024-05-01 09:00:00","billsec":"12"},{"caller":"101"}])",
            {u"2024-05-01 10:00:00"_s}},
        BadRecordRow{"OwnNotAnObject", false,
                     R"([42,{"calldate":"2024-05-01 10:00:00","clvr_contact_id":"7"},{"calldate":"2024-05-01 08:00:00","billsec":3}])",
                     {u"2024-05-01 08:00:00"_s}},
        BadRecordRow{
            "MissedWithoutContactId", true,
            R"({"jsonrpc":"2.0","id":1,"result":[{"calldate":"2024-05-01 10:00:00","client":"380671112233"},{"calldate":"2024-05-01 09:00:00","clvr_contact_id":"0"},{"calldate":17,"clvr_contact_id":"0"}]})",
            {u"2024-05-01 09:00:00"_s}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(CallDataRequestsTest, CallStatisticsReport)
{
    struct Row
    {
        const char *name;
        const char *answer; // scripted whole answer, or null for the sandbox's own
        QString sip;
        QString projectId;
        std::optional<bool> result;
    };
    // Just a result of true counts as true. The text "ok" and even an error member give false and
    // not an exception, so the caller cannot tell a refusal by the service from a plain no.
    const Row rows[] = {
        {"Marked", nullptr, u"alpha_101"_s, u"4242"_s, true},
        {"UnknownLogin", nullptr, u"gamma_1"_s, u"4242"_s, false},
        {"ResultFalse", R"({"id":"1","result":false})", u"alpha_101"_s, u"4242"_s, false},
        {"AnotherText", R"({"id":"1","result":"ok"})", u"alpha_101"_s, u"4242"_s, false},
        {"ErrorMember", R"({"id":"1","error":{"code":1,"message":"Redis unavailable"}})",
         u"alpha_101"_s, u"4242"_s, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // Starts each row without the script and the request of the row before, so that a null
        // answer really means the sandbox's own and onlyRequest finds one request.
        sandbox->api().clearAnswers();
        sandbox->api().clearRequests();
        if (row.answer)
            sandbox->api().setAnswer(u"setTellafonCallStatisticsRedis"_s, Json::parse(row.answer));
        CallStatisticDataProvider statistics{std::make_unique<ApiClient>()};
        LogCapture logs;
        const auto outcome
            = runTask(statistics.setTPXCallStatisticRedis(row.sip, row.projectId), 15s);
        EXPECT_EQ(outcome.value, row.result);
        // Holds for the ErrorMember row as well: an answer that counts as false adds no second
        // line under this name.
        EXPECT_EQ(logs.count(u"CallStatisticDataProvider:setTPXCallStatisticRedis"_s), 1);
        const SandboxHttpRequest &received = onlyRequest();
        EXPECT_EQ(received.path, u"/kmo");
        // The account id as text, the mark as a boolean.
        EXPECT_EQ(
            received.body,
            QByteArray(R"({"id":"1","method":"setTellafonCallStatisticsRedis","params":{"sip":")"
                       + row.sip.toLatin1() + R"(","projectId":")" + row.projectId.toLatin1()
                       + R"(","isTPXApp":true}})"));
        // Only the client's default headers.
        QList<QByteArray> names;
        for (const auto &[name, value] : received.headers)
            names << name.toLower();
        EXPECT_FALSE(names.contains("apikey"));
        EXPECT_FALSE(names.contains("auth-key"));
        EXPECT_EQ(received.header("content-type"), "application/json; charset=UTF-8");
    }

    // A transport failure, unlike an error member in the answer, does reach the caller as an
    // exception. The script of the last row is still set and would give false, so
    // ServiceUnavailable also shows that the fault is applied ahead of it.
    SandboxApi::Fault failure;
    failure.status = 503;
    sandbox->api().addFault(failure);
    CallStatisticDataProvider statistics{std::make_unique<ApiClient>()};
    LogCapture logs;
    const auto outcome
        = runTask(statistics.setTPXCallStatisticRedis(u"alpha_101"_s, u"4242"_s), 15s);
    EXPECT_NE(outcome.errorAs<ServiceUnavailable>(), nullptr);
    // Counts error lines from any source, so the failure may be logged once in total, not once by
    // the client and again by the provider.
    int errors = 0;
    for (const auto &entry : logs.entries())
        errors += entry.level == LogLevel::Error ? 1 : 0;
    EXPECT_EQ(errors, 1);
}

} // namespace
