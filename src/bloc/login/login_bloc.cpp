#include "login/login_bloc.h"

#include "api_exception.h"
#include "config/app_config.h"
#include "desktop/desktop_sleep_helper.h"
#include "helpers/crypto_helpers.h"
#include "i18n/translator.h"
#include "logging/app_error.h"

#include <QPointer>
#include <QUrl>

QString failureText(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const BadCertificate &e) {
        // Name the service that could not be trusted: on a machine without the sandbox's stage
        // file (or with a wrong one) this is what a person has to look for.
        const QUrl api(appConfig->stage().apiBase);
        return i18n("{message}: the identity of the service {host} could not be verified",
                    {{QStringLiteral("message"), e.message()},
                     {QStringLiteral("host"), api.authority()}});
    } catch (const AppError &e) {
        return e.message().isEmpty() ? e.typeName() : e.message();
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("Unknown error");
    }
}

LoginBloc::LoginBloc(std::shared_ptr<AuthenticationRepository> repository)
    : Bloc(LoginState{})
    , m_repository(std::move(repository))
{
    appLogs->d(QStringLiteral("LoginBloc:constructor"));
    on<LoginUsernameChanged>(&LoginBloc::_onUsernameChanged);
    on<LoginPasswordChanged>(&LoginBloc::_onPasswordChanged);
    on<LoginSubmitted>(&LoginBloc::_onSubmitted);
    on<LoginAccountSelectChanged>(&LoginBloc::_loginAccountSelectChanged);
    on<LoginAccountSelectSubmit>(&LoginBloc::_loginAccountSelectSubmit);
    on<LoginReset>(&LoginBloc::_loginReset);
    on<RequestToGoogleSignIn>(&LoginBloc::_requestToGoogleSignIn);
    on<GoogleSignInLogin>(&LoginBloc::_googleSignInLogin);
    on<SocialNetworkLoginAccountSelectSubmit>(&LoginBloc::_socialNetworkLoginAccountSelectSubmit);
    // Until the main state holder installs its own, a terminate notice ends the process.
    m_sleepHelper = std::make_unique<DesktopSleepHelper>();
}

LoginBloc::~LoginBloc()
{
    unregisterOauthHandler();
}

QCoro::Task<> LoginBloc::close()
{
    appLogs->d(QStringLiteral("LoginBloc:close"));
    unregisterOauthHandler();
    return Bloc::close();
}

void LoginBloc::registerOauthHandler()
{
    if (m_oauthRegistered)
        return;
    if (!m_oauthHandler) {
        QPointer<LoginBloc> self(this);
        m_oauthHandler = std::make_shared<const AppDeepLinking::OauthCallback>(
            [self](const QString &code) {
                if (!self || self->isClosed())
                    return;
                self->add(LoginUsernameChanged{code});
                self->add(LoginPasswordChanged{self->m_nonce});
                self->add(GoogleSignInLogin{});
            });
    }
    appDeepLinking->addOauthHandler(m_oauthHandler);
    m_oauthRegistered = true;
}

void LoginBloc::unregisterOauthHandler()
{
    if (!m_oauthRegistered)
        return;
    m_oauthRegistered = false;
    if (appDeepLinking.exists())
        appDeepLinking->removeOauthHandler(m_oauthHandler);
}

QCoro::Task<> LoginBloc::_onUsernameChanged(LoginUsernameChanged event, Emit emit)
{
    appLogs->d(QStringLiteral("LoginBloc:_onUsernameChanged"));
    emit(state().copyWith({.status = LoginStatus::form,
                           .formStatus = FormSubmissionStatus::initial,
                           .username = Username::dirty(event.username)}));
    co_return;
}

QCoro::Task<> LoginBloc::_onPasswordChanged(LoginPasswordChanged event, Emit emit)
{
    appLogs->d(QStringLiteral("LoginBloc:_onPasswordChanged"));
    emit(state().copyWith({.status = LoginStatus::form,
                           .formStatus = FormSubmissionStatus::initial,
                           .password = Password::dirty(event.password)}));
    co_return;
}

