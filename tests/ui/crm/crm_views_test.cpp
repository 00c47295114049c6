#include "../call/call_views_fixture.h"
#include "api_data_providers/clients_on_site_data_provider.h"
#include "api_data_providers/kmo_api_data_provider.h"
#include "call/call_view.h"
#include "config/app_config.h"
#include "crm/clients_on_site_repository.h"
#include "crm/clients_on_site_view.h"
#include "crm/vantrel_info_crm_bloc.h"
#include "crm/vantrel_info_crm_view.h"
#include "crm/vantrel_info_tpx_bloc.h"
#include "crm/vantrel_info_tpx_view.h"
#include "crm_fakes.h"
#include "events_repository/events_repository.h"
#include "kit/buttons/hyperlink_button.h"
#include "kit/pages/empty_page.h"
#include "kit/pages/error_page.h"
#include "sandbox.h"
#include "sandbox_api.h"
#include "scoped_app_config.h"
#include "untranslated_texts.h"
#include "user_repository/user_repository.h"

#include <QAbstractButton>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QToolButton>

using namespace Qt::StringLiterals;
using Json = nlohmann::ordered_json;

namespace {

const QString kIvan = u"380501112233"_s;

VantrelInfo seededInsight(qint64 now)
{
    const QString reports = u"https://reports.example.test/"_s;
    const Json json = Json::parse(R"({"device":"desktop","browser":"Chrome","city":"Kyiv",
      "countryIso":"UA","source":"google","medium":"cpc","campaign":"spring","term":"sofa",
      "operatingSystem":"Windows","referral":"google.com","sessionsForPeriod":2,"forPeriodCalls":1,
      "topPageviews":[{"count":5,"lastIner":1718000000,"path":"shop.example.test/sofas","time":310,
        "title":"Sofas and armchairs <b>sale</b>"}],
      "allSessions":[{"sessionData":[
        {"type":"pageview","date":0,"title":"Milan corner sofa, grey, with a sleeping place and storage box","time":120,"path":"shop.example.test/sofas/milan"},
        {"type":"call","date":0,"caller":"380501112233","callee":"380441234567","duration":95,"status":"ANSWERED","callId":"17.1"}],
       "summarySession":{"browser":"Chrome","dateOfSession":1718000000,"device":"desktop","geostation":"","operatingSystem":"Windows","city":"Kyiv","countryIso":"UA"},
       "utmSession":{"campaign":"spring","content":"","medium":"cpc","referral":"google.com","source":"google","term":"sofa"}}]})");
    Json dated = json;
    dated["allSessions"][0]["sessionData"][0]["date"] = now - 7200;
    dated["allSessions"][0]["sessionData"][1]["date"] = now - 3600;
    return VantrelInfo::fromJson(dated, u"4242"_s, u"GA1.2.1001"_s, reports);
}

// What the visitors and the CRM bring, never translated: names, numbers, addresses, cities,
// browsers and systems, campaign marks, dates and durations.
QList<QRegularExpression> visitorTexts()
{
    return {QRegularExpression(u".*\\d.*"_s),
            QRegularExpression(u"Ivan Petrenko|Acme Furniture|Andriy Far End|Olha Bondar|Anon|UA|Kyiv|"
                               "Chrome|Windows|Sofas and armchairs <b>sale</b>|"
                               "Milan corner sofa, grey, with a sleeping\\.\\.\\."_s),
            QRegularExpression(u"[a-z.]+"_s),
            QRegularExpression(u"https?://.*"_s)};
}

QString unmarked(QString text)
{
    return text.remove(QChar(MarkedLanguage::mark));
}

