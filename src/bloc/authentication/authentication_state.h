/*
 * Pairs the sign-in status, unknown until a first report arrives, with the events that report a
 * new status, ask for a logout or refresh the user.
 */
#pragma once

#include "authentication/authentication_status.h"

#include <variant>

struct AuthenticationState
{
    AuthenticationStatus status = AuthenticationStatus::unknown;
    bool operator==(const AuthenticationState &) const = default;
};

struct AuthenticationStatusChanged
{
    AuthenticationStatus status;
};
struct AuthenticationLogoutRequested
{};
struct AuthenticationRefreshUser
{};
using AuthenticationEvent =
    std::variant<AuthenticationStatusChanged, AuthenticationLogoutRequested, AuthenticationRefreshUser>;
