/*
 * Runs the call state machine against a started sandbox service, to check that ending a call loads
 * the history through real requests. SetUp starts the sandbox, points the application
 * configuration at it through a stage file and stores a seeded user, and then builds the
 * repository and its refresher. The test creates the state machine after that, because the
 * refresher is one of its dependencies.
 */
#include "call_history_repository/call_history_repository.h"
#include "config/app_config.h"
#include "config/app_stage.h"
#include "printers.h"
#include "sandbox.h"
#include "sandbox_api.h"
#include "seeded_user.h"
#include "telephony/call_history_repository_refresher.h"
#include "voip_bloc_fixture.h"

#include <QTemporaryDir>

// The state machine's after-call history refresh over the real repository and the sandbox.

using namespace Qt::StringLiterals;

namespace {

class VoIPBlocHistoryTest : public VoIPBlocTest
{
protected:
    void SetUp() override
    {
        VoIPBlocTest::SetUp();
        ASSERT_TRUE(temp.isValid());
        SandboxOptions options;
        options.tlsDir = QStringLiteral(TPX_SANDBOX_TLS_DIR);
        options.control = false;
        QString error;
        ASSERT_TRUE(sandbox.start(options, &error)) << error.toStdString();
        const QString stageFile = temp.filePath(QStringLiteral("stage.json"));
        ASSERT_TRUE(sandbox.writeStageFile(stageFile));
        auto stage = std::make_shared<SandboxStage>();
        stage->load(stageFile);
        appConfig.reset();
        appConfig->ensureInitialized(std::move(stage));

        users->setUser(seededUser(sandbox.api()));
        repository = std::make_shared<CallHistoryRepository>(
            users, settingsStore,
            std::make_unique<CallHistoryDataProvider>(std::make_unique<ApiClient>()));
        refresher = std::make_unique<CallHistoryRepositoryRefresher>(repository);
    }
    void TearDown() override
    {
        VoIPBlocTest::TearDown();
        appConfig.reset();
    }
    void createWithRealHistory()
    {
        settingsStore->setSettings(settings);
        bloc = createBloc<VoIPBloc>(VoIPBloc::Deps{line, users, settingsStore, auth, store,
                                                   *refresher, crm, dialer, player, desktop,
                                                   timers});
        settle();
    }
    QStringList received()
    {
        QStringList paths;
        for (const SandboxHttpRequest &r : sandbox.api().requests())
            paths << r.path;
        return paths;
    }

    // Members are destroyed in reverse order: the refresher and the repository go before the
    // sandbox they talk to, and the directory with the stage file goes last.
    QTemporaryDir temp;
    Sandbox sandbox;
    std::shared_ptr<CallHistoryRepository> repository;
    std::unique_ptr<CallHistoryRepositoryRefresher> refresher;
};

TEST_F(VoIPBlocHistoryTest, AnEndedCallRefreshesTheHistoryFromTheService)
{
    createWithRealHistory();
    auto call = talk(QStringLiteral("a"), QStringLiteral("380500000001"));
    // Nothing was requested during the whole connected call, so the requests found below come from
    // its ending.
    EXPECT_TRUE(sandbox.api().requests().isEmpty());
    line.notify(call, SipCallStateKind::Ended, 0, SipOriginator::Remote);
    settle();
    // The refresh is asynchronous; this runs the event loop until the cache holds a value, for at
    // most 20 seconds.
    ASSERT_TRUE(QTest::qWaitFor([&] { return repository->cache().value().has_value(); }, 20000));
    // The comparison fixes the order and the number of requests: one further request would fail
    // it.
    EXPECT_EQ(received(), (QStringList{u"/calls/list"_s, u"/json-rpc/external"_s}));
    EXPECT_EQ(repository->cache().value()->myCalls.size(), 8);
}

} // namespace
