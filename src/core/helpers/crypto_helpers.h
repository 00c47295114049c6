#pragma once

#include <QString>
#include <QtGlobal>

// The sign-in helpers. The digests are fixed by the service's protocol (MD5 inside SHA-256, with
// the timestamp as salt); the service recomputes them from the timestamp sent beside them.

// The current Unix time in seconds, rounded to the nearest second (half a second rounds up).
QString getTimestamp();
// The same for a clock reading in milliseconds since the epoch.
QString timestampFromMSecs(qint64 msecsSinceEpoch);

// 32 characters drawn with the system's secure random source from
// "0123456789ABCDEFGHIJKLMNOPQRSTUVXYZabcdefghijklmnopqrstuvwxyz-._" (no "W").
QString getNonce();

// hex(SHA-256(hex(MD5(login ":" realm ":" password)) + timestamp)), with the deployment's SIP
// digest realm.
QString getSIPEncodedPassword(const QString &login, const QString &password,
                              const QString &timestamp);
QString getSIPEncodedPassword(const QString &login, const QString &password,
                              const QString &timestamp, const QString &realm);
// hex(SHA-256(hex(MD5(password)) + timestamp)).
QString getPAEncodedPassword(const QString &password, const QString &timestamp);

// What a sign-in request carries in place of the password, and the timestamp beside it.
struct SignInDigest
{
    QString password;
    QString timestamp;
};

// One timestamp, and the SIP digest for a credentials sign-in with a login that is not an e-mail
// address; the PA digest otherwise (an e-mail login, or a browser sign-in where the code or the
// account's identifier stands for the password).
SignInDigest encodeSignInPassword(const QString &login, const QString &password,
                                  bool credentialsSignIn);
SignInDigest encodeSignInPassword(const QString &login, const QString &password,
                                  bool credentialsSignIn, const QString &timestamp,
                                  const QString &realm);
