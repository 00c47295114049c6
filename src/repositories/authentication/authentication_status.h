#pragma once

#include <QString>

// Whether somebody is signed in, and if not, why not. The repository puts only the last four on
// its channel; unknown is the first state of the state holder; nothing produces progress.
enum class AuthenticationStatus {
    unknown,
    progress,
    authenticated,
    unauthenticated,
    conflictUnauthenticated,
    projectNoActive
};

QString authenticationStatusName(AuthenticationStatus status);