// The call screen and the CRM views over a fake look-up; the clients tab over the real sandbox.
class CrmViewsTest : public CallViewsTest
{
protected:
    void SetUp() override
    {
        CallViewsTest::SetUp();
        // The event channels read their addresses from the stage; the sandbox's one comes later.
        appConfig.reset();
        appConfig->ensureInitialized(std::make_shared<SandboxStage>());
        events = std::make_unique<EventsRepository>(users);
        CRMCallData ivan = crmPerson(u"Ivan"_s, u"Petrenko"_s, 5012);
        ivan.organizationsNames = {u"Acme Furniture"_s};
        ivan.dealLink = u"https://crm.example.test/deals/88"_s;
        ivan.contactLink = u"https://crm.example.test/contacts/5012"_s;
        lookup.callers[kIvan] = ivan;
        lookup.visitors[u"GA1.2.1001"_s]
            = seededInsight(QDateTime::currentSecsSinceEpoch());
        ctx.crm = CrmViewDeps{&lookup, &store, events.get()};
    }
    void TearDown() override
    {
        window.reset();
        flushDeletes();
        for (int i = 0; i < 50; ++i)
            QCoreApplication::processEvents();
        CallViewsTest::TearDown();
        events.reset();
        sandbox.reset();
    }
    void startSandbox()
    {
        ASSERT_TRUE(temp.isValid());
        sandbox = std::make_unique<Sandbox>();
        SandboxOptions options;
        options.tlsDir = QStringLiteral(TPX_SANDBOX_TLS_DIR);
        options.control = false;
        QString error;
        ASSERT_TRUE(sandbox->start(options, &error)) << error.toStdString();
        const QString path = temp.filePath(u"stage.json"_s);
        sandbox->writeStageFile(path);
        auto stage = std::make_shared<SandboxStage>();
        stage->load(path);
        appConfig.reset();
        appConfig->ensureInitialized(stage);
        User user = *users->getUser();
        user.id = 4242;
        users->setUser(user);
    }
    CallView *openCall()
    {
        ctx.pushCallView(kIvan);
        pump(50);
        return qobject_cast<CallView *>(nav->topPage());
    }
    QString label(const QString &name) const
    {
        auto *l = findVisible<QLabel>(name);
        return l ? l->text() : QString();
    }
    bool waitFor(const std::function<bool()> &condition)
    {
        return QTest::qWaitFor(condition, 10000);
    }

    // The stages these tests put in place (the sandbox's among them) go with the test.
    ScopedAppConfig config;
    FakeVantrelInfoLookup lookup;
    std::unique_ptr<EventsRepository> events;
    std::unique_ptr<Sandbox> sandbox;
    QTemporaryDir temp;
};

TEST_F(CrmViewsTest, CallScreenShowsTheCrmCardAndTheVisits)
{
    showMain();
    talk(u"a"_s, kIvan);
    CallView *view = openCall();
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(waitFor([&] { return label(u"crmName"_s) == u"Ivan Petrenko"; }));
    EXPECT_EQ(label(u"crmOrganizations"_s), u"Acme Furniture");
    EXPECT_FALSE(label(u"crmNumber"_s).isEmpty());
    // Buttons only for the links there are.
    EXPECT_FALSE(findVisible<QWidget>(u"crmLinkLead"_s));
    ASSERT_TRUE(findVisible<QWidget>(u"crmLinkDeal"_s));
    ASSERT_TRUE(findVisible<QWidget>(u"crmLinkContact"_s));
    // The call began without a client id: no visits until the service's "call" frame names the
    // visitor of this number.
    EXPECT_TRUE(findVisible<QWidget>(u"noVantrelInfo"_s));
    EXPECT_TRUE(lookup.insightAsked.isEmpty());
    // The frame reaches the panel, and the caller data store as the main state holder passes it
    // on; the screen takes the client id at its next turn.
    events->notifications().onData(QStringLiteral(
        R"({"eventid":"call","text":{"clientId":"GA1.2.1001","caller":"380501112233","to":"101"}})"));
    bloc->add(SetClientDataFromTelephonyEvent{kIvan, u"GA1.2.1001"_s, QString(), u"101"_s});
    tick();
    ASSERT_TRUE(waitFor([&] { return label(u"visitorCity"_s) == u"Kyiv"; }));
    QStringList asked = lookup.insightAsked;
    asked.removeDuplicates();
    EXPECT_EQ(asked, QStringList{u"GA1.2.1001"_s});
    EXPECT_EQ(label(u"callsForPeriod"_s), u"1 calls for 7 days");
    auto *pageLink = findVisible<HyperlinkButton>(u"currentPageLink"_s);
    ASSERT_TRUE(pageLink);
    EXPECT_EQ(pageLink->title(), u"Milan corner sofa, grey, with a sleeping..."_s);
    EXPECT_EQ(pageLink->link(), u"https://shop.example.test/sofas/milan"_s);
    EXPECT_EQ(label(u"currentPageAge"_s), u"Less than day ago");
    // The caller data store learnt the name from the card.
    EXPECT_EQ(store.getTelephonyData(kIvan)->crmContactId, 5012);
    shot(u"crm_call_view_400"_s);

    click(findVisible<QWidget>(u"crmLinkDeal"_s));
    ASSERT_EQ(window->opened.size(), 1u);
    EXPECT_EQ(window->opened[0], QUrl(u"https://crm.example.test/deals/88"_s));

    // A "live" frame: the card turns green and says NOW.
    events->notifications().onData(
        QStringLiteral(R"({"eventid":"live","text":{"data":{"clientId":"GA1.2.1001"}}})"));
    ASSERT_TRUE(waitFor([&] { return label(u"currentPageAge"_s) == u"NOW"; }));
    EXPECT_TRUE(findVisible<QWidget>(u"currentPageCard"_s)->property("live").toBool());
    shot(u"crm_call_view_live_400"_s);
    for (int width : {320, 600}) {
        window->resize(width, 710);
        pump(50);
        shot(u"crm_call_view_live_"_s + QString::number(width));
    }
    translator->setLanguage(u"uk"_s);
    window->resize(320, 710);
    pump(50);
    // Both panes are drawn again in the new language at once.
    ASSERT_TRUE(waitFor([&] { return label(u"currentPageAge"_s) == u"ЗАРАЗ"; }));
    auto *deal = findVisible<QAbstractButton>(u"crmLinkDeal"_s);
    ASSERT_TRUE(deal);
    EXPECT_EQ(deal->text(), u"Угода");
    EXPECT_EQ(label(u"callsForPeriod"_s), u"1 дзвінків за 7 дн.");
    shot(u"crm_call_view_uk_320"_s);
}

