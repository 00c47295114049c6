#pragma once

#include "api_data_providers/authentication_api.h"
#include "authentication/authentication_status.h"
#include "authentication/google_sign_in_data_provider.h"
#include "store_data_providers/settings_data_provider.h"
#include "store_data_providers/user_data_provider.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <deque>
#include <functional>
#include <memory>

// Who is signed in: sign-in against the service, the signed-in record in the local stores,
// refresh and sign-out, and the channel of status changes that the authentication state holder
// listens to. One instance per process.
class AuthenticationRepository
{
public:
    using StatusListener = std::function<void(AuthenticationStatus)>;

    AuthenticationRepository(std::unique_ptr<AuthenticationApi> api,
                             std::shared_ptr<SettingsDataProvider> settings,
                             std::shared_ptr<UserDataProvider> users,
                             std::unique_ptr<GoogleSignInDataProvider> googleSignIn);
    virtual ~AuthenticationRepository();

    // Starts the status stream for its one listener: authenticated when a user is stored, else a
    // sign-out; then everything put on the channel, buffered statuses first.
    void checkUser(StatusListener listener);
    // Stops passing statuses on (the listener is going away).
    void cancelSubscription();

    // The person's accounts, in display order; the stored settings go back to their defaults.
    QCoro::Task<QList<Account>> login(QString login, QString password, LoginType type);
    // The SIP password of the chosen SIP login.
    QCoro::Task<QString> authSips(QString login, QString password, QStringList sips,
                                  LoginType type);
    // Stores the chosen account's settings, the account list and the user; then authenticated.
    void authorization(const User &user, const QList<Account> &accounts);
    // Signs the stored user in again and refreshes what is stored. A refresh asked for while one
    // runs shares it: it ends when that one ends, and only the one that sent the request throws
    // its failure (the mapped ApiException), so a refusal is reported once.
    QCoro::Task<> refreshUser();
    // Clears user and settings, puts the status, then tells the service without waiting for it
    // (the request has the client's own deadline; its failure is only logged).
    QCoro::Task<> logout(bool conflictLogout = false, bool projectNoActive = false);
    QCoro::Task<bool> requestToGoogleSignIn(GoogleSignInArgs args);
    // Closes the status channel.
    void dispose();

private:
    struct RefreshFlight;
    QCoro::Task<> runRefresh();
    void put(AuthenticationStatus status);
    // Settings from the account (its copy or the defaults) with the whole account list in them.
    void storeAccountSettings(const Account &account, const QList<Account> &accounts);

    // Shared with the sign-out request that may still run after this object is gone.
    std::shared_ptr<AuthenticationApi> m_api;
    std::shared_ptr<SettingsDataProvider> m_settings;
    std::shared_ptr<UserDataProvider> m_users;
    std::unique_ptr<GoogleSignInDataProvider> m_googleSignIn;
    StatusListener m_listener;
    std::deque<AuthenticationStatus> m_buffer;
    bool m_closed = false;
    // The refresh in flight, if any; later requests for a refresh wait for it.
    std::shared_ptr<RefreshFlight> m_refresh;
    // Bumped by every sign-in and sign-out: a refresh whose answer comes after one drops it.
    quint64 m_signInGeneration = 0;
    // The Unix second the last refresh request was sent in.
    qint64 m_lastRefreshSecond = 0;
    // Outlives this object in running coroutines, which check it after every suspension.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
