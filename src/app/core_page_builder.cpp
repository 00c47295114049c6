#include "async/detach.h"
#include "call/call_bars.h"
#include "call/call_context.h"
#include "call_history/call_history_view.h"
#include "call_history_repository/call_history_repository.h"
#include "contact_book/client_editor_view.h"
#include "contact_book/contact_book_repository.h"
#include "contact_book/contact_book_view.h"
#include "contact_book/contact_entries.h"
#include "config/app_debug.h"
#include "core/core_bloc.h"
#include "core/core_navigation_menu.h"
#include "core/core_page.h"
#include "dialer/dialer_bloc.h"
#include "dialer/dialer_view.h"
#include "kit/navigation/navigator.h"
#include "events_repository/events_repository.h"
#include "i18n/translator.h"
#include "kit/notices/snack_bar_alert.h"
#include "messenger/chat_contact_views.h"
#include "messenger/messenger_chat_routes.h"
#include "messenger/messenger_view.h"
#include "messenger_api_repository/messenger_api_repository.h"
#include "telephony/telephony_data_store_repository.h"
#include "voip/voip_bloc.h"
#include "core_final_close.h"
#include "core_session.h"
#include "crm/clients_on_site_repository.h"
#include "crm/clients_on_site_view.h"
#include "crm/vantrel_info_tpx_view.h"
#include "crm/vantrel_info_repository.h"
#include "power_dialer/power_dialer_view.h"
#include "settings/settings_view.h"
#include "debug/debug_view.h"
#include "app_info_data_providers/app_info_data_provider.h"
#include "repository_registry.h"
#include "telephony/sip_ua_repository.h"
#include "tpx_app.h"
#include "user_repository/user_repository.h"

#include <QPointer>
#include <map>