// Where the call screen shows what, in its own coordinates: the parts of the visits pane the
// scrolling body shows now (cut to what the body's window shows), and the buttons of the bar at
// the bottom.
struct CallScreenLayout
{
    QRect shown;
    QList<std::pair<QString, QRect>> pane, buttons;
};

CallScreenLayout callScreenLayout(CallView *view)
{
    CallScreenLayout layout;
    auto *viewport = view->findChild<QScrollArea *>(u"callViewScroll"_s)->viewport();
    layout.shown = QRect(viewport->mapTo(view, QPoint()), viewport->size());
    const auto place = [view](QWidget *w) { return QRect(w->mapTo(view, QPoint()), w->size()); };
    for (const char *name : {"noDataViewPicture", "noDataViewText", "vantrelHeader", "crmNumber"})
        for (QWidget *w : view->findChildren<QWidget *>(QString::fromLatin1(name)))
            if (w->isVisibleTo(view))
                if (const QRect r = place(w); r.intersects(layout.shown))
                    layout.pane << std::pair{QString::fromLatin1(name), r};
    auto *actions = view->findChild<QWidget *>(u"callActions"_s);
    for (QAbstractButton *b : actions->findChildren<QAbstractButton *>())
        if (b->isVisibleTo(view))
            layout.buttons << std::pair{b->objectName() + u' ' + b->toolTip(), place(b)};
    return layout;
}

// A caller the service knows nothing about: the visits pane shows its empty picture whole, and
// no part of the pane lies under the call's buttons, ringing or talking, narrow or wide, in
// English and in Ukrainian.
TEST_F(CrmViewsTest, TheEmptyVisitsPaneStaysClearOfTheCallButtons)
{
    const QString stranger = u"380991112200"_s;
    showMain();
    const auto call = ring(u"a"_s, stranger);
    add(ChangeActiveControlVoipEvent{u"a"_s}); // as the ringing bar does
    ctx.pushCallView(stranger);
    pump(50);
    auto *view = qobject_cast<CallView *>(nav->topPage());
    ASSERT_NE(view, nullptr);
    const auto check = [&](const QString &name, int width) {
        SCOPED_TRACE(name.toStdString());
        window->resize(width, 710);
        pump(100);
        shot(u"crm_call_view_empty_"_s + name);
        ASSERT_TRUE(findVisible<QWidget>(u"noVantrelInfo"_s));
        const CallScreenLayout layout = callScreenLayout(view);
        ASSERT_FALSE(layout.buttons.isEmpty());
        const auto picture = std::find_if(layout.pane.begin(), layout.pane.end(), [](const auto &p) {
            return p.first == u"noDataViewPicture";
        });
        ASSERT_NE(picture, layout.pane.end()) << "the empty picture is not shown";
        EXPECT_TRUE(layout.shown.contains(picture->second)) << "the empty picture is cut";
        for (const auto &[part, at] : layout.pane)
            for (const auto &[button, place] : layout.buttons)
                EXPECT_FALSE(at.intersects(place))
                    << part.toStdString() << " under " << button.toStdString();
    };
    for (int width : {320, 400, 600})
        check(u"ringing_"_s + QString::number(width), width);
    add(AcceptCallControlVoIPEvent{u"a"_s});
    line.notify(call, SipCallStateKind::Accepted);
    line.notify(call, SipCallStateKind::Confirmed);
    settle();
    for (int width : {320, 400, 600})
        check(u"talking_"_s + QString::number(width), width);
    translator->setLanguage(u"uk"_s);
    check(u"talking_uk_320"_s, 320);
}

