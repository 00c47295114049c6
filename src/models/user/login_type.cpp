/*
 * Maps sign-in types to the names the user record stores and back; an unknown name falls back to
 * credentials instead of failing.
 */
#include "login_type.h"

QString LoginTypeExtension::name(LoginType type)
{
    switch (type) {
    case LoginType::credentials: return QStringLiteral("credentials");
    case LoginType::googleOauth: return QStringLiteral("googleOauth");
    case LoginType::appleOauth: return QStringLiteral("appleOauth");
    }
    return {};
}

LoginType LoginTypeExtension::fromStoredName(const QString &name)
{
    return name == u"googleOauth" ? LoginType::googleOauth : LoginType::credentials;
}
