#pragma once

#include <QString>

// How the person signed in; stored (and sent at sign-in) by name.
enum class LoginType { credentials, googleOauth, appleOauth };

struct LoginTypeExtension
{
    static QString name(LoginType type);
    // "googleOauth" gives googleOauth; any other text gives credentials.
    static LoginType fromStoredName(const QString &name);
};