// The card looks its number up once; the service's CRM data pushed for the call afterwards, to
// the card and through the call's record, is merged into what it shows without asking again.
TEST_F(CrmViewsTest, CrmDataPushedDuringTheCallIsMergedWithoutAnotherLookUp)
{
    showMain();
    talk(u"a"_s, kIvan);
    ASSERT_NE(openCall(), nullptr);
    ASSERT_TRUE(waitFor([&] { return label(u"crmName"_s) == u"Ivan Petrenko"; }));
    ASSERT_EQ(lookup.asked, QStringList{kIvan});
    events->notifications().onData(QStringLiteral(
        R"({"eventid":"crmData","text":{"caller":"380501112233","firstName":"Ivan","lastName":"Koval"}})"));
    // As the main state holder passes the frame on to the call.
    bloc->add(SetClientNameToCallVoIPEvent{kIvan, u"Ivan Koval"_s});
    bloc->add(SetCrmDataToCallVoIPEvent{kIvan, crmPerson(u"Ivan"_s, u"Koval"_s, 5012)});
    tick();
    ASSERT_TRUE(waitFor([&] { return label(u"crmName"_s) == u"Ivan Koval"; }));
    pump(300);
    EXPECT_EQ(lookup.asked, QStringList{kIvan});
}

TEST_F(CrmViewsTest, OutsideTextIsPlainAndAFailedLookUpOffersRetry)
{
    lookup.callers[kIvan].firstName = u"<b>Ivan</b>"_s;
    lookup.callers[kIvan].dealLink = u"javascript:alert(1)"_s;
    showMain();
    talk(u"a"_s, kIvan);
    ASSERT_NE(openCall(), nullptr);
    ASSERT_TRUE(waitFor([&] { return label(u"crmName"_s).startsWith(u"<b>Ivan</b>"); }));
    pump(50); // the card is drawn again once the call holds the CRM data too
    EXPECT_EQ(findVisible<QLabel>(u"crmName"_s)->textFormat(), Qt::PlainText);
    click(findVisible<QWidget>(u"crmLinkDeal"_s));
    EXPECT_TRUE(window->opened.empty());
    EXPECT_EQ(snackText(), u"Could not launch javascript:alert(1)");

    // A failure: its message once as a snack bar, then the number and "Retry".
    lookup.failures[kIvan] = u"CRM is not reachable"_s;
    auto *card = find<VantrelInfoCRMView>(u"vantrelInfoCRMView"_s);
    card->bloc().add(VantrelInfoCRMRequestEvent{kIvan, {}, {}, {}, {}});
    ASSERT_TRUE(waitFor([&] { return findVisible<QWidget>(u"crmRetry"_s) != nullptr; }));
    ASSERT_TRUE(waitFor([&] { return snackText() == u"CRM is not reachable"; }));
    ASSERT_TRUE(waitFor([&] {
        const auto *error = std::get_if<VantrelInfoCRMErrorState>(&card->bloc().state());
        return error && !error->showError;
    }));
    lookup.failures.clear();
    pump(50); // the acknowledged error is drawn anew
    click(findVisible<QWidget>(u"crmRetry"_s));
    ASSERT_TRUE(waitFor([&] { return findVisible<QLabel>(u"crmName"_s) != nullptr; }));
}

