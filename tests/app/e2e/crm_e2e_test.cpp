// The visitors on the web site and a call to one of them, seen on the real application's window.
#include "app_e2e_fixture.h"
#include "api_data_providers/clients_on_site_data_provider.h"
#include "api_data_providers/kmo_api_data_provider.h"
#include "core/core_navigation_bar.h"
#include "core/core_navigation_menu.h"
#include "core/core_tabs.h"
#include "crm/clients_on_site_repository.h"
#include "crm/clients_on_site_view.h"
#include "crm/vantrel_info_crm_view.h"
#include "crm/vantrel_info_lookup.h"
#include "crm/vantrel_info_tpx_view.h"
#include "events_repository/events_repository.h"
#include "telephony/telephony_data_store_repository.h"
#include "sandbox_events.h"
#include "seeded_user.h"
#include "store_data_providers/user_data_provider.h"
#include "user_repository/user_repository.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>

namespace {

using Json = nlohmann::ordered_json;

// The second visitor typed "+38 (067) 222-33-44"; the contact book's mini-CRM knows that number.
const QString kVisitor = QStringLiteral("380672223344");
// The caller the service's CRM and the contact book's mini-CRM know as Andriy Far End of Dnipro
// Steel, a visitor of the site from Kyiv.
const QString kCaller = QStringLiteral("380501112233");
const QString kCallerClient = QStringLiteral("GA1.2.1001");

// Where the clients-on-site tab puts its controls, and how it looks with and without visitors.
struct VisitorsMap
{
    QPoint clientsTab, callVisitor;
    QImage list, empty;
};

// The tab's content under the header, dy pixels further down (the real window may show bars
// above it, such as the power dialer's), of a height every shift up to kMaxShift leaves inside.
constexpr int kHeader = 50, kTabBar = 56, kMaxShift = 120;
QImage content(const QImage &page, int dy)
{
    return page.copy(0, kHeader + dy, page.width(), page.height() - kHeader - kTabBar - kMaxShift);
}

// How far down shot shows the list, and how much it looks like the list rather than the empty
// page there.
std::pair<int, double> listShown(const QImage &shot, const VisitorsMap &map)
{
    const QImage empty = content(map.empty, 0), list = content(map.list, 0);
    std::pair<int, double> best{0, 0.0};
    if (shot.size() != map.list.size())
        return best;
    for (int dy = 0; dy <= kMaxShift; dy += 2) {
        const double like = shareLike(content(shot, dy), empty, list);
        if (like > best.second)
            best = {dy, like};
    }
    return best;
}

// A look-up that knows one caller (and the visits of one visitor).
class OneCaller final : public VantrelInfoLookup
{
public:
    explicit OneCaller(CRMCallData data, VantrelInfo visits = {})
        : m_data(std::move(data))
        , m_visits(std::move(visits))
    {}
    QCoro::Task<CRMCallData> getCallerDataFromCRM(QString, std::optional<QString>,
                                                  std::optional<QString>,
                                                  std::optional<QString>) override
    {
        CRMCallData copy = m_data;
        co_return copy;
    }
    QCoro::Task<VantrelInfo> getTPXVantrelInfo(QString) override
    {
        VantrelInfo copy = m_visits;
        co_return copy;
    }
    VantrelSettings getVantrelSettings() const override { return {}; }

private:
    CRMCallData m_data;
    VantrelInfo m_visits;
};

// The share of pixels of reference that the area of shot at `at` matches within tolerance.
double sameAt(const QImage &shot, const QImage &reference, QPoint at, int tolerance = 40)
{
    qint64 same = 0;
    for (int y = 0; y < reference.height(); ++y) {
        const auto *p = reinterpret_cast<const QRgb *>(shot.constScanLine(at.y() + y)) + at.x();
        const auto *q = reinterpret_cast<const QRgb *>(reference.constScanLine(y));
        for (int x = 0; x < reference.width(); ++x)
            same += qAbs(qRed(p[x]) - qRed(q[x])) <= tolerance
                    && qAbs(qGreen(p[x]) - qGreen(q[x])) <= tolerance
                    && qAbs(qBlue(p[x]) - qBlue(q[x])) <= tolerance;
    }
    return double(same) / (double(reference.width()) * reference.height());
}

// The area of the lower half of shot where the card's text lines stand best.
QImage bestArea(const QImage &shot, const QImage &card)
{
    const QImage page = shot.convertToFormat(QImage::Format_RGB32);
    QPoint best;
    double score = -1;
    for (int y = page.height() / 2; y + card.height() <= page.height() - kTabBar; ++y)
        for (int x = 0; x <= 40 && x + card.width() <= page.width(); ++x)
            if (const double s = sameAt(page, card, QPoint(x, y)); s > score) {
                score = s;
                best = QPoint(x, y);
            }
    return page.copy(QRect(best, card.size()));
}

class CrmEndToEnd : public AppEndToEnd
{
protected:
    // The registrar also knows the visitor's number, on which the far-end phone rings.
    QByteArray registrarUsers() const override
    {
        return AppEndToEnd::registrarUsers() + ' ' + kVisitor.toUtf8();
    }

