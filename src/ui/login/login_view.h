#pragma once

#include "authentication/authentication_repository.h"
#include "authentication/login_routes_arguments.h"
#include "login/login_state.h"

#include <QWidget>
#include <memory>
#include <optional>

class AccountList;
class LoginBloc;
class LoginField;
class PasswordField;
class QStackedWidget;
class QWidget;

// The sign-in page: the credentials form, then the list of SIP logins to choose from. It owns the
// page's state holder and closes it when it goes.
class LoginView final : public QWidget
{
    Q_OBJECT
public:
    LoginView(std::shared_ptr<AuthenticationRepository> repository, LoginRoutesArguments arguments,
              QWidget *parent = nullptr);
    ~LoginView() override;

    [[nodiscard]] LoginBloc *bloc() const { return m_bloc.get(); }
    [[nodiscard]] const LoginRoutesArguments &arguments() const { return m_arguments; }

private:
    QWidget *buildForm();
    QWidget *buildAccounts();
    void render(const LoginState &state);
    void renderAccounts(const LoginState &state);
    void submit();

    std::unique_ptr<LoginBloc> m_bloc;
    LoginRoutesArguments m_arguments;
    QStackedWidget *m_stack = nullptr;
    LoginField *m_username = nullptr;
    PasswordField *m_password = nullptr;
    QWidget *m_loginButton = nullptr;
    QWidget *m_progress = nullptr;
    QWidget *m_googleButton = nullptr;
    AccountList *m_accounts = nullptr;
    std::optional<LoginState> m_lastState;
};
