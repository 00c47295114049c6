#include "await_sync.h"
#include "config/app_config.h"
#include "crm/vantrel_info_crm_bloc.h"
#include "crm/vantrel_info_tpx_bloc.h"
#include "crm_fakes.h"
#include "log_capture.h"
#include "printers.h"
#include "store_data_providers/user_data_provider.h"
#include "telephony/telephony_data_store_repository.h"

#include <QTest>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

constexpr int kWaitMs = 5000;

class VantrelInfoBlocsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        appConfig.reset();
        appConfig->ensureInitialized(std::make_shared<SandboxStage>());
        appInternetChecker.reset();
        events = std::make_unique<EventsRepository>(std::make_shared<UserDataProvider>(nullptr));
    }
    void TearDown() override
    {
        if (crm)
            close(*crm);
        if (tpx)
            close(*tpx);
        crm.reset();
        tpx.reset();
        events.reset();
        appInternetChecker.reset();
    }
    template <typename B>
    static void close(B &bloc)
    {
        awaitSync(bloc.close());
    }
    void frame(const char *json) { events->notifications().onData(QString::fromUtf8(json)); }
    bool settled(BlocBase &bloc)
    {
        QTest::qWait(20);
        return QTest::qWaitFor([&] { return bloc.runningHandlers() == 0; }, kWaitMs);
    }
    const VantrelInfoCRMLoadedState *crmLoaded() const
    {
        return std::get_if<VantrelInfoCRMLoadedState>(&crm->state());
    }
    const VantrelInfoTPXLoadedState *tpxLoaded() const
    {
        return std::get_if<VantrelInfoTPXLoadedState>(&tpx->state());
    }

    FakeVantrelInfoLookup lookup;
    TelephonyDataStoreRepository store;
    std::unique_ptr<EventsRepository> events;
    std::unique_ptr<VantrelInfoCRMBloc> crm;
    std::unique_ptr<VantrelInfoTPXBloc> tpx;
};

TEST_F(VantrelInfoBlocsTest, ANewerRequestDropsTheOlderAnswerThatArrivesLast)
{
    lookup.callers[u"380501112233"_s] = crmPerson(u"Old"_s, u"Answer"_s, 1);
    lookup.callers[u"380672223344"_s] = crmPerson(u"Maria"_s, u"Koval"_s, 2);
    lookup.delays[u"380501112233"_s] = 300;
    crm = createBloc<VantrelInfoCRMBloc>(lookup, store, *events);
    crm->add(VantrelInfoCRMRequestEvent{u"380501112233"_s, {}, {}, {}, {}});
    QTest::qWait(50);
    crm->add(VantrelInfoCRMRequestEvent{u"380672223344"_s, {}, {}, {}, {}});
    ASSERT_TRUE(QTest::qWaitFor([&] { return crmLoaded() != nullptr; }, kWaitMs));
    QTest::qWait(400); // the older answer has arrived by now
    ASSERT_TRUE(settled(*crm));
    ASSERT_NE(crmLoaded(), nullptr);
    EXPECT_EQ(crmLoaded()->number, u"380672223344"_s);
    EXPECT_EQ(crmLoaded()->data.getClientName(), u"Maria Koval"_s);
    // Only the newer look-up told the caller data store.
    EXPECT_EQ(store.getTelephonyData(u"380672223344"_s)->crmContactId, 2);
    EXPECT_FALSE(store.getTelephonyData(u"380501112233"_s)->crmContactId);
    EXPECT_EQ(lookup.asked, (QStringList{u"380501112233"_s, u"380672223344"_s}));
}