    void TearDown() override
    {
        if (HasFailure() && farEnd.state() != QProcess::NotRunning)
            std::cerr << farEnd.readAllStandardError().right(3000).toStdString() << std::endl;
        if (farEnd.state() != QProcess::NotRunning) {
            farEnd.terminate();
            if (!farEnd.waitForFinished(5000))
                farEnd.kill();
            farEnd.waitForFinished(5000);
        }
        AppEndToEnd::TearDown();
    }


    // The far-end phone, registered as number (the visitor's by default): it rings and never
    // answers, so a call to it stays on the screen. Attached, the sandbox's control interface
    // makes it call the signed-in user.
    void startFarEnd(const QString &number = kVisitor, bool attach = false)
    {
        farEnd.setProgram(QStringLiteral(TPX_FAREND_PROGRAM));
        QStringList arguments{QStringLiteral("--registrar"), kamailio.wssUrl().toString(),
                              QStringLiteral("--ca"), KamailioFixture::caDir() + u"/ca.pem",
                              QStringLiteral("--numbers"), number, QStringLiteral("--silent"),
                              number};
        if (attach)
            arguments << QStringLiteral("--sandbox-control")
                      << QString::number(sandbox->controlPort());
        farEnd.setArguments(arguments);
        farEnd.start();
        ASSERT_TRUE(farEnd.waitForStarted(10000));
        ASSERT_TRUE(waitFor([this] { return farEnd.canReadLine(); }, 30000))
            << farEnd.readAllStandardError().toStdString();
        const Json ready = Json::parse(farEnd.readLine().toStdString(), nullptr, false);
        ASSERT_TRUE(ready.is_object() && ready.value("command", 0) > 0);
        farStatus = u"http://127.0.0.1:" + QString::number(ready.value("command", 0))
                    + u"/phone/status";
        ASSERT_TRUE(waitFor([this] {
            const Json lines = http("GET", farStatus).value("lines", Json::array());
            return lines.is_array() && !lines.empty() && lines[0].value("registered", false);
        }, 30000)) << "the far end did not register";
        if (attach) {
            ASSERT_TRUE(waitFor([this] {
                return control("GET", u"/control/phone"_qs).value("attached", false);
            }, 30000)) << "the far end did not attach to the sandbox";
        }
    }

    Json control(const QByteArray &verb, const QString &path, const Json &body = Json())
    {
        return http(verb, u"http://127.0.0.1:" + QString::number(sandbox->controlPort()) + path,
                    body);
    }