namespace {

// What the chats open from the contact book and the CRM.
void addChatContactViews(MessengerDeps &deps, CoreSession &session, RepositoryRegistry &registry)
{
    CallContext staff;
    staff.voip = &session.voipBloc();
    staff.telephony = registry.get<TelephonyDataStoreRepository>().get();
    CrmViewDeps crm;
    crm.crm = registry.get<VantrelInfoRepository>().get();
    crm.telephony = staff.telephony;
    crm.events = registry.get<EventsRepository>().get();
    messenger_contacts::addContactViews(deps, *registry.get<UserRepository>(),
                                        *registry.get<ContactBookRepository>(), staff, crm);
}

// The messenger pages over the signed-in period: the repositories, the main state holder's open
// dialog and badge, and calls placed on the session's line.
MessengerDeps messengerDeps(CoreSession &session, RepositoryRegistry &registry)
{
    MessengerDeps deps;
    deps.users = registry.get<UserRepository>().get();
    deps.repository = registry.get<MessengerAPIRepository>().get();
    deps.events = registry.get<EventsRepository>().get();
    deps.voip = &session.voipBloc();
    QPointer<CoreBloc> core(&session.coreBloc());
    deps.core.setOpenedDialogId = [core](const QString &id) {
        if (core)
            core->openedDialogId = id;
    };
    deps.core.recountDialogs = [core] {
        if (core && !core->isClosed())
            core->add(DialogsWSSCoreEvent{});
    };
    QPointer<VoIPBloc> voip(&session.voipBloc());
    deps.call = [voip](QWidget *context, const QString &number) {
        if (!voip || voip->isClosed())
            return;
        if (voip->state().disableOutgoingCall()) {
            SnackBarAlert(context, i18n("You have reached maximum active calls"));
            return;
        }
        voip->add(CallTheNumberVoipEvent{number, QString(), ExtendedCallTypes::outgoing});
    };
    addChatContactViews(deps, session, registry);
    return deps;
}

// The tab pages of the main window by tab index. A tab that is not listed shows the kit's
// coming-soon page. A later tab plugs in here with one line: its index and a builder that makes
// its page over the signed-in period (the page is built the first time the tab is shown).
using TabBuilder = std::function<QWidget *(CorePage &page, CoreSession &session, TpxApp &app)>;
const std::map<int, TabBuilder> &coreTabs()
{
    // The call history and the dialer need the page's call context: plugCallViews builds them.
    static const std::map<int, TabBuilder> tabs{
        {CoreNavigationMenu::messengers,
         [](CorePage &, CoreSession &session, TpxApp &app) -> QWidget * {
             return new MessengerView(messengerDeps(session, app.registry()));
         }},
    };
    return tabs;
}

QCoro::Task<> closeSession(std::shared_ptr<CoreSession> session)
{
    co_await session->close();
}

QCoro::Task<> closeDialer(std::shared_ptr<DialerBloc> dialer)
{
    co_await dialer->close();
}

// The call views over the signed-in period: the call bars in the page's call-bar slot and the
// dialer at its tab, sharing one typed number with the call screen's key pad.
void plugCallViews(CorePage *page, CoreSession &session, RepositoryRegistry &registry)
{
    std::weak_ptr<SIPUARepository> line = registry.get<SIPUARepository>();
    std::shared_ptr<DialerBloc> dialer = createBloc<DialerBloc>([line] {
        if (auto l = line.lock())
            l->callIsNear();
    });
    CallContext context;
    context.voip = &session.voipBloc();
    context.dialer = dialer.get();
    context.telephony = registry.get<TelephonyDataStoreRepository>().get();
    context.mainPage = page;
    context.crm.crm = registry.get<VantrelInfoRepository>().get();
    context.crm.telephony = context.telephony;
    context.crm.events = registry.get<EventsRepository>().get();
    CoreBloc *core = &session.coreBloc();
    context.mayCloseCallView = [core] {
        return !core->state().closeWindows && core->state().isInternetAvailable;
    };
    // The contact book: tab 4, and the pickers of the call screen's transfer and new-call sheets.
    UserRepository *users = registry.get<UserRepository>().get();
    ContactBookRepository *book = registry.get<ContactBookRepository>().get();
    // The SMS keys of the dialer and the call screen, and the history's message action.
    const MessengerDeps chats = messengerDeps(session, registry);
    context.openSmsChat = [chats](QWidget *from, const QString &number, const QString &clientId) {
        messenger_routes::openSmsChat(chats, from, number, clientId);
    };
    // The ways into the client editor: the call screen's contact key and the add-to-existing
    // sheets of the history and the visitors.
    const ContactEntryDeps entries{users, book, context};
    context.openContactEditor = [entries](QWidget *from, const QString &number,
                                          std::optional<qint64> contactId) {
        openCallerContactEntry(from, entries, number, contactId);
    };
    const CallContext base = context;
    context.contactPicker = [users, book, base](QWidget *parent, bool transfer) -> QWidget * {
        return new ContactBookView(*users, *book, base,
                                   transfer ? ContactBookMode::transferCall
                                            : ContactBookMode::newCall,
                                   {}, parent);
    };
    page->setTabBuilder(CoreNavigationMenu::contactBook, [users, book, context](QWidget *) {
        return static_cast<QWidget *>(
            new ContactBookView(*users, *book, context, ContactBookMode::fullContactBook));
    });
    page->setCallBar(new CoreWaitingCallListCallBarView(context, true));
    // The power dialer opens the call screen for the row it has just dialled.
    page->setPowerDialerPanel(new PowerDialerView(
        session.powerDialerBloc(), false,
        [context](QWidget *, const std::optional<QString> &number) {
            context.pushCallView(number.value_or(QString()));
        }));
    CallHistoryHooks history;
    // A call placed from an entry on the main page shows the call screen (not a second one over
    // it).
    history.openCallScreen = [context](QWidget *from, const QString &number) {
        const Navigator *nav = Navigator::of(from);
        if (!nav || !nav->canPop())
            context.pushCallView(number);
    };
    history.openSmsChat = [chats](QWidget *from, const QString &number, const QString &clientId) {
        messenger_routes::openSmsChat(chats, from, number, clientId);
    };
    // The contact editor over the page: the contact of an entry, or a new one holding its number.
    TelephonyDataStoreRepository *telephony = context.telephony;
    history.openContact = [users, book, telephony](QWidget *from, const QString &number,
                                                   const QString &clientName,
                                                   std::optional<qint64> contactId,
                                                   std::function<void()> saved) {
        Navigator *nav = Navigator::of(from);
        if (!nav)
            return;
        ClientEditorArgs args;
        if (contactId) {
            args.clientId = contactId;
        } else {
            const std::optional<User> user = users->getUser();
            // A short number (an extension) is no visitor of the site.
            const QString googleClientId
                = number.size() < 6 ? QString() : telephony->getTelephonyData(number)->clientId;
            args.templateClient = Client::newClientFromTemplate(
                ClientContact::makeNew(ClientContactType::phone, number), clientName,
                googleClientId, user ? user->id : 0);
            // Saving at once only what would pass the form's own checks.
            args.isDisabledSaveBtn
                = !ClientEditorView::nameError(clientName).isEmpty()
                  || !ClientEditorView::directionError(ClientContactType::phone, number).isEmpty();
        }
        nav->push(new ClientEditorView(*book, args, [saved](const Client &) {
            if (saved)
                saved();
        }));
    };
    history.openAddToExisting = [entries](QWidget *from, const QString &number,
                                          std::function<void()> saved) {
        openAddToExistingSheet(from, entries, number, [saved](const Client &) {
            if (saved)
                saved();
        });
    };
    CallHistoryRepository *calls = registry.get<CallHistoryRepository>().get();
    page->setTabBuilder(CoreNavigationMenu::callHistory,
                        [calls, users, context, history](QWidget *) -> QWidget * {
                            return new CallHistoryView(*calls, *users, context.voip, history);
                        });
    // The visitors on the site; their insight page opens over the main page.
    MenuTileActions actions;
    const CrmViewDeps crm = context.crm;
    actions.openVantrelInfo = [crm](QWidget *from, const QString &clientId, const QString &number) {
        if (Navigator *nav = Navigator::of(from))
            nav->push(VantrelInfoView::route(crm, VantrelInfoArgs{clientId, number, {}, {}, {}}),
                      QStringLiteral("VantrelInfoView"));
    };
    actions.openAddToExisting = [entries](QWidget *from, const QString &number) {
        openAddToExistingSheet(from, entries, number);
    };
    auto *clients = registry.get<ClientsOnSiteRepository>().get();
    page->setTabBuilder(CoreNavigationMenu::clientsOnSite,
                        [clients, users, context, actions](QWidget *) -> QWidget * {
                            return new ClientsOnSiteView(*clients, *users, context, actions);
                        });
    page->setTabBuilder(CoreNavigationMenu::dialer,
                        [context](QWidget *) -> QWidget * { return new DialerView(context); });
    // The typed number lives as long as the page; the state holder closes after it.
    QObject::connect(page, &QObject::destroyed, [dialer] {
        detach(closeDialer(dialer), QStringLiteral("DialerBloc:close"));
    });
}

} // namespace

