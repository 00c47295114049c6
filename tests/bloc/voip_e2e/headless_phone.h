/*
 * Signs in over JSON-RPC, then runs the real SIP line, media engine and event channel under the
 * call state machine, with fakes for sign-out, history, CRM lookup, dialer, sound and desktop.
 * signIn must have finished before start, which reads the stored user. While running, the state
 * machine is fed by the SIP line and by account frames turned into events, and its own state
 * changes lead to ringing calls being accepted. frames and answered keep what happened for a test
 * to check.
 */
#pragma once

#include "../voip/voip_fakes.h"
#include "api_client.h"
#include "await_sync.h"
#include "config/app_config.h"
#include "events_data_providers/notifications_wss_events_data_provider.h"
#include "helpers/crypto_helpers.h"
#include "json_rpc_envelope.h"
#include "media/media_engine.h"
#include "telephony/qt_voip_timers.h"
#include "telephony/sip_ua_repository.h"
#include "telephony/telephony_data_store_repository.h"
#include "voip/voip_bloc.h"

#include <QList>
#include <memory>
#include <stdexcept>

// The application without its windows: signs in against the sandbox with the demo credentials,
// stores the user of the chosen SIP login, connects the SIP line through the call state machine,
// listens on the account's event channel as the main state holder does (caller data of "call"
// and "crmData" frames go to the state machine), and answers every call that rings.
class HeadlessPhone
{
public:
    using Json = nlohmann::ordered_json;

    HeadlessPhone(SIPUARepository::Config lineConfig, MediaEngineOptions media)
        : m_lineConfig(std::move(lineConfig))
        , m_engine(std::make_unique<MediaEngine>(media))
    {}
    ~HeadlessPhone() { stop(); }

    // Signs in as login/password on the stage's service and chooses the account's first SIP
    // login. Throws when the service refuses.
    QCoro::Task<> signIn(QString login, QString password)
    {
        const QString realm = appConfig->stage().sipRealm;
        const QString stamp = getTimestamp();
        Json params = Json::object();
        params["timestamp"] = stamp.toStdString();
        params["loginType"] = "credentials";
        params["data"]
            = {{"login", login.toStdString()},
               {"password", getSIPEncodedPassword(login, password, stamp, realm).toStdString()}};
        params["platform"] = "linux";
        const Json accounts
            = (co_await m_api.post(apiUrl(),
                                   json_rpc_envelope::plain("tpxApplicationGetSips", params)))
                  .data();
        if (!accounts.contains("result") || !accounts["result"].is_array())
            throw std::runtime_error("sign-in refused: " + accounts.dump());
        Json account;
        // Takes the first account that is enabled and has at least one SIP login. A missing key
        // counts as false or as an empty list, so such an account is passed over, and reading
        // element 0 below has something to read.
        for (const Json &a : accounts["result"])
            if (a.value("tpxProductEnabled", false)
                && !a.value("sipForTpx", Json::array()).empty()) {
                account = a;
                break;
            }
        if (account.is_null())
            throw std::runtime_error("no usable account");
        const QString sip = QString::fromStdString(account["sipForTpx"][0].get<std::string>());

        // A later second, so the service takes the timestamp as new.
        const QString stamp2 = QString::number(stamp.toLongLong() + 1);
        params["timestamp"] = stamp2.toStdString();
        // The encoded password is computed from the timestamp, so the two must be replaced
        // together.
        params["data"]["password"]
            = getSIPEncodedPassword(login, password, stamp2, realm).toStdString();
        // The braces make this an array with one element, not a plain string.
        params["sips"] = {sip.toStdString()};
        const Json auth
            = (co_await m_api.post(apiUrl(),
                                   json_rpc_envelope::plain("tpxApplicationAuthSips", params)))
                  .data();
        // An empty result is refused as well, because element 0 is read next.
        if (!auth.contains("result") || !auth["result"].is_array() || auth["result"].empty())
            throw std::runtime_error("no SIP password: " + auth.dump());
        const QString sipPassword
            = QString::fromStdString(auth["result"][0]["tpxPassword"].get<std::string>());
        users->setUser(User::fromAccount(Account::fromJson(account), AppStatus::online, login,
                                         password, sipPassword, sip, std::nullopt, std::nullopt,
                                         std::nullopt, false, false, std::nullopt,
                                         LoginType::credentials));
        settingsStore->setSettings(Settings::defaultState());
    }