    // The clients-on-site tab of the main page through the real views in this process, over the
    // sandbox: once with its visitors, once with none.
    void mapVisitors(VisitorsMap &map)
    {
        CoreNotificationsView::fadeInMs = 0;
        NeedToUpdateNotificationModal::slideMs = 0;
        auto users = std::make_shared<UserDataProvider>(std::make_shared<MemoryLocalStorage>());
        users->setUser(seededUser(sandbox->api()));
        UserRepository userRepository(
            users, std::make_unique<KMOAPIDataProvider>(std::make_unique<ApiClient>()));
        for (const bool withVisitors : {false, true}) {
            if (!withVisitors) {
                SandboxApi::Fault none;
                none.kind = SandboxApi::Fault::Kind::Body;
                none.path = QStringLiteral("/kmo-pi/api/start");
                none.method = QStringLiteral("getRealtimeUsers");
                none.body = R"({"jsonrpc":"2.0","id":1,"result":{}})";
                sandbox->api().addFault(none);
            }
            ClientsOnSiteRepository visitors(
                users, std::make_shared<ClientsOnSiteDataProvider>(std::make_unique<ApiClient>()));
            CoreState start = signedInCoreState();
            start.navigationIndex = CoreNavigationMenu::clientsOnSite;
            start.pageTitle = i18n(coreTabTitleKey(CoreNavigationMenu::clientsOnSite));
            FakeCore core(start);
            FakeVoIP voip{VoIPState{}};
            StageWindow stage;
            QWidget &window = stage.window;
            Navigator *navigator = stage.navigator;
            auto *page = new CorePage(core, voip, {});
            ClientsOnSiteView *view = nullptr;
            page->setTabBuilder(CoreNavigationMenu::clientsOnSite,
                                [&](QWidget *) -> QWidget * {
                                    CallContext context;
                                    context.mainPage = page;
                                    view = new ClientsOnSiteView(visitors, userRepository, context, {});
                                    return view;
                                });
            navigator->push(page, QStringLiteral("/core"));
            window.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, 5000));
            ASSERT_TRUE(waitFor([&] {
                return view && (withVisitors ? view->rows().size() == 3
                                             : view->findChild<QWidget *>(
                                                   QStringLiteral("clientsOnSiteEmpty")) != nullptr);
            }, 20000));
            QTest::qWait(100);
            auto centre = [&window](QWidget *w) { return w->mapTo(&window, w->rect().center()); };
            if (withVisitors) {
                map.list = window.grab().toImage();
                map.callVisitor = centre(
                    view->rows()[1]->findChild<QWidget *>(QStringLiteral("tileCallButton")));
                map.clientsTab = centre(page->navigationBar()->tab(CoreNavigationMenu::clientsOnSite));
            } else {
                map.empty = window.grab().toImage();
            }
            displayMetrics->setWindow(nullptr);
            delete navigator;
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            awaitSync(visitors.dispose());
        }
        map.list.save(shotPath(QStringLiteral("e2e_crm_clients_on_site_expected")));
        map.empty.save(shotPath(QStringLiteral("e2e_crm_clients_on_site_empty_expected")));
        // Mostly white both: the list must still differ from the empty page in many pixels.
        ASSERT_LT(pictureSimilarity(map.list, map.empty), 0.97);
        sandbox->api().clearRequests();
    }

    // The CRM card's text lines for data, as the call screen's card draws them at this width.
    QImage crmCard(const CRMCallData &data, const QString &number = kVisitor)
    {
        auto users = std::make_shared<UserDataProvider>(std::make_shared<MemoryLocalStorage>());
        users->setUser(seededUser(sandbox->api()));
        EventsRepository events(users);
        TelephonyDataStoreRepository store;
        OneCaller lookup(data);
        QWidget window;
        window.resize(400, 710);
        QPalette white = window.palette();
        white.setColor(QPalette::Window, Qt::white);
        window.setPalette(white);
        window.setAutoFillBackground(true);
        displayMetrics->setWindow(&window);
        auto *column = new QVBoxLayout(&window);
        auto *card = new VantrelInfoCRMView(CrmViewDeps{&lookup, &store, &events}, number);
        column->addWidget(card);
        column->addStretch(1);
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window, 5000));
        EXPECT_TRUE(waitFor([&] {
            return card->findChild<QWidget *>(QStringLiteral("vantrelInfoCRMLoaded")) != nullptr;
        }, 10000));
        QTest::qWait(100);
        const QImage shot = window.grab().toImage().convertToFormat(QImage::Format_RGB32);
        // The name, the organisations and the number lines, a little wider than the longest.
        const QRect lines(card->mapTo(&window, QPoint(0, 0)), QSize(200, 66));
        displayMetrics->setWindow(nullptr);
        delete card;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return shot.copy(lines);
    }

    // The start of the call screen's visits pane for visits (where the visitor is; without
    // visits, the pane's empty state), as the pane draws it.
    QImage visitsPane(const VantrelInfo &visits)
    {
        auto users = std::make_shared<UserDataProvider>(std::make_shared<MemoryLocalStorage>());
        users->setUser(seededUser(sandbox->api()));
        EventsRepository events(users);
        TelephonyDataStoreRepository store;
        OneCaller lookup(CRMCallData{}, visits);
        QWidget window;
        window.resize(400, 710);
        QPalette white = window.palette();
        white.setColor(QPalette::Window, Qt::white);
        window.setPalette(white);
        window.setAutoFillBackground(true);
        displayMetrics->setWindow(&window);
        auto *column = new QVBoxLayout(&window);
        auto *pane = new VantrelInfoTPXView(CrmViewDeps{&lookup, &store, &events}, kCallerClient,
                                            kCaller, nullptr,
                                            VantrelInfoTPXView::Placement::CallScreen);
        column->addWidget(pane);
        column->addStretch(1);
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window, 5000));
        const QString drawn = visits.isEmptyData() ? u"noVantrelInfo"_qs : u"vantrelInfoLoaded"_qs;
        EXPECT_TRUE(waitFor([&] { return pane->findChild<QWidget *>(drawn) != nullptr; }, 10000));
        QTest::qWait(100);
        const QImage shot = window.grab().toImage().convertToFormat(QImage::Format_RGB32);
        // The flag and the city, or the start of the empty state: the same at any width.
        const QRect start(pane->mapTo(&window, QPoint(0, 0)), QSize(110, 30));
        displayMetrics->setWindow(nullptr);
        delete pane;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return shot.copy(start);
    }

    QProcess farEnd;
    QString farStatus;
};

