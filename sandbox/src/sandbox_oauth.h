#pragma once

#include "sandbox_http_message.h"

#include <QString>

class SandboxApi;

// The browser sign-in as the sandbox plays the OAuth provider and the service's side of it.
//
//   GET /o/oauth2/v2/auth?...&client_id&nonce&state   a page with one "Continue as <login>" link
//                                                     per seeded user; each link is the
//                                                     "calvora-oauth:?code=<code>" return link
//
// A code stands for the user it was offered for and the nonce of the page's request; it is good
// for ten minutes and for one sign-in. "tpxApplicationGetSips" with loginType "googleOauth" takes
// the code as "login" and the password-only digest of that nonce as "password", and answers the
// user's accounts, each with the user's "userSocialNetworkId". "tpxApplicationAuthSips" with
// loginType "googleOauth" takes the account's "userId" as "login" and the password-only digest of
// that id as "password". Requests of other login types go to the credentials sign-in as before.
namespace sandbox_oauth {

// The OAuth client the sandbox stage names.
inline constexpr const char *clientId = "sandbox-client";
// The page's path on the sandbox's HTTPS host.
inline constexpr const char *pagePath = "/o/oauth2/v2/auth";

// Serves the page on api and takes over the browser sign-in's requests.
void install(SandboxApi &api);

// The social-network id the sandbox gives a seeded login.
QString socialNetworkId(const QString &login);

} // namespace sandbox_oauth
