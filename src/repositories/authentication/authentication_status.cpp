/*
 * Maps each status to the spelling of its enumerator, with no default branch, so every new
 * enumerator needs its own case here.
 */
#include "authentication/authentication_status.h"

QString authenticationStatusName(AuthenticationStatus status)
{
    switch (status) {
    case AuthenticationStatus::unknown:
        return QStringLiteral("unknown");
    case AuthenticationStatus::progress:
        return QStringLiteral("progress");
    case AuthenticationStatus::authenticated:
        return QStringLiteral("authenticated");
    case AuthenticationStatus::unauthenticated:
        return QStringLiteral("unauthenticated");
    case AuthenticationStatus::conflictUnauthenticated:
        return QStringLiteral("conflictUnauthenticated");
    case AuthenticationStatus::projectNoActive:
        return QStringLiteral("projectNoActive");
    }
    // Reached by a value outside the enumerators, such as one cast from an integer; the result is
    // a null QString.
    return {};
}
