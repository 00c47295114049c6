/*
 * Exercises the small repositories around the stored user, settings and app info: project status,
 * version check, availability report and settings upload. They read their input from one in-memory
 * storage and send it through a real ApiClient to the sandbox, where the tests look at the
 * received params. A common pattern runs through them: a call made before its stored data exists
 * ends in AppError, then the data is stored and the same repository object works. Answers set on
 * the sandbox show how refusals and other results come back.
 */
#include "error_response.h"
#include "log_capture.h"
#include "logging/app_error.h"
#include "memory_local_storage.h"
#include "printers.h"
#include "project_status_repository/check_project_status_and_is_kmo_enabled_repository.h"
#include "sandbox_api.h"
#include "sandbox_fixture.h"
#include "seeded_user.h"
#include "settings_repository/settings_repository.h"
#include "task_runner.h"
#include "user_repository/user_repository.h"
#include "version_repository/app_info_repository.h"
#include "version_repository/version_repository.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;

namespace {

class ServiceRepositoriesTest : public SandboxTest
{
protected:
    void SetUp() override
    {
        SandboxTest::SetUp();
        // Both providers work on this one storage. The repositories are built in the tests because
        // each needs its own API provider.
        storage = std::make_shared<MemoryLocalStorage>();
        users = std::make_shared<UserDataProvider>(storage);
        settings = std::make_shared<SettingsDataProvider>(storage);
    }
    // The params of the last request of method, as the service received them.
    Json lastParams(const char *method)
    {
        // Reads the latest request for the method; with none received the result is JSON null,
        // which matches no expected object.
        const auto received = sandbox->api().requestsFor(QString::fromLatin1(method));
        if (received.isEmpty())
            return nullptr;
        return Json::parse(received.last().body.toStdString())["params"];
    }

