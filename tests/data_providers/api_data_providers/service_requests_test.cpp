/*
 * Checks the providers for KMO status, cloud settings, project status and version against the
 * sandbox service: the exact request body, the reading of each scripted answer, and the exception
 * and log line a failure produces. The requests are wrapped as Call functions that give their
 * result as text, so one table can hold them all. The fixture's call() builds new providers, runs
 * a Call on them and returns the outcome. Scripted answers and faults must be in place before
 * call(). The last test checks the providers' date helper without the sandbox fixture.
 */
#include "api_data_providers/check_project_status_and_is_kmo_enabled_provider.h"
#include "api_data_providers/cloud_settings_data_provider.h"
#include "api_data_providers/kmo_api_data_provider.h"
#include "api_data_providers/tpx_version_api_data_provider.h"
#include "error_response.h"
#include "log_capture.h"
#include "printers.h"
#include "sandbox_api.h"
#include "sandbox_fixture.h"
#include "task_runner.h"

#include <QDate>
#include <gtest/gtest.h>

using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;

namespace {

// One provider of each kind, each with a client of its own, so nothing set on one client can show
// up in another's request.
struct Providers
{
    KMOAPIDataProvider kmo{std::make_unique<ApiClient>()};
    CloudSettingsDataProvider cloud{std::make_unique<ApiClient>()};
    CheckProjectStatusAndIsKmoEnabledProvider status{std::make_unique<ApiClient>()};
    TPXVersionAPIDataProvider version{std::make_unique<ApiClient>()};
};

// Turns a bool task into a text one so that it fits Call. The task is taken by value, which keeps
// it alive in the coroutine frame while it is awaited. An exception passes through the co_await
// unchanged, so a failure is not mistaken for "false".
QCoro::Task<QString> asText(QCoro::Task<bool> task)
{
    co_return (co_await std::move(task)) ? QStringLiteral("true") : QStringLiteral("false");
}

using Call = std::function<QCoro::Task<QString>(Providers &)>;

// The flag is inverted on the way out: the false passed here arrives in the body as
// "kmoOffline":true.
const Call kmoStatusOffline = [](Providers &p) {
    return asText(
        p.kmo.setKmoSipStatus(QStringLiteral("4242"), QStringLiteral("alpha_101"), false));
};
const Call kmoStatusOnline = [](Providers &p) {
    return asText(p.kmo.setKmoSipStatus(QStringLiteral("4242"), QStringLiteral("alpha_101"), true));
};
// Uploads the default settings, so the expected body can be computed from the same call instead of
// being written out.
const Call saveSettings = [](Providers &p) {
    return asText(
        p.cloud.saveSettingsToCloud(QStringLiteral("manager1"), Settings::defaultState()));
};
const Call projectStatus = [](Providers &p) {
    return asText(p.status.checkProjectStatusAndIsKmoEnabled(QStringLiteral("alpha_101"),
                                                             QStringLiteral("4242")));
};
// Needs no asText, as this provider already answers in text: "none" or a severity such as "major".
const Call checkVersion = [](Providers &p) {
    return p.version.checkTPXVersion(QStringLiteral("Calvora"), QStringLiteral("main"),
                                     QStringLiteral("1.0.0"), QStringLiteral("0123456789abcdef"),
                                     QStringLiteral("linux"));
};

// Base for the fixed request table and for the parameterised answers below; both send through
// call().
class ServiceRequestsTest : public SandboxTest
{
protected:
    // The providers are local, and the task works on them by reference, so they have to stay until
    // runTask returns. A time-out is reported here once for all callers, which then need to look
    // just at the value or the error.
    TaskOutcome<QString> call(const Call &send)
    {
        Providers providers;
        auto outcome = runTask(send(providers), 15s);
        EXPECT_FALSE(outcome.timedOut);
        return outcome;
    }
};

// Each request as the service receives it, member order included, and the seeded answer.
TEST_F(ServiceRequestsTest, RequestsReachTheServiceInTheirEnvelopesAndGetTheSeededAnswers)
{
    struct Row
    {
        Call send;
        QByteArray body;
        QString answer;
    };
    // The settings can be spliced into the JSON text as they are, because the Base64 alphabet has
    // no quote or backslash to escape. The two status rows differ in one argument and so pin down
    // both values of kmoOffline.
    const Row rows[] = {
        {kmoStatusOffline,
         R"({"id":"1","method":"catchKmoSipStatus","params":{"projectId":"4242","sip":"alpha_101","kmoOffline":true}})",
         QStringLiteral("true")},
        {kmoStatusOnline,
         R"({"id":"1","method":"catchKmoSipStatus","params":{"projectId":"4242","sip":"alpha_101","kmoOffline":false}})",
         QStringLiteral("true")},
        {saveSettings,
         R"({"id":"1","method":"saveSettings","params":{"login":"manager1","platform":"linux","settings":")"
             + Settings::defaultState().toBase64().toLatin1() + R"("}})",
         QStringLiteral("true")},
        {projectStatus,
         R"({"id":"1","method":"checkProjectStatusAndIsKmoEnabled","params":{"sipName":"alpha_101","projectId":"4242"}})",
         QStringLiteral("true")},
        {checkVersion,
         R"({"id":"1","method":"checkVersion","params":{"appName":"Calvora","branchName":"main","version":"1.0.0","commitHash":"0123456789abcdef","platform":"linux"}})",
         QStringLiteral("none")},
    };
    for (const Row &row : rows) {
        sandbox->api().clearRequests();
        const auto outcome = call(row.send);
        // The rows have no name, so the expected body is printed to tell which one failed.
        EXPECT_EQ(outcome.value, row.answer) << row.body.toStdString();
        // Ends the test on a wrong count, since first() needs a list that is not empty.
        ASSERT_EQ(sandbox->api().requests().size(), 1);
        const SandboxHttpRequest &received = sandbox->api().requests().first();
        EXPECT_EQ(received.path, u"/kmo");
        EXPECT_EQ(received.body, row.body);
        EXPECT_EQ(received.header("content-type"), "application/json; charset=UTF-8");
    }
    // Read after the whole loop: the rows clear the recorded requests but not what the sandbox has
    // stored.
    const Json state = sandbox->api().state();
    // The copy is the Base64 of the settings JSON as stored.
    const std::string copy = state["settings"]["manager1"].get<std::string>();
    // Decodes the stored copy and compares it with the compact dump, so both the encoding and the
    // JSON inside are checked, down to member order and spacing.
    EXPECT_EQ(QByteArray::fromBase64(QByteArray::fromStdString(copy)),
              QByteArray::fromStdString(Settings::defaultState().toJson().dump()));
    // Two entries are expected after the offline and the online row, although both name the same
    // project and sip.
    EXPECT_EQ(state["sipStatuses"].size(), 2u);
}

