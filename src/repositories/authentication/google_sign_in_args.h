#pragma once

#include <QString>

// The request data of the browser sign-in.
struct GoogleSignInArgs
{
    QString clientId;
    QString scope;
    QString responseType;
    QString prompt;
    QString nonce;
    QString redirectUri;

    // The OAuth provider's page (the name keeps the service's historic spelling).
    [[nodiscard]] QString urlToGoogleSingIn(const QString &authorisationHost) const;
    bool operator==(const GoogleSignInArgs &) const = default;
};