    std::shared_ptr<MemoryLocalStorage> storage;
    std::shared_ptr<UserDataProvider> users;
    std::shared_ptr<SettingsDataProvider> settings;
};

TEST_F(ServiceRepositoriesTest, ProjectStatusAsksForTheStoredUsersLoginAndAccount)
{
    CheckProjectStatusAndIsKmoEnabledRepository repository(
        std::make_unique<CheckProjectStatusAndIsKmoEnabledProvider>(std::make_unique<ApiClient>()),
        users);
    // No user is stored yet, so the call fails locally and the sandbox sees no request.
    EXPECT_NE(runTask(repository.getProjectStatusAndIsKmoEnabled()).errorAs<AppError>(), nullptr);
    EXPECT_TRUE(sandbox->api().requests().isEmpty());

    users->setUser(seededUser(sandbox->api()));
    LogCapture logs;
    EXPECT_EQ(runTask(repository.getProjectStatusAndIsKmoEnabled()).value, true);
    // The login goes out as sipName, and the account number as the text "4242", not as a number.
    EXPECT_EQ(lastParams("checkProjectStatusAndIsKmoEnabled"),
              Json::parse(R"({"sipName":"alpha_101","projectId":"4242"})"));
    EXPECT_EQ(logs.messages().first(),
              u"CheckProjectStatusAndIsKmoEnabledRepository:getProjectStatusAndIsKmoEnabled");

    // The sign-out answer of the service: an archived project.
    sandbox->api().setAnswer(
        QStringLiteral("checkProjectStatusAndIsKmoEnabled"),
        Json::parse(
            R"({"id":"1","result":{"newBilling":true,"kmoProductEnabled":true,"projectStatus":"archive"}})"));
    // The archive status alone decides: newBilling and kmoProductEnabled are both true in this
    // answer and the result is still false.
    EXPECT_EQ(runTask(repository.getProjectStatusAndIsKmoEnabled()).value, false);
}

TEST_F(ServiceRepositoriesTest, VersionCheckSendsTheStoredIdentity)
{
    // Writer and reader use separate AppInfoDataProvider objects over the same storage, so what
    // appInfo stores is what repository sends.
    AppInfoRepository appInfo(std::make_unique<AppInfoDataProvider>(storage));
    VersionRepository repository(
        std::make_unique<AppInfoDataProvider>(storage),
        std::make_unique<TPXVersionAPIDataProvider>(std::make_unique<ApiClient>()));
    // Nothing is stored yet, and a version check without an identity is an error rather than a
    // request with blank fields.
    EXPECT_NE(runTask(repository.checkVersion()).errorAs<AppError>(), nullptr);

    const AppInfo stored{QStringLiteral("Calvora"), QStringLiteral("0.9.0"),
                         QStringLiteral("release"), QStringLiteral("abcdef0123456789"),
                         QStringLiteral("linux")};
    appInfo.setAppInfo(stored);
    EXPECT_EQ(appInfo.getAppInfo(), stored);
    // The sandbox's ordinary answer; a critical one is set further down to show that the severity
    // is passed on as text.
    EXPECT_EQ(runTask(repository.checkVersion()).value, QStringLiteral("none"));
    EXPECT_EQ(
        lastParams("checkVersion"),
        Json::parse(
            R"({"appName":"Calvora","branchName":"release","version":"0.9.0","commitHash":"abcdef0123456789","platform":"linux"})"));

    sandbox->api().setAnswer(QStringLiteral("checkVersion"),
                             Json::parse(R"({"id":"1","result":{"severity":"critical"}})"));
    EXPECT_EQ(runTask(repository.checkVersion()).value, QStringLiteral("critical"));

    // An unreadable record counts as none.
    (void)runTask(storage->set(AppInfoDataProvider::key(), Json::parse(R"({"name":"Calvora"})")));
    LogCapture logs;
    // The record has a name but lacks the other fields. It is logged and read as absent, so
    // checkVersion fails just as it did before anything was stored.
    EXPECT_FALSE(appInfo.getAppInfo().has_value());
    EXPECT_TRUE(logs.has(QStringLiteral("AppInfoDataProvider:getAppInfo")));
    EXPECT_NE(runTask(repository.checkVersion()).errorAs<AppError>(), nullptr);
}

TEST_F(ServiceRepositoriesTest, AvailabilityReportFollowsTheStoredStatusAndSwallowsItsFailure)
{
    UserRepository repository(users,
                              std::make_unique<KMOAPIDataProvider>(std::make_unique<ApiClient>()));
    // Unlike a failed request, which is swallowed below, a missing user is reported to the caller.
    EXPECT_NE(runTask(repository.sendKmoSipStatus()).errorAs<AppError>(), nullptr);

    User user = seededUser(sandbox->api());
    // Three statuses cover both outcomes: online sends kmoOffline false, while dnd1h and dnd both
    // send true. The status is stored first, since the report reads it from the stored user.
    for (const AppStatus status : {AppStatus::online, AppStatus::dnd1h, AppStatus::dnd}) {
        user.appStatus = status;
        ASSERT_FALSE(runTask(repository.setUser(user)).error);
        ASSERT_FALSE(runTask(repository.sendKmoSipStatus()).error);
        EXPECT_EQ(lastParams("catchKmoSipStatus")["kmoOffline"], status != AppStatus::online);
        EXPECT_EQ(lastParams("catchKmoSipStatus")["projectId"], "4242");
    }

    // The sandbox answers with HTTP 500, which the client side turns into InternalServerError.
    SandboxApi::Fault failure;
    failure.status = 500;
    sandbox->api().addFault(failure);
    LogCapture logs;
    const auto outcome = runTask(repository.sendKmoSipStatus());
    EXPECT_FALSE(outcome.timedOut);
    EXPECT_FALSE(outcome.error); // logged here, not passed on
    QStringList errors;
    // Keeps the Error entries only, each with its exception type, so ordinary call logging does
    // not disturb the comparison.
    for (const auto &entry : logs.entries())
        if (entry.level == LogLevel::Error)
            errors << entry.message + u" / " + entry.error.type;
    // The same failure is logged twice on its way up: the provider logs it and lets it pass, then
    // the repository logs it and ends it there.
    EXPECT_EQ(
        errors,
        (QStringList{QStringLiteral("KMOAPIDataProvider:setKmoSipStatus / InternalServerError"),
                     QStringLiteral("UserRepository:sendKmoSipStatus / InternalServerError")}));
    // The failed report leaves the stored user as the loop left it, with the dnd status.
    EXPECT_EQ(users->getUser(), user);
}

TEST_F(ServiceRepositoriesTest, SettingsUploadSendsTheStoredSettingsUnderTheSignInName)
{
    // Built with the settings provider alone, without users or an upload provider; it can still
    // read settings, and returns defaults while none are stored.
    SettingsRepository local(settings);
    EXPECT_EQ(local.getSettings(), Settings::defaultState());
    const auto withoutUpload = runTask(local.saveSettingsToCloud());
    // The outer optional says that the task finished with a value, the inner one whether there was
    // an upload result.
    ASSERT_TRUE(withoutUpload.value.has_value());
    EXPECT_FALSE(withoutUpload.value->has_value()); // nothing: this instance has no upload

    SettingsRepository repository(
        settings, users,
        std::make_unique<CloudSettingsDataProvider>(std::make_unique<ApiClient>()));
    // With an upload provider but no user there is no login to send, so this is an error and not
    // the quiet empty result above.
    EXPECT_NE(runTask(repository.saveSettingsToCloud()).errorAs<AppError>(), nullptr);

    users->setUser(seededUser(sandbox->api()));
    Settings changed = repository.getSettings();
    // Moves one field away from its default, so the comparison below proves that the stored
    // settings were sent and not the defaults.
    changed.applicationSettings.lang = QStringLiteral("uk");
    ASSERT_FALSE(runTask(repository.setSettings(changed)).error);
    const auto uploaded = runTask(repository.saveSettingsToCloud());
    ASSERT_TRUE(uploaded.value.has_value());
    EXPECT_EQ(*uploaded.value, std::optional<bool>(true));
    const Json params = lastParams("saveSettings");
    // The upload is filed under the sign-in name manager1, not under the sipName alpha_101 that
    // the project status request uses.
    EXPECT_EQ(params["login"], "manager1");
    EXPECT_EQ(params["platform"], "linux");
    // Settings travel as one Base64 string; decoding it must give back an object equal to the one
    // stored.
    EXPECT_EQ(Settings::fromBase64(QString::fromStdString(params["settings"].get<std::string>())),
              changed);

    sandbox->api().setAnswer(
        QStringLiteral("saveSettings"),
        Json::parse(R"({"id":"1","error":{"code":1,"message":"Manager not found"}})"));
    const auto refused = runTask(repository.saveSettingsToCloud());
    ASSERT_NE(refused.errorAs<ErrorResponse>(), nullptr);
    EXPECT_EQ(refused.errorAs<ErrorResponse>()->toString(), u"Manager not found");
    // A refused upload does not undo the local change.
    EXPECT_EQ(repository.getSettings(), changed);
}

} // namespace