    // The SIP line and the event channel of the signed-in account.
    void start()
    {
        awaitSync(m_engine->enumerateDevices());
        line = std::make_unique<SIPUARepository>(settingsStore, users, *m_engine, m_lineConfig);
        bloc = createBloc<VoIPBloc>(VoIPBloc::Deps{*line, users, settingsStore, auth, store,
                                                   history, crm, dialer, player, desktop, timers});
        // Subscribed before the event channel connects, so a call that rings early is picked up
        // too.
        QObject::connect(bloc.get(), &BlocBase::changed, bloc.get(), [this] { answerRinging(); });

        m_listener = std::make_shared<EventsListener>();
        m_listener->onCallEvent
            = [this](const QString &clientId, const QString &caller, const QString &to) {
                  frames << u"call " + caller + u" to " + to;
                  bloc->add(SetClientDataFromTelephonyEvent{caller, clientId, caller, to});
              };
        m_listener->onCrmData = [this](const QString &caller, const Json &data) {
            frames << u"crmData " + caller;
            // A missing part counts as empty, and trimming removes the leftover space: "Ann"
            // without a last name gives "Ann", and two missing parts give an empty name.
            const QString name = QString::fromStdString(data.value("firstName", std::string()) + " "
                                                        + data.value("lastName", std::string()))
                                     .trimmed();
            CRMCallData crmData;
            // The joined name goes into firstName as a whole.
            crmData.firstName = name;
            bloc->add(SetClientNameToCallVoIPEvent{caller, name});
            bloc->add(SetCrmDataToCallVoIPEvent{caller, crmData});
        };
        // The callbacks are set and the listener is added before connecting, so the first frame
        // already finds them.
        events.addListener(m_listener);
        // The channel is chosen by the id of the stored user, so one must be present by now.
        events.setup(QString::number(users->getUser()->id));
        awaitSync(events.connect());
    }

    void stop()
    {
        // There is no state machine if start was not called or stop has already run, which happens
        // when the destructor calls it again. Closing is awaited, for up to 10 seconds, while the
        // line still exists.
        if (bloc && !bloc->isClosed())
            awaitSync(bloc->close(), 10000);
        // The state machine goes before the line it was built on. Both are released here because
        // m_engine is declared after them and would otherwise be destroyed first, while the line
        // still works with it.
        bloc.reset();
        line.reset();
        awaitSync(events.dispose(), 10000);
    }

    [[nodiscard]] bool isRegistered() const
    {
        // Also false before start and after stop, when there is no line.
        return line && line->userAgent() && line->userAgent()->isRegistered();
    }

    // Must stay above users and settingsStore: members are initialised in order of declaration,
    // and both take this storage.
    std::shared_ptr<MemoryStorage> storage = std::make_shared<MemoryStorage>();
    std::shared_ptr<UserDataProvider> users = std::make_shared<UserDataProvider>(storage);
    std::shared_ptr<SettingsDataProvider> settingsStore
        = std::make_shared<SettingsDataProvider>(storage);
    std::unique_ptr<SIPUARepository> line;
    NotificationsWSSEventsDataProvider events;
    FakeAuth auth;
    TelephonyDataStoreRepository store;
    FakeHistory history;
    FakeCrm crm;
    FakeDialer dialer;
    FakePlayer player;
    FakeDesktop desktop;
    QtVoIPTimers timers;
    std::unique_ptr<VoIPBloc> bloc;
    // One entry per account frame in order of arrival, such as "call 380500000001 to 205" or
    // "crmData 380500000001".
    QStringList frames;
    QStringList answered;

private:
    static QString apiUrl() { return appConfig->stage().apiBase + u"/kmo"; }
    // A person at the headless phone picks up whatever rings.
    void answerRinging()
    {
        // Runs at every state change, so the same ringing call can be met several times; answered
        // keeps it from being accepted twice.
        for (const QString &id : bloc->state().calls->keys()) {
            const auto r = bloc->state().calls->get(id);
            if (r->extendedStatus == ExtendedCallStatuses::incoming && !answered.contains(id)) {
                // Noted before the event is added, since handling the event can change the state
                // and lead back here while the call still counts as incoming.
                answered << id;
                bloc->add(AcceptCallControlVoIPEvent{id});
            }
        }
    }

    SIPUARepository::Config m_lineConfig;
    std::unique_ptr<MediaEngine> m_engine;
    ApiClient m_api;
    EventsListenerPtr m_listener;
};