QWidget *buildSignedInPage(TpxApp &app)
{
    auto session = std::make_shared<CoreSession>(app.registry());
    session->watchNavigator(app.navigator());
    QPointer<TpxApp> self(&app);
    CorePage::Hooks hooks;
    hooks.logout = [self] {
        if (self)
            self->logout();
    };
    RepositoryRegistry *registry = &app.registry();
    hooks.finalClose = [registry] {
        detach(runFinalClose(registry->get<SIPUARepository>().get()),
               QStringLiteral("CoreCloseAppDialogView:finalClose"));
    };
    hooks.debugMode = appDebug->debugMode();
    {
        SettingsContext settings;
        settings.settings = app.registry().settings();
        settings.core = &session->coreBloc();
        settings.voip = &session->voipBloc();
        hooks.settingsPage = [settings]() -> QWidget * { return new SettingsView(settings); };
    }
    {
        RepositoryRegistry &r = app.registry();
        auto storage = r.storage();
        auto settings = r.settings();
        auto users = r.users();
        const bool debugMode = appDebug->debugMode();
        hooks.debugPage = [storage, settings, users, debugMode]() -> QWidget * {
            return new DebugView(debugMode, std::make_shared<AppInfoDataProvider>(storage),
                                 settings, users);
        };
    }
    auto *page = new CorePage(session->coreBloc(), session->voipBloc(), std::move(hooks));
    for (const auto &[index, builder] : coreTabs()) {
        const TabBuilder build = builder;
        QPointer<CorePage> pagePointer(page);
        std::weak_ptr<CoreSession> weakSession = session;
        page->setTabBuilder(index, [build, pagePointer, weakSession, self](QWidget *) -> QWidget * {
            auto s = weakSession.lock();
            if (!pagePointer || !s || !self)
                return nullptr;
            return build(*pagePointer, *s, *self);
        });
    }
    plugCallViews(page, *session, app.registry());
    // The period ends with its page: the page's views are gone first, then its state holders
    // close (sign-out removes "/core").
    QObject::connect(page, &QObject::destroyed, [session] {
        detach(closeSession(session), QStringLiteral("CoreSession:close"));
    });
    return page;
}