TEST_F(CrmViewsTest, InsightPageWithoutDataAndWithIt)
{
    showMain();
    // No client id: "No vantrel info" and no request.
    nav->push(VantrelInfoView::route(ctx.crm, VantrelInfoArgs{QString(), std::nullopt, {}, {}, {}}),
              u"VantrelInfoView"_s);
    pump(50);
    EXPECT_TRUE(findVisible<QWidget>(u"noVantrelInfo"_s));
    EXPECT_FALSE(findVisible<QWidget>(u"vantrelInfoCRMView"_s));
    EXPECT_TRUE(lookup.insightAsked.isEmpty());
    nav->pop();
    pump(50);

    nav->push(VantrelInfoView::route(ctx.crm, VantrelInfoArgs{u"GA1.2.1001"_s, kIvan, {}, {}, {}}),
              u"VantrelInfoView"_s);
    ASSERT_TRUE(waitFor([&] { return findVisible<QWidget>(u"vantrelInfoLoaded"_s) != nullptr; }));
    ASSERT_TRUE(waitFor([&] { return label(u"crmName"_s) == u"Ivan Petrenko"; }));
    auto *top = findVisible<HyperlinkButton>(u"topPageLink"_s);
    ASSERT_TRUE(top);
    EXPECT_EQ(top->title(), u"Sofas and armchairs <b>sale</b>"_s);
    // A visit opens to its marks and events.
    auto *toggle = findVisible<QToolButton>(u"sessionToggle"_s);
    ASSERT_TRUE(toggle);
    click(toggle);
    EXPECT_TRUE(findVisible<QWidget>(u"sessionDetails"_s));
    EXPECT_TRUE(findVisible<QWidget>(u"callLink"_s));
    shot(u"crm_insight_page_400"_s);
    for (int width : {320, 600}) {
        window->resize(width, 710);
        pump(50);
        shot(u"crm_insight_page_"_s + QString::number(width));
    }

    // In Ukrainian every text of the page's own comes from the table; the rest is the visitor's.
    nav->pop();
    pump(50);
    MarkedLanguage uk(u"uk"_s);
    window->resize(320, 710);
    nav->push(VantrelInfoView::route(ctx.crm, VantrelInfoArgs{u"GA1.2.1001"_s, kIvan, {}, {}, {}}),
              u"VantrelInfoView"_s);
    ASSERT_TRUE(waitFor([&] { return findVisible<QWidget>(u"vantrelInfoLoaded"_s) != nullptr; }));
    ASSERT_TRUE(waitFor([&] { return label(u"crmName"_s) == u"Ivan Petrenko"; }));
    auto *visit = findVisible<QToolButton>(u"sessionToggle"_s);
    ASSERT_TRUE(visit);
    // The visit of June 2024 under its Ukrainian month, not the system's English one.
    EXPECT_TRUE(visit->text().contains(u"черв."_s)) << visit->text().toStdString();
    click(visit);
    pump(50);
    shot(u"crm_insight_page_uk_320"_s);
    EXPECT_EQ(untranslatedTexts(window->window(), visitorTexts()), QStringList());
}

TEST_F(CrmViewsTest, ClientsOnSiteListsTheSandboxsVisitorsAndDialsTheCleanedNumber)
{
    startSandbox();
    auto visitors = std::make_shared<ClientsOnSiteRepository>(
        users, std::make_shared<ClientsOnSiteDataProvider>(std::make_unique<ApiClient>()));
    UserRepository userRepository(users, std::make_unique<KMOAPIDataProvider>(std::make_unique<ApiClient>()));
    MenuTileActions actions;
    QStringList insights;
    actions.openVantrelInfo = [&insights](QWidget *, const QString &clientId, const QString &number) {
        insights << clientId + u'|' + number;
    };
    showMain();
    auto *page = new ClientsOnSiteView(*visitors, userRepository, ctx, actions);
    nav->push(page, u"ClientsOnSite"_s);
    ASSERT_TRUE(waitFor([&] { return page->rows().size() == 3; }));
    const QList<ClientOnSiteRow *> rows = page->rows();
    EXPECT_EQ(rows[0]->findChild<QLabel *>(u"clientTitle"_s)->text(), u"Andriy Far End");
    EXPECT_EQ(rows[2]->findChild<QLabel *>(u"clientTitle"_s)->text(), u"Olha Bondar");
    EXPECT_FALSE(rows[0]->findChild<QLabel *>(u"clientDuration"_s)->text().isEmpty());
    shot(u"crm_clients_on_site_400"_s);

    // Opening a row closes the one open before.
    QTest::mouseClick(rows[0], Qt::LeftButton, {}, QPoint(100, 10));
    pump();
    EXPECT_TRUE(rows[0]->isExpanded());
    QTest::mouseClick(rows[1], Qt::LeftButton, {}, QPoint(100, 10));
    pump();
    EXPECT_FALSE(rows[0]->isExpanded());
    EXPECT_TRUE(rows[1]->isExpanded());
    EXPECT_EQ(page->openRow(), 1);
    shot(u"crm_clients_on_site_open_400"_s);

    // The second visitor typed "+38 (067) 222-33-44": its digits are dialled. Pointing at the
    // button first readies the call's media.
    pointerEnters(rows[1]->findChild<QWidget *>(u"tileCallButton"_s));
    EXPECT_EQ(line.callsNear, 1);
    click(rows[1]->findChild<QWidget *>(u"tileCallButton"_s));
    pump(50);
    EXPECT_TRUE(line.ops.join(u' ').contains(u"callTo 380672223344"_s)) << line.ops.join(u' ').toStdString();

    for (int width : {320, 600}) {
        window->resize(width, 710);
        pump(50);
        shot(u"crm_clients_on_site_"_s + QString::number(width));
    }

    // In Ukrainian, with a row open.
    MarkedLanguage uk(u"uk"_s);
    awaitSync(visitors->dispose());
    window->resize(320, 710);
    page->bloc().add(ClientsOnSiteLoadEvent{});
    ASSERT_TRUE(waitFor([&] { return page->rows().size() == 3; }));
    pump(50);
    QTest::mouseClick(page->rows()[0], Qt::LeftButton, {}, QPoint(100, 10));
    pump(50);
    ASSERT_TRUE(page->rows()[0]->isExpanded());
    shot(u"crm_clients_on_site_uk_320"_s);
    EXPECT_EQ(untranslatedTexts(window->window(), visitorTexts()), QStringList());
}

