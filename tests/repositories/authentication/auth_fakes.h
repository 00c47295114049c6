/*
 * Builds an AuthenticationRepository that needs neither network nor disk. AuthFixture puts one
 * AuthMemoryStorage under both the user and the settings provider and hands the repository a fake
 * API and a fake Google sign-in. A request to the fake API is recorded first, then waits delayMs,
 * then is refused or answered according to the flags the test set. Tests steer and inspect the
 * fakes through the raw pointers the fixture keeps.
 */
#pragma once

// Test doubles shared by the sign-in tests of several layers: an in-memory local storage and a
// scripted service for the three sign-in requests.

#include "api_data_providers/authentication_api.h"
#include "authentication/authentication_repository.h"
#include "authentication/google_sign_in_data_provider.h"
#include "error_response.h"
#include "logging/app_error.h"
#include "settings/settings.h"
#include "storage/local_storage.h"
#include "store_data_providers/settings_data_provider.h"
#include "store_data_providers/user_data_provider.h"

#include <QCoro/QCoroTimer>
#include <QDateTime>
#include <QMap>
#include <chrono>
#include <functional>
#include <memory>
#include <vector>

// Named apart from the telephony tests' store: both reach one test program, and two classes of
// one name there are two definitions of one inline function.
class AuthMemoryStorage final : public LocalStorage
{
public:
    QCoro::Task<> init() override { co_return; }
    // An absent key gives no value; a present one gives a copy, so changing the result does not
    // change the store.
    std::optional<Map> get(const QString &key) override
    {
        auto it = values.find(key);
        if (it == values.end())
            return std::nullopt;
        return *it;
    }
    // Nothing here suspends, so the value is in the map by the time set() returns its task, even
    // if the task is not awaited.
    QCoro::Task<> set(QString key, Map value) override
    {
        values[key] = std::move(value);
        co_return;
    }
    QCoro::Task<> remove(QString key) override
    {
        values.remove(key);
        co_return;
    }
    QMap<QString, Map> values;
};

// What the service refuses a request with, as the API layer reports it.
using FakeErrorResponse = ErrorResponse;

// The key follows from the id: 4242 gives "kong-4242". The staff id, user id and extension are the
// same for each account made here, so tell accounts apart by id, host or sips.
inline Account makeAccount(qint64 id, const QString &host, bool enabled, QStringList sips,
                           QList<AccountDepartment> departments = {})
{
    Account a;
    a.id = id;
    a.kongAuthKey = u"kong-" + QString::number(id);
    a.tpxProductEnabled = enabled;
    a.employeeFio = QStringLiteral("Olena Test");
    a.extensionNumber = QStringLiteral("101");
    a.staffId = 555;
    a.userId = 9001;
    a.server = QStringLiteral("pbx");
    a.registrationServer = QStringLiteral("127.0.0.1");
    a.host = host;
    a.sipForTpx = std::move(sips);
    a.departments = std::move(departments);
    a.settings = std::make_shared<const Settings>(Settings::defaultState());
    return a;
}

// The demo person: manager1 / password1 with a usable and an unusable account.
class FakeAuthenticationApi final : public AuthenticationApi
{
public:
    // The brace lists below stop at type, so second takes its default, the clock at the moment the
    // call is recorded.
    struct Call
    {
        QString method;
        QString login;
        QString password;
        QStringList sips;
        LoginType type = LoginType::credentials;
        // The Unix second the request was made in (the service refuses one it has seen).
        qint64 second = QDateTime::currentSecsSinceEpoch();
    };