TEST_F(VantrelInfoBlocsTest, ALookUpTellsTheStoreAndAShortNumberAsksNothing)
{
    CRMCallData ivan = crmPerson(u"Ivan"_s, u"Petrenko"_s, 5012);
    ivan.organizationsNames = {u"Acme"_s, u"Globex"_s};
    lookup.callers[u"380501112233"_s] = ivan;
    store.setTelephonyData(u"380501112233"_s,
                           TelephonyData{u"GA1"_s, u"380501112233"_s, u"101"_s, {}, {}, {}});
    crm = createBloc<VantrelInfoCRMBloc>(lookup, store, *events);
    crm->add(VantrelInfoCRMRequestEvent{u"380501112233"_s, {}, {}, {}, {}});
    ASSERT_TRUE(QTest::qWaitFor([&] { return crmLoaded() != nullptr; }, kWaitMs));
    const auto stored = store.getTelephonyData(u"380501112233"_s);
    EXPECT_EQ(stored->name, u"Ivan  Petrenko"_s); // the parts joined as they are
    EXPECT_EQ(stored->organizations, u"Acme, Globex"_s);
    EXPECT_EQ(stored->crmContactId, 5012);
    EXPECT_EQ(stored->clientId, u"GA1"_s);

    lookup.asked.clear();
    crm->add(VantrelInfoCRMRequestEvent{u"1012"_s, {}, {}, {}, {}});
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return std::holds_alternative<VantrelInfoCRMEmptyState>(crm->state()); }, kWaitMs));
    EXPECT_TRUE(lookup.asked.isEmpty());
}

TEST_F(VantrelInfoBlocsTest, PushedDataMergesForTheSameNumberOnly)
{
    CRMCallData loaded = crmPerson(u"Ivan"_s, u"Petrenko"_s);
    loaded.organizationsNames = {u"Acme"_s};
    loaded.dealLink = u"https://crm.example.test/d/1"_s;
    lookup.callers[u"380501112233"_s] = loaded;
    crm = createBloc<VantrelInfoCRMBloc>(lookup, store, *events);
    crm->add(VantrelInfoCRMRequestEvent{u"380501112233"_s, {}, {}, {}, {}});
    ASSERT_TRUE(QTest::qWaitFor([&] { return crmLoaded() != nullptr; }, kWaitMs));

    frame(R"({"eventid":"crmData","text":{"caller":"380679999999","firstName":"Other"}})");
    frame(R"({"eventid":"crmData","text":{"caller":"380501112233","firstName":"","lastName":"Koval","organizations":[]}})");
    ASSERT_TRUE(QTest::qWaitFor([&] { return crmLoaded()->data.lastName == u"Koval"; }, kWaitMs));
    ASSERT_TRUE(settled(*crm));
    EXPECT_EQ(crmLoaded()->data.getClientName(), u"Ivan Koval"_s);
    EXPECT_EQ(crmLoaded()->data.organizationsNames, QStringList{u"Acme"_s});
    EXPECT_EQ(crmLoaded()->data.dealLink, u"https://crm.example.test/d/1"_s);
    EXPECT_EQ(lookup.asked.size(), 1); // the merge asks nothing

    // A payload that cannot be read is an error, shown once.
    LogCapture logs;
    frame(R"({"eventid":"crmData","text":{"caller":"380501112233","firstName":5}})");
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return std::holds_alternative<VantrelInfoCRMErrorState>(crm->state()); }, kWaitMs));
    EXPECT_TRUE(std::get<VantrelInfoCRMErrorState>(crm->state()).showError);
}

TEST_F(VantrelInfoBlocsTest, AFailedLookUpIsTheServicesMessage)
{
    lookup.failures[u"380501112233"_s] = u"CRM is not reachable"_s;
    crm = createBloc<VantrelInfoCRMBloc>(lookup, store, *events);
    crm->add(VantrelInfoCRMRequestEvent{u"380501112233"_s, {}, {}, {}, {}});
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return std::holds_alternative<VantrelInfoCRMErrorState>(crm->state()); }, kWaitMs));
    EXPECT_EQ(crm->state(),
              VantrelInfoCRMState(VantrelInfoCRMErrorState{u"CRM is not reachable"_s, true}));
    crm->add(VantrelInfoCRMShowErrorMessageEvent{u"CRM is not reachable"_s, false});
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return crm->state()
                   == VantrelInfoCRMState(VantrelInfoCRMErrorState{u"CRM is not reachable"_s, false});
        },
        kWaitMs));
}