TEST_F(CrmViewsTest, ClientsOnSiteEmptyBrokenAndWithoutADigit)
{
    startSandbox();
    auto visitors = std::make_shared<ClientsOnSiteRepository>(
        users, std::make_shared<ClientsOnSiteDataProvider>(std::make_unique<ApiClient>()));
    UserRepository userRepository(users, std::make_unique<KMOAPIDataProvider>(std::make_unique<ApiClient>()));
    SandboxApi::Fault fault;
    fault.kind = SandboxApi::Fault::Kind::Body;
    fault.path = u"/kmo-pi/api/start"_s;
    fault.body = R"({"result":{}})";
    sandbox->api().addFault(fault);
    MarkedLanguage uk(u"uk"_s);
    showMain(320);
    auto *page = new ClientsOnSiteView(*visitors, userRepository, ctx, {});
    nav->push(page, u"ClientsOnSite"_s);
    ASSERT_TRUE(waitFor([&] { return findVisible<EmptyPage>(u"clientsOnSiteEmpty"_s) != nullptr; }));
    EXPECT_EQ(untranslatedTexts(window->window(), visitorTexts()), QStringList());
    shot(u"crm_clients_on_site_empty_uk_320"_s);

    // A visitor without a digit in the number: the default avatar and no call.
    awaitSync(visitors->dispose());
    fault.body = R"({"result":{"a":{"fio":"Anon","userfield":"ask me","current_page":"https://s/","client_id":"c","session_duration":5,"pages":"1","calldate":"1718000000"}}})";
    sandbox->api().addFault(fault);
    page->bloc().add(ClientsOnSiteLoadEvent{});
    ASSERT_TRUE(waitFor([&] { return page->rows().size() == 1; }));
    auto *call = page->rows()[0]->findChild<QWidget *>(u"tileCallButton"_s);
    EXPECT_FALSE(call->isEnabled());
    EXPECT_EQ(QString::fromLatin1(page->rows()[0]->findChild<QWidget *>(u"clientAvatar"_s)->metaObject()->className()),
              u"DummyIcon"_s);

    // A broken answer: the error page and the message as a snack bar.
    awaitSync(visitors->dispose());
    fault.body = R"({"result":{"a":{"userfield":"1","current_page":"p","client_id":"c","session_duration":1,"pages":"1","calldate":"soon"}}})";
    sandbox->api().addFault(fault);
    page->bloc().add(ClientsOnSiteLoadEvent{});
    ASSERT_TRUE(waitFor([&] { return findVisible<ErrorPage>(u"clientsOnSiteError"_s) != nullptr; }));
    ASSERT_TRUE(waitFor([&] { return !snackText().isEmpty(); }));
    EXPECT_EQ(unmarked(snackText()), u"Сталася неочікувана помилка") << snackText().toStdString();
    shot(u"crm_clients_on_site_error_uk_320"_s);
}

} // namespace