QCoro::Task<> LoginBloc::_onSubmitted(LoginSubmitted, Emit emit)
{
    appLogs->d(QStringLiteral("LoginBloc:_onSubmitted"));
    if (!state().username.isValid() || !state().password.isValid())
        co_return;
    emit(state().copyWith(
        {.status = LoginStatus::form, .formStatus = FormSubmissionStatus::inProgress}));
    const QString login = state().username.value().trimmed();
    const QString password = state().password.value().trimmed();
    std::exception_ptr failure;
    try {
        QList<Account> accounts = co_await m_repository->login(login, password,
                                                               LoginType::credentials);
        emit(state().copyWith({.status = LoginStatus::accounts,
                               .formStatus = FormSubmissionStatus::success,
                               .loginType = LoginType::credentials,
                               .accounts = std::move(accounts)}));
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    appLogs->e(QStringLiteral("LoginBloc:_onSubmitted"), LogError::fromPointer(failure));
    emit(state().copyWith({.status = LoginStatus::form,
                           .formStatus = FormSubmissionStatus::failure,
                           .error = failureText(failure)}));
}

QCoro::Task<> LoginBloc::_loginAccountSelectChanged(LoginAccountSelectChanged event, Emit emit)
{
    appLogs->d(QStringLiteral("LoginBloc:_loginAccountSelectChanged"));
    emit(state().copyWith(
        {.status = LoginStatus::accounts, .loginAccountOption = event.loginAccountOption}));
    co_return;
}

namespace {
const Account *findAccount(const LoginState &state, qint64 id)
{
    if (!state.accounts)
        return nullptr;
    for (const Account &account : *state.accounts)
        if (account.id == id)
            return &account;
    return nullptr;
}
// The text of a browser page that could not be opened, as the page shows it.
QString pageNotOpenedText()
{
    return u"Exception: " + i18n("Not found request error occurred");
}
} // namespace

QCoro::Task<> LoginBloc::_loginAccountSelectSubmit(LoginAccountSelectSubmit, Emit emit)
{
    appLogs->d(QStringLiteral("LoginBloc:_loginAccountSelectSubmit"));
    std::exception_ptr failure;
    try {
        if (!state().loginAccountOption)
            throw AppError(QStringLiteral("no SIP login chosen"));
        const LoginAccountOption option = *state().loginAccountOption;
        const QString username = state().username.value();
        const QString password = state().password.value();
        const QStringList sips{option.sipName};
        const QString tpxPassword = co_await m_repository->authSips(
            username.trimmed(), password.trimmed(), sips, LoginType::credentials);
        if (emit.isDone())
            co_return;
        const Account *account = findAccount(state(), option.accountId);
        if (!account)
            throw AppError(QStringLiteral("the chosen account is not in the list"));
        const User user = User::fromAccount(*account, AppStatus::online, username, password,
                                            tpxPassword, option.sipName, std::nullopt,
                                            std::nullopt, account->apiToken,
                                            account->crmIntegrationExists,
                                            account->crmIntegrationEnabled, std::nullopt,
                                            LoginType::credentials);
        m_repository->authorization(user, *state().accounts);
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    appLogs->e(QStringLiteral("LoginBloc:_loginAccountSelectSubmit"), LogError::fromPointer(failure));
    emit(state().copyWith({.formStatus = FormSubmissionStatus::failure,
                           .error = i18n("Please provide correct account")}));
}

QCoro::Task<> LoginBloc::_loginReset(LoginReset, Emit emit)
{
    appLogs->d(QStringLiteral("LoginBloc:_loginReset"));
    emit(LoginState{});
    co_return;
}

QCoro::Task<> LoginBloc::_requestToGoogleSignIn(RequestToGoogleSignIn, Emit emit)
{
    appLogs->d(QStringLiteral("LoginBloc:_requestToGoogleSignIn"));
    std::exception_ptr failure;
    try {
        m_nonce = getNonce();
        registerOauthHandler();
        const auto credentials = appConfig->stage().googleOauthCredentials();
        GoogleSignInArgs args{.clientId = credentials.value(QStringLiteral("clientId")),
                              .scope = credentials.value(QStringLiteral("scope")),
                              .responseType = credentials.value(QStringLiteral("responseType")),
                              .prompt = credentials.value(QStringLiteral("prompt")),
                              .nonce = m_nonce,
                              .redirectUri = credentials.value(QStringLiteral("redirectUri"))};
        const bool opened = co_await m_repository->requestToGoogleSignIn(std::move(args));
        if (!opened)
            throw AppError(pageNotOpenedText());
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    appLogs->e(QStringLiteral("LoginBloc:_requestToGoogleSignIn"), LogError::fromPointer(failure));
    emit(state().copyWith({.status = LoginStatus::form,
                           .formStatus = FormSubmissionStatus::failure,
                           .error = failureText(failure)}));
}

QCoro::Task<> LoginBloc::_googleSignInLogin(GoogleSignInLogin, Emit emit)
{
    appLogs->d(QStringLiteral("LoginBloc:_onGoogleSignInLogin"));
    emit(state().copyWith({.status = LoginStatus::form,
                           .formStatus = FormSubmissionStatus::inProgress,
                           .loginType = LoginType::googleOauth}));
    // One code, one use: a second arrival of a link does nothing.
    unregisterOauthHandler();
    const QString code = state().username.value().trimmed();
    const QString nonce = state().password.value().trimmed();
    std::exception_ptr failure;
    try {
        QList<Account> accounts = co_await m_repository->login(code, nonce, LoginType::googleOauth);
        emit(state().copyWith({.status = LoginStatus::accounts,
                               .formStatus = FormSubmissionStatus::success,
                               .loginType = LoginType::googleOauth,
                               .accounts = std::move(accounts)}));
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    appLogs->e(QStringLiteral("LoginBloc:_onGoogleSignInLogin"), LogError::fromPointer(failure));
    emit(state().copyWith({.status = LoginStatus::form,
                           .formStatus = FormSubmissionStatus::failure,
                           .error = failureText(failure)}));
}

QCoro::Task<> LoginBloc::_socialNetworkLoginAccountSelectSubmit(
    SocialNetworkLoginAccountSelectSubmit event, Emit emit)
{
    appLogs->d(QStringLiteral("LoginBloc:_socialNetworkLoginAccountSelectSubmit"));
    std::exception_ptr failure;
    try {
        if (!state().loginAccountOption)
            throw AppError(QStringLiteral("no SIP login chosen"));
        const LoginAccountOption option = *state().loginAccountOption;
        const Account *found = findAccount(state(), option.accountId);
        if (!found || !found->userSocialNetworkId)
            throw AppError(QStringLiteral("the chosen account has no social network id"));
        const Account account = *found;
        const QString socialId = *account.userSocialNetworkId;
        const QStringList sips{option.sipName};
        const QString tpxPassword = co_await m_repository->authSips(
            QString::number(account.userId), socialId, sips, event.loginType);
        if (emit.isDone())
            co_return;
        const User user = User::fromAccount(account, AppStatus::online, option.sipName, socialId,
                                            tpxPassword, option.sipName, std::nullopt,
                                            std::nullopt, account.apiToken,
                                            account.crmIntegrationExists,
                                            account.crmIntegrationEnabled, std::nullopt,
                                            event.loginType);
        m_repository->authorization(user, *state().accounts);
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    appLogs->e(QStringLiteral("LoginBloc:_socialNetworkLoginAccountSelectSubmit"),
               LogError::fromPointer(failure));
    emit(state().copyWith({.formStatus = FormSubmissionStatus::failure,
                           .error = i18n("Please provide correct account")}));
}