TEST_F(VantrelInfoBlocsTest, ACallFrameForTheNumberLoadsTheVisitorOnce)
{
    lookup.visitors[u"GA1.2.1001"_s].city = u"Kyiv"_s;
    tpx = createBloc<VantrelInfoTPXBloc>(lookup, *events, u"380501112233"_s);
    frame(R"({"eventid":"call","text":{"clientId":"GA9","caller":"380679999999","to":"101"}})");
    ASSERT_TRUE(settled(*tpx));
    EXPECT_TRUE(std::holds_alternative<VantrelInfoTPXEmptyState>(tpx->state()));
    frame(R"({"eventid":"call","text":{"clientId":"GA1.2.1001","caller":"380501112233","to":"101"}})");
    ASSERT_TRUE(QTest::qWaitFor([&] { return tpxLoaded() != nullptr; }, kWaitMs));
    EXPECT_EQ(tpxLoaded()->info.city, u"Kyiv"_s);
    EXPECT_FALSE(tpxLoaded()->isLive);
    // Loaded: later call frames change nothing.
    frame(R"({"eventid":"call","text":{"clientId":"GA1.2.1002","caller":"380501112233","to":"101"}})");
    ASSERT_TRUE(settled(*tpx));
    EXPECT_EQ(lookup.insightAsked, QStringList{u"GA1.2.1001"_s});
}

TEST_F(VantrelInfoBlocsTest, OnlyLiveFramesSetTheLiveFlagAReconnectKeepsIt)
{
    lookup.visitors[u"GA1"_s].city = u"Kyiv"_s;
    tpx = createBloc<VantrelInfoTPXBloc>(lookup, *events, std::nullopt);
    qint64 now = 1'700'000'000'000;
    tpx->setClock([&now] { return now; });
    tpx->add(VantrelInfoTPXRequestEvent{u"GA1"_s});
    ASSERT_TRUE(QTest::qWaitFor([&] { return tpxLoaded() != nullptr; }, kWaitMs));

    // A reconnect refreshes, but does not say the visitor is on the site.
    tpx->onInternetOnline();
    ASSERT_TRUE(QTest::qWaitFor([&] { return lookup.insightAsked.size() == 2; }, kWaitMs));
    ASSERT_TRUE(settled(*tpx));
    EXPECT_FALSE(tpxLoaded()->isLive);

    // A "live" frame for another visitor changes nothing; for this one it refreshes, live.
    frame(R"({"eventid":"live","text":{"data":{"clientId":"GA2"}}})");
    ASSERT_TRUE(settled(*tpx));
    EXPECT_EQ(lookup.insightAsked.size(), 2);
    lookup.visitors[u"GA1"_s].city = u"Lviv"_s;
    frame(R"({"eventid":"live","text":{"data":{"clientId":"GA1"}}})");
    ASSERT_TRUE(QTest::qWaitFor([&] { return tpxLoaded() && tpxLoaded()->isLive; }, kWaitMs));
    EXPECT_EQ(tpxLoaded()->liveTimeMs, now);
    EXPECT_EQ(tpxLoaded()->info.city, u"Lviv"_s);

    // A later reconnect keeps the flag and its time.
    now += 60'000;
    tpx->onInternetOnline();
    ASSERT_TRUE(QTest::qWaitFor([&] { return lookup.insightAsked.size() == 4; }, kWaitMs));
    ASSERT_TRUE(settled(*tpx));
    ASSERT_NE(tpxLoaded(), nullptr);
    EXPECT_TRUE(tpxLoaded()->isLive);
    EXPECT_EQ(tpxLoaded()->liveTimeMs, now - 60'000);
}

TEST_F(VantrelInfoBlocsTest, AnEmptyClientIdAsksNothingAndAFailureIsShown)
{
    tpx = createBloc<VantrelInfoTPXBloc>(lookup, *events, std::nullopt);
    tpx->add(VantrelInfoTPXRequestEvent{QString()});
    ASSERT_TRUE(settled(*tpx));
    EXPECT_TRUE(std::holds_alternative<VantrelInfoTPXEmptyState>(tpx->state()));
    EXPECT_TRUE(lookup.insightAsked.isEmpty());
    lookup.failures[u"GA1"_s] = u"No access"_s;
    tpx->add(VantrelInfoTPXRequestEvent{u"GA1"_s});
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return std::holds_alternative<VantrelInfoTPXErrorState>(tpx->state()); }, kWaitMs));
    EXPECT_EQ(std::get<VantrelInfoTPXErrorState>(tpx->state()).message, u"No access"_s);
}

} // namespace