// How each answer is read: a value, or the exception the caller gets (logged under the request).
struct AnswerRow
{
    const char *name;
    // The service's name for the request. It selects which answer is scripted and, through
    // logNameOf, which log name is expected, so it must match what send really calls.
    const char *method;
    Call send;
    const char *answer; // the whole answer body
    QString value;      // expected result, or empty when it fails
    // Decides how the row is checked: empty means the call must succeed with the value above,
    // anything else means it must fail and the value is not read.
    QString exception;  // expected exception class when it fails
    QString message;    // and its text, when it matters
};
// Lets GoogleTest print the row's name; the struct holds functions and pointers, whose bytes would
// tell a reader nothing.
void PrintTo(const AnswerRow &row, std::ostream *os)
{
    *os << row.name;
}
class ServiceAnswers : public ServiceRequestsTest, public ::testing::WithParamInterface<AnswerRow>
{};

// Maps a service method to the name its provider logs under. Whatever is not listed falls through
// to the project status check, so a row for a new method needs a branch here or it will look for
// the wrong log lines.
QString logNameOf(const std::string &method)
{
    if (method == "catchKmoSipStatus")
        return QStringLiteral("KMOAPIDataProvider:setKmoSipStatus");
    if (method == "saveSettings")
        return QStringLiteral("CloudSettingsDataProvider:saveSettingsToCloud");
    if (method == "checkVersion")
        return QStringLiteral("TPXVersionAPIDataProvider:checkTPXVersion");
    return QStringLiteral(
        "CheckProjectStatusAndIsKmoEnabledProvider:checkProjectStatusAndIsKmoEnabled");
}

