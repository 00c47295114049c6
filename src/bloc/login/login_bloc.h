#pragma once

#include "authentication/authentication_repository.h"
#include "base/bloc.h"
#include "desktop/app_deep_linking.h"
#include "login/login_state.h"

#include <memory>

class DesktopSleepHelper;

// The sign-in page's state holder: the typed credentials, the account list, the chosen SIP login,
// and the browser sign-in, whose code comes back through a "calvora-oauth" link.
class LoginBloc final : public Bloc<LoginEvent, LoginState>
{
public:
    explicit LoginBloc(std::shared_ptr<AuthenticationRepository> repository);
    ~LoginBloc() override;
    QCoro::Task<> close() override;

    // The nonce of the latest browser request (empty before the first).
    [[nodiscard]] QString nonce() const { return m_nonce; }
    [[nodiscard]] bool isOauthHandlerRegistered() const { return m_oauthRegistered; }

private:
    QCoro::Task<> _onUsernameChanged(LoginUsernameChanged event, Emit emit);
    QCoro::Task<> _onPasswordChanged(LoginPasswordChanged event, Emit emit);
    QCoro::Task<> _onSubmitted(LoginSubmitted event, Emit emit);
    QCoro::Task<> _loginAccountSelectChanged(LoginAccountSelectChanged event, Emit emit);
    QCoro::Task<> _loginAccountSelectSubmit(LoginAccountSelectSubmit event, Emit emit);
    QCoro::Task<> _loginReset(LoginReset event, Emit emit);
    QCoro::Task<> _requestToGoogleSignIn(RequestToGoogleSignIn event, Emit emit);
    QCoro::Task<> _googleSignInLogin(GoogleSignInLogin event, Emit emit);
    QCoro::Task<> _socialNetworkLoginAccountSelectSubmit(SocialNetworkLoginAccountSelectSubmit event,
                                                         Emit emit);
    void registerOauthHandler();
    void unregisterOauthHandler();

    std::shared_ptr<AuthenticationRepository> m_repository;
    std::unique_ptr<DesktopSleepHelper> m_sleepHelper;
    QString m_nonce;
    AppDeepLinking::OauthHandler m_oauthHandler;
    bool m_oauthRegistered = false;
};

// The text a failure shows: an application error's own text, or what the exception says.
QString failureText(const std::exception_ptr &error);
