// The sandbox as a person starts it: the tpx-sandbox program in its own process, its stage file,
// a sign-in with the demo credentials, and the control interface over HTTP.
#include "api_client.h"
#include "config/app_config.h"
#include "helpers/crypto_helpers.h"
#include "json_rpc_envelope.h"
#include "printers.h"
#include "task_runner.h"
#include "scoped_app_config.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;

namespace {

// Each test starts a fresh sandbox process with an empty temporary directory, waits for the one
// line of JSON it prints when ready, and loads the stage file it was told to write. That stage
// then becomes this process's app configuration, so the API helpers take the address and realm
// from it, while the control helper uses the port given in the ready line. One test follows
// sign-in and SIP passwords, the other steers the sandbox through its control interface and reads
// back what it received.
class SandboxProgramTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(temp.isValid());
        stageFile = temp.filePath(QStringLiteral("stage.json"));
        process.setProgram(QStringLiteral(TPX_SANDBOX_PROGRAM));
        process.setArguments({QStringLiteral("--tls-dir"), QStringLiteral(TPX_SANDBOX_TLS_DIR),
                              QStringLiteral("--https-port"), QStringLiteral("0"),
                              QStringLiteral("--events-port"), QStringLiteral("0"),
                              QStringLiteral("--control-port"), QStringLiteral("0"),
                              QStringLiteral("--stage-file"), stageFile});
        // Standard error stays out of standard output, so the first line read below is the JSON
        // and not a log message.
        process.setProcessChannelMode(QProcess::SeparateChannels);
        process.start();
        ASSERT_TRUE(process.waitForStarted(10000));
        // The wait runs the event loop, which QProcess needs to take in output. The stage file is
        // read only after this line has come.
        ASSERT_TRUE(QTest::qWaitFor([this] { return process.canReadLine(); }, 20000))
            << process.readAllStandardError().toStdString();
        // With exceptions off, a malformed line gives a discarded value, which the object check
        // turns into a test failure.
        const Json ready = Json::parse(process.readLine().toStdString(), nullptr, false);
        ASSERT_TRUE(ready.is_object());
        controlPort = ready.value("control", 0);
        auto stage = std::make_shared<SandboxStage>();
        ASSERT_TRUE(stage->load(stageFile));
        // This must come before any post() or signIn(), as both read the stage through appConfig.
        appConfig.reset();
        appConfig->ensureInitialized(stage);
    }
    void TearDown() override
    {
        // TearDown also runs when SetUp failed, so the process may never have started or may have
        // already ended.
        if (process.state() != QProcess::NotRunning) {
            process.terminate();
            if (!process.waitForFinished(5000))
                process.kill();
            process.waitForFinished(5000);
        }
    }

    ApiResponse post(const Json &envelope)
    {
        ApiClient client;
        auto outcome = runTask(client.post(appConfig->stage().apiBase + u"/kmo", envelope), 15s);
        EXPECT_FALSE(outcome.timedOut);
        // The EXPECT above does not stop the helper, so without a value the caller gets an error
        // response instead of an empty optional being read.
        return outcome.value.value_or(ApiResponse::error(nullptr));
    }
    // The timestamp is sent as it is and also goes into the encoded password, so the two must
    // match; calling again with the same password and timestamp repeats the same sign-in.
    Json signIn(const QString &password, const QString &timestamp)
    {
        Json params = Json::object();
        params["timestamp"] = timestamp.toStdString();
        params["loginType"] = "credentials";
        params["data"] = {{"login", "manager1"},
                          {"password", getSIPEncodedPassword(QStringLiteral("manager1"), password,
                                                             timestamp, appConfig->stage().sipRealm)
                                           .toStdString()}};
        params["platform"] = "linux";
        return post(json_rpc_envelope::plain("tpxApplicationGetSips", params)).data();
    }
    // The body goes out with every verb, so a GET without one still sends "{}". An answer that is
    // not JSON comes back as a discarded value.
    Json control(const QByteArray &verb, const QString &path, const Json &body = Json::object())
    {
        QNetworkAccessManager network;
        QNetworkRequest request(QUrl(u"http://127.0.0.1:" + QString::number(controlPort) + path));
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/json"));
        QNetworkReply *reply
            = network.sendCustomRequest(request, verb, QByteArray::fromStdString(body.dump()));
        EXPECT_TRUE(QTest::qWaitFor([reply] { return reply->isFinished(); }, 10000));
        const QByteArray answer = reply->readAll();
        reply->deleteLater();
        return Json::parse(answer.toStdString(), nullptr, false);
    }

    // The sandbox program's stage goes with the test.
    ScopedAppConfig config;
    // Declared before process and so destroyed after it: the directory outlives the program that
    // uses it.
    QTemporaryDir temp;
    QString stageFile;
    QProcess process;
    int controlPort = 0;
};