TEST_P(ServiceAnswers, AreReadIntoTheirRecords)
{
    const AnswerRow &row = GetParam();
    // Parsing throws on malformed text, so the answers in the table must be valid JSON even where
    // their content is meant to be unreadable.
    sandbox->api().setAnswer(QString::fromLatin1(row.method), Json::parse(row.answer));
    LogCapture logs;
    const auto outcome = call(row.send);
    const QString where = logNameOf(row.method);
    if (row.exception.isEmpty()) {
        ASSERT_FALSE(outcome.error) << LogError::fromPointer(outcome.error).text.toStdString();
        EXPECT_EQ(outcome.value, row.value);
        EXPECT_EQ(logs.count(where), 1); // only the debug line that opens the request
        return;
    }
    // Gives null both when the call succeeded and when it failed with another type, so the
    // assertion below covers the two cases before the pointer is used.
    const ApiException *failure = outcome.errorAs<ApiException>();
    ASSERT_NE(failure, nullptr) << "callers only ever see the API exception family";
    EXPECT_EQ(failure->typeName(), row.exception);
    if (!row.message.isEmpty()) {
        EXPECT_EQ(failure->toString(), row.message);
    }
    // The opening debug line, then the failure at error level (debug for the settings upload).
    const LogLevel level
        = std::string(row.method) == "saveSettings" ? LogLevel::Debug : LogLevel::Error;
    // For the settings upload the opening line and the failure share both name and level; the
    // error text, empty in the first, is what tells them apart. Without that condition the count
    // would be 2.
    int failures = 0;
    for (const auto &entry : logs.entries())
        failures
            += entry.message == where && !entry.error.isEmpty() && entry.level == level ? 1 : 0;
    EXPECT_EQ(failures, 1);
}

// Expected for a result of the wrong type or with a needed member absent. It also covers an error
// member in the status, version and sip answers, where the service's message does not reach the
// caller. The settings upload does pass that message on, as ErrorResponse, and falls back to this
// when the message is absent.
const QString kUnable = QStringLiteral("UnableToProcess");

