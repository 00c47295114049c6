/*
 * Holds the sign-in form as one value, together with the events that ask for a change to it. A new
 * state is built by copying the old one through copyWith, which takes a set of optional changes
 * and leaves the old value untouched. Equality is written by hand and covers all fields but one.
 * The events are plain structs gathered in the LoginEvent variant, which a new event has to join
 * as well.
 */
#pragma once

#include "account/account.h"
#include "login/form_inputs/password.h"
#include "login/form_inputs/username.h"
#include "user/login_type.h"

#include <QList>
#include <QString>
#include <optional>
#include <variant>

enum class LoginStatus { form, accounts };
enum class FormSubmissionStatus { initial, inProgress, success, failure, canceled };

// The chosen SIP login of one account.
struct LoginAccountOption
{
    qint64 accountId = 0;
    QString sipName;
    bool operator==(const LoginAccountOption &) const = default;
};

struct LoginState
{
    LoginStatus status = LoginStatus::form;
    FormSubmissionStatus formStatus = FormSubmissionStatus::initial;
    Username username;
    Password password;
    LoginType loginType = LoginType::credentials;
    std::optional<QString> error;
    std::optional<QList<Account>> accounts;
    std::optional<LoginAccountOption> loginAccountOption;

    // Fields not given keep their value; error, accounts and the option are never emptied here.
    struct Changes
    {
        std::optional<LoginStatus> status = std::nullopt;
        std::optional<FormSubmissionStatus> formStatus = std::nullopt;
        std::optional<Username> username = std::nullopt;
        std::optional<Password> password = std::nullopt;
        std::optional<LoginType> loginType = std::nullopt;
        std::optional<QString> error = std::nullopt;
        std::optional<QList<Account>> accounts = std::nullopt;
        std::optional<LoginAccountOption> loginAccountOption = std::nullopt;
    };
    // Works on a copy: from a state with error "x", a change of formStatus alone gives a state
    // that still has error "x". Going back to no error, no accounts or no option takes a fresh
    // LoginState.
    [[nodiscard]] LoginState copyWith(Changes changes) const
    {
        LoginState s = *this;
        if (changes.status)
            s.status = *changes.status;
        if (changes.formStatus)
            s.formStatus = *changes.formStatus;
        if (changes.username)
            s.username = *changes.username;
        if (changes.password)
            s.password = *changes.password;
        if (changes.loginType)
            s.loginType = *changes.loginType;
        // Given means engaged: an empty string also replaces the old error and leaves the field
        // holding a value.
        if (changes.error)
            s.error = changes.error;
        // An empty list counts as given, so accounts then holds 0 entries, which differs from
        // std::nullopt.
        if (changes.accounts)
            s.accounts = changes.accounts;
        if (changes.loginAccountOption)
            s.loginAccountOption = changes.loginAccountOption;
        return s;
    }

    // The login type takes no part in equality.
    friend bool operator==(const LoginState &a, const LoginState &b)
    {
        // A field added to the state must be added here by hand, or two states that differ in it
        // compare equal.
        return a.status == b.status && a.formStatus == b.formStatus && a.username == b.username
            && a.password == b.password && a.error == b.error && a.accounts == b.accounts
            && a.loginAccountOption == b.loginAccountOption;
    }
};

struct LoginUsernameChanged
{
    QString username;
};
struct LoginPasswordChanged
{
    QString password;
};
struct LoginSubmitted
{};
struct LoginAccountSelectChanged
{
    LoginAccountOption loginAccountOption;
};
struct LoginAccountSelectSubmit
{};
struct LoginReset
{};
struct RequestToGoogleSignIn
{};
struct GoogleSignInLogin
{};
struct SocialNetworkLoginAccountSelectSubmit
{
    LoginType loginType = LoginType::googleOauth;
};
using LoginEvent = std::variant<LoginUsernameChanged, LoginPasswordChanged, LoginSubmitted,
                                LoginAccountSelectChanged, LoginAccountSelectSubmit, LoginReset,
                                RequestToGoogleSignIn, GoogleSignInLogin,
                                SocialNetworkLoginAccountSelectSubmit>;
