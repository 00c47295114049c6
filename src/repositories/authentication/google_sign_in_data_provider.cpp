#include "authentication/google_sign_in_data_provider.h"

#include "config/app_config.h"
#include "desktop/uri_helper.h"
#include "logging/app_logs.h"

#include <QUrl>

QString GoogleSignInDataProvider::oauthAuthorisationHost()
{
    // The sandbox serves the OAuth page itself, next to the API; a deployment uses the provider's.
    const AppStage &stage = appConfig->stage();
    if (stage.name() == u"SandboxStage")
        return QUrl(stage.apiBase).authority();
    return QStringLiteral("accounts.google.com");
}

QCoro::Task<bool> GoogleSignInDataProvider::requestToGoogleSignIn(GoogleSignInArgs args)
{
    appLogs->d(QStringLiteral("GoogleSignInDataProvider:requestToGoogleSignIn"));
    const QString url = args.urlToGoogleSingIn(oauthAuthorisationHost());
    if (!UriHelper::isAllowed(QUrl(url)))
        co_return false;
    co_return UriHelper::open(url);
}