// The project status rows show the order of the checks. newBilling false ends it before
// kmoProductEnabled is needed, so that member may be missing; once newBilling is true, its absence
// is a failure. The "archive" status likewise gives false without isKmoEnabled, while "active"
// without it fails. A null status goes on as "active" does. For the version, false means "none"
// and an object supplies its severity, but true is unreadable, as is a severity of 2.
INSTANTIATE_TEST_SUITE_P(
    Kmo, ServiceAnswers,
    ::testing::Values(
        AnswerRow{"StatusNotBillingIsFalse",
                  "checkProjectStatusAndIsKmoEnabled",
                  projectStatus,
                  R"({"id":"1","result":{"newBilling":false}})",
                  QStringLiteral("false"),
                  {},
                  {}},
        AnswerRow{"StatusProductOffIsFalse",
                  "checkProjectStatusAndIsKmoEnabled",
                  projectStatus,
                  R"({"id":"1","result":{"newBilling":true,"kmoProductEnabled":false}})",
                  QStringLiteral("false"),
                  {},
                  {}},
        AnswerRow{
            "StatusArchiveIsFalseWithoutIsKmoEnabled",
            "checkProjectStatusAndIsKmoEnabled",
            projectStatus,
            R"({"id":"1","result":{"newBilling":true,"kmoProductEnabled":true,"projectStatus":"archive"}})",
            QStringLiteral("false"),
            {},
            {}},
        AnswerRow{
            "StatusNewIsFalse",
            "checkProjectStatusAndIsKmoEnabled",
            projectStatus,
            R"({"id":"1","result":{"newBilling":true,"kmoProductEnabled":true,"projectStatus":"new","isKmoEnabled":true}})",
            QStringLiteral("false"),
            {},
            {}},
        AnswerRow{
            "StatusActiveEnabledIsTrue",
            "checkProjectStatusAndIsKmoEnabled",
            projectStatus,
            R"({"id":"1","result":{"newBilling":true,"kmoProductEnabled":true,"projectStatus":"active","isKmoEnabled":true}})",
            QStringLiteral("true"),
            {},
            {}},
        AnswerRow{
            "StatusNullCountsAsActive",
            "checkProjectStatusAndIsKmoEnabled",
            projectStatus,
            R"({"id":"1","result":{"newBilling":true,"kmoProductEnabled":true,"projectStatus":null,"isKmoEnabled":true}})",
            QStringLiteral("true"),
            {},
            {}},
        AnswerRow{
            "StatusWithoutIsKmoEnabledFails",
            "checkProjectStatusAndIsKmoEnabled",
            projectStatus,
            R"({"id":"1","result":{"newBilling":true,"kmoProductEnabled":true,"projectStatus":"active"}})",
            {},
            kUnable,
            {}},
        AnswerRow{"StatusWithoutKmoProductEnabledFails",
                  "checkProjectStatusAndIsKmoEnabled",
                  projectStatus,
                  R"({"id":"1","result":{"newBilling":true}})",
                  {},
                  kUnable,
                  {}},
        AnswerRow{"StatusServiceErrorIsUnreadable",
                  "checkProjectStatusAndIsKmoEnabled",
                  projectStatus,
                  R"({"id":"1","error":{"code":1,"message":"Project not found"}})",
                  {},
                  kUnable,
                  {}},
        AnswerRow{"VersionFalseIsNone",
                  "checkVersion",
                  checkVersion,
                  R"({"id":"1","result":false})",
                  QStringLiteral("none"),
                  {},
                  {}},
        AnswerRow{"VersionSeverity",
                  "checkVersion",
                  checkVersion,
                  R"({"id":"1","result":{"severity":"major"}})",
                  QStringLiteral("major"),
                  {},
                  {}},
        AnswerRow{"VersionTrueFails",
                  "checkVersion",
                  checkVersion,
                  R"({"id":"1","result":true})",
                  {},
                  kUnable,
                  {}},
        AnswerRow{"VersionNumericSeverityFails",
                  "checkVersion",
                  checkVersion,
                  R"({"id":"1","result":{"severity":2}})",
                  {},
                  kUnable,
                  {}},
        AnswerRow{"VersionServiceErrorFails",
                  "checkVersion",
                  checkVersion,
                  R"({"id":"1","error":{"code":-32000,"message":"x"}})",
                  {},
                  kUnable,
                  {}},
        AnswerRow{"SipStatusFalse",
                  "catchKmoSipStatus",
                  kmoStatusOffline,
                  R"({"id":"1","result":false})",
                  QStringLiteral("false"),
                  {},
                  {}},
        AnswerRow{"SipStatusTextResultFails",
                  "catchKmoSipStatus",
                  kmoStatusOffline,
                  R"({"id":"1","result":"OK"})",
                  {},
                  kUnable,
                  {}},
        AnswerRow{"SipStatusServiceErrorIsNotLookedAt",
                  "catchKmoSipStatus",
                  kmoStatusOffline,
                  R"({"id":"1","error":{"code":1,"message":"Manager not found"}})",
                  {},
                  kUnable,
                  {}},
        AnswerRow{"SettingsServiceErrorIsErrorResponse",
                  "saveSettings",
                  saveSettings,
                  R"({"id":"1","error":{"code":1,"message":"Manager not found"}})",
                  {},
                  QStringLiteral("ErrorResponse"),
                  QStringLiteral("Manager not found")},
        AnswerRow{"SettingsErrorWithoutMessageIsUnreadable",
                  "saveSettings",
                  saveSettings,
                  R"({"id":"1","error":{"code":1}})",
                  {},
                  kUnable,
                  {}},
        AnswerRow{"SettingsTextResultFails",
                  "saveSettings",
                  saveSettings,
                  R"({"id":"1","result":"true"})",
                  {},
                  kUnable,
                  {}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(ServiceRequestsTest, TransportFailuresReachTheCallerUnchanged)
{
    // Has no path and is not limited to one use, so the same fault meets all four requests of the
    // loop.
    SandboxApi::Fault fault;
    fault.status = 503;
    fault.times = -1;
    sandbox->api().addFault(fault);
    // One Call for each service method; the online status is left out because it differs from the
    // offline one just in its argument.
    for (const Call &send : {kmoStatusOffline, saveSettings, projectStatus, checkVersion}) {
        const auto outcome = call(send);
        ASSERT_NE(outcome.errorAs<ServiceUnavailable>(), nullptr);
    }
    // The 503 has to go first, or the last call might fail for that reason and not because the
    // connection is refused. The two cases must stay apart for the caller: an answer of 503 is
    // ServiceUnavailable, no connection is NoInternetConnection.
    sandbox->api().clearFaults();
    sandbox->setHttpsRefusing(true);
    EXPECT_NE(call(checkVersion).errorAs<NoInternetConnection>(), nullptr);
}

TEST(APIDataProvider, DateFromIsTheLocalDateDaysTimes24HoursAgo)
{
    // Any provider would do, as the log name shows that the helper belongs to their common
    // APIDataProvider part; nothing is sent.
    KMOAPIDataProvider provider{std::make_unique<ApiClient>()};
    LogCapture logs;
    const QString from = provider.getDateFrom(7);
    // Read after the provider's own clock read, so it can be later but not earlier. If the first
    // falls at 23:59:59 and this one at 00:00:00, the dates differ by a day; taking five seconds
    // off brings this one back to the earlier date, and the second comparison holds.
    const QDateTime expected = QDateTime::currentDateTime().addSecs(-7 * 24 * 3600);
    // Around midnight the two reads may straddle the day change.
    EXPECT_TRUE(from == expected.date().toString(Qt::ISODate)
                || from == expected.addSecs(-5).date().toString(Qt::ISODate))
        << from.toStdString();
    // Compares the whole log, so the helper must write this one line and nothing else.
    EXPECT_EQ(logs.messages(), QStringList{QStringLiteral("APIDataProvider:getDateFrom")});
}

} // namespace
