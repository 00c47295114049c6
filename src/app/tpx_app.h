#pragma once

#include "authentication/authentication_state.h"
#include "authentication/login_routes_arguments.h"
#include "kit/navigation/navigator.h"

#include <QHash>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>

class AuthenticationBloc;
class Navigator;
class RepositoryRegistry;
class SnackBarHost;

// The root view: the navigator with its three named routes inside the snack-bar host, and the
// authentication listener that moves between the splash, the sign-in page and the main page.
class TpxApp final : public QWidget
{
    Q_OBJECT
public:
    explicit TpxApp(RepositoryRegistry &registry, QWidget *parent = nullptr);
    ~TpxApp() override;

    [[nodiscard]] Navigator *navigator() const;
    [[nodiscard]] SnackBarHost *snackBarHost() const { return m_host; }
    [[nodiscard]] AuthenticationBloc *authenticationBloc() const { return m_authBloc.get(); }
    // How long a sign-out waits before the sign-in page opens.
    void setLogoutDelay(int milliseconds) { m_delay.setInterval(milliseconds); }
    [[nodiscard]] RepositoryRegistry &registry() const { return m_registry; }

    // Builds the page of "/core"; by default the main page over a new signed-in period
    // (buildSignedInPage). Tests of the routes put a lighter one in.
    using CorePageFactory = std::function<QWidget *(TpxApp &app)>;
    void setCorePageFactory(CorePageFactory factory) { m_corePageFactory = std::move(factory); }
    // Signs out through the sign-in state holder.
    void logout();

    static constexpr int logoutDelayMs = 1000;

private:
    QHash<QString, Navigator::RouteBuilder> getRoutes();
    void onAuthenticationState(const AuthenticationState &state);
    void openLogin(const LoginRoutesArguments &arguments);
    QWidget *buildCorePage();

    RepositoryRegistry &m_registry;
    SnackBarHost *m_host = nullptr;
    QPointer<Navigator> m_navigator;
    std::unique_ptr<AuthenticationBloc> m_authBloc;
    // One pending move to the sign-in page; a newer status replaces or cancels it.
    QTimer m_delay;
    LoginRoutesArguments m_pendingLogin;
    LoginRoutesArguments m_loginArguments;
    CorePageFactory m_corePageFactory;
};

// The main page over a new signed-in period: the period's state holders are created with the
// page and closed when it goes (sign-out).
QWidget *buildSignedInPage(TpxApp &app);

// The link of the sign-in messages: the web site's support chat.
QString supportChatLink();
