/*
 * Shows the page that matches the sign-in status. The constructor opens the splash and then
 * listens to the authentication state holder, whose changes all arrive in onAuthenticationState().
 * A signed-in status opens the main page at once, while a signed-out one stores its message and
 * starts a timer that ends in openLogin(). logout() only sends a request, and the page changes
 * when the resulting status comes back the same way.
 */
#include "tpx_app.h"

#include "async/detach.h"
#include "authentication/authentication_bloc.h"
#include "config/app_config.h"
#include "i18n/translator.h"
#include "kit/notices/snack_bar_host.h"
#include "login/login_view.h"
#include "repository_registry.h"
#include "splash/splash_page.h"
#include "store_data_providers/user_data_provider.h"

#include <QVBoxLayout>

namespace {
// Takes the state holder by value, so the coroutine frame owns it and keeps it alive until close()
// has finished, even though the view is gone by then.
QCoro::Task<> closeBloc(std::unique_ptr<AuthenticationBloc> bloc)
{
    co_await bloc->close();
}
} // namespace

QString supportChatLink()
{
    return appConfig->stage().webSite + u"/#chat_link";
}

TpxApp::TpxApp(RepositoryRegistry &registry, QWidget *parent)
    : QWidget(parent)
    , m_registry(registry)
{
    setObjectName(QStringLiteral("tpxApp"));
    setWindowTitle(QStringLiteral("Calvora Tellafon"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    m_host = new SnackBarHost(this);
    auto *navigator = new Navigator;
    navigator->setObjectName(QStringLiteral("navigator"));
    m_navigator = navigator;
    m_host->setContent(navigator);
    column->addWidget(m_host);
    // The routes must be set before the first push, which looks "/" up among them.
    navigator->setRoutes(getRoutes());
    navigator->pushNamed(QStringLiteral("/"));

    m_delay.setSingleShot(true);
    m_delay.setInterval(logoutDelayMs);
    // The arguments are read when the timer fires, not when it is started.
    connect(&m_delay, &QTimer::timeout, this, [this] { openLogin(m_pendingLogin); });

    m_authBloc = createBloc<AuthenticationBloc>(m_registry.get<AuthenticationRepository>());
    connect(m_authBloc.get(), &BlocBase::changed, this,
            [this] { onAuthenticationState(m_authBloc->state()); });
}

TpxApp::~TpxApp()
{
    // Stopped first, so no move to the sign-in page can start during teardown.
    m_delay.stop();
    detach(closeBloc(std::move(m_authBloc)), QStringLiteral("TpxApp:close"));
}

Navigator *TpxApp::navigator() const
{
    // The guarded pointer turns null once the navigator is deleted, so a late caller gets an
    // exception instead of a dangling pointer.
    if (!m_navigator)
        throw std::logic_error("TpxApp: no navigator");
    return m_navigator;
}

QHash<QString, Navigator::RouteBuilder> TpxApp::getRoutes()
{
    // The builders run when a route is opened, so "/login" sees the arguments stored at that
    // moment.
    return {
        {QStringLiteral("/"), [] { return new SplashPage; }},
        {QStringLiteral("/login"),
         [this] {
             return new LoginView(m_registry.get<AuthenticationRepository>(), m_loginArguments);
         }},
        {QStringLiteral("/core"), [this] { return buildCorePage(); }},
    };
}

QWidget *TpxApp::buildCorePage()
{
    return m_corePageFactory ? m_corePageFactory(*this) : buildSignedInPage(*this);
}

void TpxApp::logout()
{
    if (m_authBloc && !m_authBloc->isClosed())
        m_authBloc->add(AuthenticationLogoutRequested{});
}

// Every change first cancels the waiting move. With the default delay of 1000 ms, a sign-out at 0
// ms followed by progress at 400 ms opens nothing until another status arrives.
void TpxApp::onAuthenticationState(const AuthenticationState &state)
{
    // A newer status makes a waiting move to the sign-in page stale.
    m_delay.stop();
    switch (state.status) {
    case AuthenticationStatus::unknown:
    case AuthenticationStatus::progress:
        return;
    case AuthenticationStatus::authenticated:
        // The predicate rejects every route, so no earlier page is kept beneath the main page.
        navigator()->pushNamedAndRemoveUntil(QStringLiteral("/core"),
                                             [](const QString &, int) { return false; });
        return;
    case AuthenticationStatus::unauthenticated:
        // Cleared so that the message of an earlier conflict or inactive project does not reappear
        // after an ordinary sign-out.
        m_pendingLogin = {};
        break;
    case AuthenticationStatus::conflictUnauthenticated:
        m_pendingLogin = {i18n("Your SIP account is logged in from another device. If it wasn’t "
                             "you, contact "),
                          supportChatLink(), i18n("support.")};
        break;
    case AuthenticationStatus::projectNoActive:
        m_pendingLogin = {i18n("You cannot make or receive calls. The project is inactive. To "
                             "activate, contact the project administrator or "),
                          supportChatLink(), i18n("support.")};
        break;
    }
    m_delay.start();
}

void TpxApp::openLogin(const LoginRoutesArguments &arguments)
{
    // Must be stored before navigating, because the route builder reads it.
    m_loginArguments = arguments;
    navigator()->pushNamedAndRemoveUntil(QStringLiteral("/login"),
                                         [](const QString &, int) { return false; });
}