// The far end calls the signed-in user from a number the service's CRM and visitor analytics
// know: the sandbox's control interface has it call and pushes the frames a service sends.
class CallInEndToEnd : public CrmEndToEnd
{
protected:
    CallInEndToEnd() { controlInterface = true; }
    QByteArray registrarUsers() const override
    {
        return CrmEndToEnd::registrarUsers() + ' ' + kCaller.toUtf8();
    }
};

// The rows of shot that are the ringing bar's blue in good part (its texts and round buttons take
// the rest): its top, or -1.
int ringingBarTop(const QImage &shot)
{
    constexpr QRgb barBlue = 0xFF2F80ED;
    int top = -1, rows = 0;
    for (int y = 0; y < shot.height(); ++y) {
        const bool blue = countColour(shot, barBlue, QRect(0, y, shot.width(), 1), 8)
                          > shot.width() / 3;
        if (blue && rows++ == 0)
            top = y;
        if (!blue && rows > 0)
            break;
    }
    // The bar alone (the call screen of a ringing call is blue far further down).
    return rows >= 40 && rows <= 80 ? top : -1;
}

TEST_F(CrmEndToEnd, TheVisitorsOnTheSiteAreListedAndAVisitorIsCalledWithTheCrmCard)
{
    ASSERT_NO_FATAL_FAILURE(preconditions());
    PageMap map;
    ASSERT_NO_FATAL_FAILURE(mapAll(map));
    VisitorsMap visitors;
    ASSERT_NO_FATAL_FAILURE(mapVisitors(visitors));
    ASSERT_NO_FATAL_FAILURE(startFarEnd());
    QString window;
    ASSERT_NO_FATAL_FAILURE(signIn(map, window));
    ASSERT_TRUE(waitForPage(window, map.mainPage, QStringLiteral("crm_main_page"), true));

    // The visitors are fetched once the line is up, before the tab is ever opened.
    ASSERT_TRUE(waitFor([&] { return received("getRealtimeUsers") >= 1; }, 30000))
        << appLog().toStdString();
    const Json asked = Json::parse(
        sandbox->api().requestsFor(QStringLiteral("getRealtimeUsers")).first().body.toStdString());
    EXPECT_EQ(asked["params"], (Json{{"projectId", 4242}}));

    // The tab lists the sandbox's three visitors.
    x.click(window, visitors.clientsTab);
    std::pair<int, double> shown;
    ASSERT_TRUE(waitForPicture(window, [&](const QImage &shot) {
        shown = listShown(shot, visitors);
        return shown.second > 0.7;
    }, QStringLiteral("crm_clients_on_site"), 30000)) << "best match " << shown.second;

    // The second visitor's call button dials the digits of what the visitor typed; the registrar
    // sees the INVITE and the far end rings.
    x.click(window, visitors.callVisitor + QPoint(0, shown.first));
    ASSERT_TRUE(waitFor([&] {
        return kamailio.log().contains(u"REQ INVITE sip:" + kVisitor + u'@');
    }, 30000)) << appLog().toStdString();
    EXPECT_TRUE(waitFor([&] {
        const Json calls = http("GET", farStatus).value("calls", Json::array());
        return calls.is_array() && !calls.empty() && calls.back().value("incoming", false)
               && calls.back().value("line", std::string()) == kVisitor.toStdString();
    }, 30000));

    // The call screen asks the mini-CRM for that number and shows its client on the CRM card.
    ASSERT_TRUE(waitFor([&] {
        for (const SandboxHttpRequest &r : sandbox->api().requests())
            if (r.path == u"/mini-crm/api/contacts"
                && r.query.queryItemValue(QStringLiteral("contactDirections.value")) == kVisitor)
                return true;
        return false;
    }, 30000)) << appLog().toStdString();
    // The card, drawn here for that client, for another client with the same organisations, and
    // for a number the mini-CRM does not know: the window's card must look like the first.
    CRMCallData maria;
    maria.id = 2;
    maria.firstName = QStringLiteral("Maria Tone");
    maria.organizationsNames = {QStringLiteral("Lviv Coffee"), QStringLiteral("Kyiv Logistics")};
    CRMCallData other = maria;
    other.firstName = QStringLiteral("Andriy Far End");
    const QImage known = crmCard(maria);
    const QImage otherName = crmCard(other);
    const QImage unknown = crmCard(CRMCallData{});
    known.save(shotPath(QStringLiteral("e2e_crm_card_expected")));
    ASSERT_LT(pictureSimilarity(known, otherName), 0.99);
    ASSERT_LT(pictureSimilarity(known, unknown), 0.97);
    EXPECT_TRUE(waitForPicture(window, [&](const QImage &shot) {
        const QImage area = bestArea(shot, known);
        return shareLike(area, unknown, known) > 0.6 && shareLike(area, otherName, known) > 0.6;
    }, QStringLiteral("crm_call_screen"), 30000));
}

