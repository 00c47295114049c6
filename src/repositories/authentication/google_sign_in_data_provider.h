#pragma once

#include "authentication/google_sign_in_args.h"

#include <QCoro/QCoroTask>

// Opens the OAuth provider's page in the system browser.
class GoogleSignInDataProvider
{
public:
    virtual ~GoogleSignInDataProvider() = default;
    // False when the page cannot be opened.
    virtual QCoro::Task<bool> requestToGoogleSignIn(GoogleSignInArgs args);
    // Host (and port) of the OAuth provider's authorisation page for the running stage.
    static QString oauthAuthorisationHost();
};