TEST_F(SandboxProgramTest, AnswersTheDemoSignInAndRefusesWrongOrReplayedOnes)
{
    EXPECT_EQ(appConfig->stage().sipRealm, u"sip.test");
    ASSERT_EQ(appConfig->stage().extraCaCertificates.size(), 1);

    const QString timestamp = getTimestamp();
    const Json accounts = signIn(QStringLiteral("password1"), timestamp);
    ASSERT_TRUE(accounts["result"].is_array()) << accounts.dump();
    ASSERT_EQ(accounts["result"].size(), 2u);
    EXPECT_EQ(accounts["result"][0]["id"], 4242);
    EXPECT_EQ(accounts["result"][0]["sipForTpx"], Json::parse(R"(["alpha_101","alpha_102"])"));
    EXPECT_EQ(accounts["result"][1]["tpxProductEnabled"], false);

    EXPECT_EQ(signIn(QStringLiteral("password1"), timestamp)["error"]["code"], 3); // replayed
    // The right password, correctly encoded for a time 3600 seconds back, is refused with the same
    // code as a replay.
    EXPECT_EQ(signIn(QStringLiteral("password1"),
                     QString::number(timestamp.toLongLong() - 3600))["error"]["code"],
              3);
    EXPECT_EQ(signIn(QStringLiteral("password2"), getTimestamp())["error"]["message"],
              "Wrong login or password");

    // The SIP password of a usable SIP login; none for the account without the product.
    for (const char *sip : {"alpha_101", "beta_201"}) {
        // The offsets keep the two stamps apart even within one second: at 1000 they are 1001 and
        // 1002, both later than the sign-in above, so neither request counts as a replay.
        const QString stamp
            = QString::number(QDateTime::currentSecsSinceEpoch() + (sip[0] == 'a' ? 1 : 2));
        Json params = Json::object();
        params["timestamp"] = stamp.toStdString();
        params["loginType"] = "credentials";
        // The braces make a one-element array, not a plain string.
        params["sips"] = {sip};
        params["platform"] = "linux";
        params["data"] = {{"login", "manager1"},
                          {"password", getSIPEncodedPassword(QStringLiteral("manager1"),
                                                             QStringLiteral("password1"), stamp,
                                                             QStringLiteral("sip.test"))
                                           .toStdString()}};
        const Json answer = post(json_rpc_envelope::plain("tpxApplicationAuthSips", params)).data();
        if (sip[0] == 'a')
            EXPECT_EQ(answer["result"][0]["tpxPassword"], "sip-secret-101") << answer.dump();
        else
            EXPECT_EQ(answer["error"]["code"], 2) << answer.dump();
    }
}

TEST_F(SandboxProgramTest, ControlInterfaceInjectsFailuresAndShowsWhatArrived)
{
    // The fault is used up by one call: the first checkVersion below fails with 503 and the second
    // gets the normal answer.
    EXPECT_EQ(control("POST", QStringLiteral("/control/fault"),
                      Json{{"kind", "status"}, {"status", 503}, {"method", "checkVersion"}})["ok"],
              true);
    const Json version = json_rpc_envelope::plain("checkVersion", Json{{"appName", "a"},
                                                                       {"branchName", "b"},
                                                                       {"version", "v"},
                                                                       {"commitHash", "c"},
                                                                       {"platform", "linux"}});
    const ApiResponse failed = post(version);
    // Fatal, because the next line dereferences the exception.
    ASSERT_NE(failed.exception(), nullptr);
    EXPECT_EQ(failed.exception()->typeName(), u"ServiceUnavailable");
    EXPECT_EQ(post(version).data(), Json::parse(R"({"id":"1","result":false})"));

    EXPECT_EQ(control("POST", QStringLiteral("/control/answer"),
                      Json{{"method", "checkVersion"},
                           {"body", {{"id", "1"}, {"result", {{"severity", "major"}}}}}})["ok"],
              true);
    EXPECT_EQ(post(version).data()["result"]["severity"], "major");

    // Three calls were made: the failed one, the normal one and the one with the prepared answer.
    // A request that met the fault is therefore recorded too.
    const Json received = control("GET", QStringLiteral("/control/requests?method=checkVersion"));
    ASSERT_TRUE(received.is_array());
    EXPECT_EQ(received.size(), 3u);
    // The body is compared as text, so key order counts; ordered_json keeps the order of
    // insertion.
    EXPECT_EQ(received[0]["body"], version.dump());
    // A push without listeners is still answered, with a count of zero.
    EXPECT_EQ(control("POST", QStringLiteral("/control/events/push"),
                      Json{{"channel", "4242"},
                           {"frame", {{"eventid", "contactsSyncedMiniCrm"}}}})["delivered"],
              0); // nobody listens yet
}

} // namespace