TEST_F(CallInEndToEnd, TheFarEndCallsInAndTheCallScreenShowsTheCallersCrmCardAndVisits)
{
    ASSERT_NO_FATAL_FAILURE(preconditions());
    PageMap map;
    ASSERT_NO_FATAL_FAILURE(mapAll(map));
    // The references: the card and the visits pane for this caller, for another caller, and for
    // a caller nobody knows.
    CRMCallData andriy;
    andriy.id = 1;
    andriy.firstName = QStringLiteral("Andriy");
    andriy.lastName = QStringLiteral("Far End");
    andriy.organizationsNames = {QStringLiteral("Dnipro Steel")};
    CRMCallData other;
    other.id = 5012;
    other.firstName = QStringLiteral("Ivan");
    other.lastName = QStringLiteral("Petrenko");
    other.organizationsNames = {QStringLiteral("Acme Furniture")};
    const QImage known = crmCard(andriy, kCaller);
    const QImage otherName = crmCard(other, kCaller);
    const QImage unknown = crmCard(CRMCallData{}, kCaller);
    VantrelInfo kyiv;
    kyiv.countryIso = QStringLiteral("UA");
    kyiv.city = QStringLiteral("Kyiv");
    kyiv.browser = QStringLiteral("Chrome");
    kyiv.operatingSystem = QStringLiteral("Windows");
    kyiv.device = QStringLiteral("desktop");
    kyiv.forPeriodCalls = 1;
    VantrelInfo lviv = kyiv;
    lviv.city = QStringLiteral("Lviv");
    const QImage visits = visitsPane(kyiv);
    const QImage otherVisits = visitsPane(lviv);
    const QImage noVisits = visitsPane(VantrelInfo{});
    known.save(shotPath(QStringLiteral("e2e_crm_caller_card_expected")));
    visits.save(shotPath(QStringLiteral("e2e_crm_caller_visits_expected")));
    ASSERT_LT(pictureSimilarity(known, otherName), 0.99);
    ASSERT_LT(pictureSimilarity(known, unknown), 0.97);
    ASSERT_LT(pictureSimilarity(visits, otherVisits), 0.99);
    ASSERT_LT(pictureSimilarity(visits, noVisits), 0.97);
    sandbox->api().clearRequests();

    ASSERT_NO_FATAL_FAILURE(startFarEnd(kCaller, true));
    QString window;
    ASSERT_NO_FATAL_FAILURE(signIn(map, window));
    ASSERT_TRUE(waitForPage(window, map.mainPage, QStringLiteral("crm_call_in_main_page"), true));
    // The line is registered and the event channel open before the far end calls.
    ASSERT_TRUE(waitFor([&] {
        return kamailio.log().contains(u"REQ REGISTER") && sandbox->events().openCount(u"4242"_qs) >= 1;
    }, 30000)) << appLog().toStdString();

    const Json called = control("POST", u"/control/phone/call"_qs, Json{{"from", kCaller.toStdString()}});
    ASSERT_EQ(called.value("to", std::string()), "alpha_101") << called.dump();
    ASSERT_EQ(called.value("phone", false), true) << called.dump();

    // The main page shows the ringing call's bar; a click on it (away from its buttons) opens the
    // call screen without answering.
    int barTop = -1;
    ASSERT_TRUE(waitForPicture(window, [&](const QImage &shot) {
        barTop = ringingBarTop(shot.convertToFormat(QImage::Format_RGB32));
        return barTop >= 0;
    }, QStringLiteral("crm_call_in_ringing"), 30000));
    // The service's look-ups for this caller: the visits of the client the "call" frame named.
    // (A click while the bar is still coming in is lost on a loaded machine: clicked again.)
    ASSERT_TRUE(clickUntil(window, QPoint(60, barTop + 30),
                           [&] { return received("getTpxVantrelData") >= 1; }))
        << appLog().toStdString();
    const Json asked = Json::parse(
        sandbox->api().requestsFor(QStringLiteral("getTpxVantrelData")).first().body.toStdString());
    EXPECT_EQ(asked["params"]["clientId"], kCallerClient.toStdString()) << asked.dump();

    // The call screen shows the caller's CRM card and where the visitor is.
    EXPECT_TRUE(waitForPicture(window, [&](const QImage &shot) {
        const QImage card = bestArea(shot, known);
        const QImage pane = bestArea(shot, visits);
        return shareLike(card, unknown, known) > 0.6 && shareLike(card, otherName, known) > 0.6
               && shareLike(pane, noVisits, visits) > 0.6
               && shareLike(pane, otherVisits, visits) > 0.6;
    }, QStringLiteral("crm_call_in_call_screen"), 30000));

    // The far end's call still rings: nothing answered or ended it.
    const Json status = http("GET", farStatus);
    const Json calls = status.value("calls", Json::array());
    ASSERT_TRUE(calls.is_array() && !calls.empty()) << status.dump();
    EXPECT_FALSE(calls.back().value("incoming", true)) << status.dump();
}

} // namespace
