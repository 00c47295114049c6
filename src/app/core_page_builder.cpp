#include "async/detach.h"
#include "config/app_debug.h"
#include "core/core_page.h"
#include "core_final_close.h"
#include "core_session.h"
#include "repository_registry.h"
#include "telephony/sip_ua_repository.h"
#include "tpx_app.h"

#include <QPointer>
#include <map>

namespace {

// The tab pages of the main window by tab index. A tab that is not listed shows the kit's
// coming-soon page. A later tab plugs in here with one line: its index and a builder that makes
// its page over the signed-in period (the page is built the first time the tab is shown).
using TabBuilder = std::function<QWidget *(CorePage &page, CoreSession &session, TpxApp &app)>;
const std::map<int, TabBuilder> &coreTabs()
{
    static const std::map<int, TabBuilder> tabs{
        // {CoreNavigationMenu::dialer, [](CorePage &, CoreSession &, TpxApp &) { ... }},
    };
    return tabs;
}

QCoro::Task<> closeSession(std::shared_ptr<CoreSession> session)
{
    co_await session->close();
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
    // The period ends with its page: the page's views are gone first, then its state holders
    // close (sign-out removes "/core").
    QObject::connect(page, &QObject::destroyed, [session] {
        detach(closeSession(session), QStringLiteral("CoreSession:close"));
    });
    return page;
}