    QCoro::Task<QList<Account>> login(QString login, QString password, LoginType type) override
    {
        // Recorded before the wait and the refusals, so count() includes requests that failed.
        calls.push_back({QStringLiteral("login"), login, password, {}, type});
        // The wait suspends the coroutine, so the caller sees a request in flight; the flags are
        // read after it and may be changed meanwhile.
        co_await QCoro::sleepFor(std::chrono::milliseconds(delayMs));
        if (unreachable)
            throw NoInternetConnection();
        if (untrusted)
            throw BadCertificate();
        if (!accepts(login, password))
            throw FakeErrorResponse(QStringLiteral("Wrong login or password"));
        // A copy: co_return of a member moves it out of the fake.
        co_return QList<Account>(accounts);
    }
    QCoro::Task<QString> authSips(QString login, QString password, QStringList sips,
                                  LoginType type) override
    {
        calls.push_back({QStringLiteral("authSips"), login, password, sips, type});
        co_await QCoro::sleepFor(std::chrono::milliseconds(delayMs));
        // Here the failure is an AppError with a text, while login() throws NoInternetConnection.
        if (unreachable)
            throw AppError(QStringLiteral("No internet connection"));
        if (!accepts(login, password))
            throw FakeErrorResponse(QStringLiteral("Wrong login or password"));
        co_return QStringLiteral("sip-secret-101");
    }
    QCoro::Task<bool> logout(QStringList sips, qint64 accountId) override
    {
        // A logout carries no login name, so the account id is recorded in that field as text:
        // 4242 becomes "4242".
        calls.push_back({QStringLiteral("logout"), QString::number(accountId), {}, sips, {}});
        co_await QCoro::sleepFor(std::chrono::milliseconds(delayMs));
        if (unreachable)
            throw AppError(QStringLiteral("No internet connection"));
        co_return true;
    }

    // Compares exactly, with no trimming. The login "oauth-code" passes with any password.
    bool accepts(const QString &login, const QString &password) const
    {
        return (login == u"manager1" && password == u"password1")
            || (login == u"9001" && password == u"social-9001") || login == u"oauth-code";
    }
    [[nodiscard]] int count(const QString &method) const
    {
        int n = 0;
        for (const auto &c : calls)
            n += c.method == method;
        return n;
    }

    // Only the first account has the product enabled.
    QList<Account> accounts{makeAccount(4242, QStringLiteral("alpha.test"), true,
                                        {QStringLiteral("alpha_101"), QStringLiteral("alpha_102")},
                                        {AccountDepartment{1, QStringLiteral("Sales")}}),
                            makeAccount(4343, QStringLiteral("beta.test"), false,
                                        {QStringLiteral("beta_201")})};
    std::vector<Call> calls;
    bool unreachable = false;
    bool untrusted = false; // the service's certificate is not trusted
    int delayMs = 1;
};

class FakeGoogleSignIn final : public GoogleSignInDataProvider
{
public:
    QCoro::Task<bool> requestToGoogleSignIn(GoogleSignInArgs args) override
    {
        requests.push_back(args);
        co_return answer;
    }
    std::vector<GoogleSignInArgs> requests;
    bool answer = true;
};

// A repository over memory stores and the fake service; the fakes stay reachable.
struct AuthFixture
{
    // Each pointer is taken before its unique_ptr is moved away. The repository owns the fakes
    // from then on, so api and google are valid only while it lives.
    AuthFixture()
    {
        auto apiOwned = std::make_unique<FakeAuthenticationApi>();
        api = apiOwned.get();
        auto googleOwned = std::make_unique<FakeGoogleSignIn>();
        google = googleOwned.get();
        repository = std::make_shared<AuthenticationRepository>(std::move(apiOwned), settings,
                                                                users, std::move(googleOwned));
    }
    // Only the id is replaced, so kongAuthKey stays "kong-4242" whatever id is passed. The login
    // has a space at each end, and accepts() matches it only once trimmed.
    User storedUser(qint64 id = 4242) const
    {
        Account account = api->accounts.front();
        account.id = id;
        return User::fromAccount(account, AppStatus::online, QStringLiteral(" manager1 "),
                                 QStringLiteral("password1"), QStringLiteral("old-secret"),
                                 QStringLiteral("alpha_101"), std::nullopt, std::nullopt,
                                 std::nullopt, false, false, std::nullopt, LoginType::credentials);
    }

    // Members are initialised in the order they are declared, so storage must stay above the two
    // providers built from it, and all three are ready before the constructor body uses the
    // providers.
    std::shared_ptr<AuthMemoryStorage> storage = std::make_shared<AuthMemoryStorage>();
    std::shared_ptr<UserDataProvider> users = std::make_shared<UserDataProvider>(storage);
    std::shared_ptr<SettingsDataProvider> settings = std::make_shared<SettingsDataProvider>(storage);
    FakeAuthenticationApi *api = nullptr;
    FakeGoogleSignIn *google = nullptr;
    std::shared_ptr<AuthenticationRepository> repository;
};
