#pragma once

#include <QString>
#include <optional>

// HTTP digest authentication as SIP uses it (RFC 3261 section 22, RFC 2617): MD5, with qop=auth
// when the challenge offers it.
class SipDigest
{
public:
    struct Challenge
    {
        QString realm;
        QString nonce;
        QString opaque;
        QString algorithm;
        bool qopAuth = false; // the challenge offers qop "auth"
        bool stale = false;
    };

    // Parses a WWW-Authenticate or Proxy-Authenticate value. Nothing for a scheme other than
    // Digest, an algorithm other than MD5, or a qop list that offers neither nothing nor "auth".
    static std::optional<Challenge> parseChallenge(QStringView value);

    // The Authorization / Proxy-Authorization value answering challenge for one request.
    // nonceCount counts the requests sent with this nonce (1 for the first).
    static QString authorization(const Challenge &challenge, const QString &user,
                                 const QString &password, const QString &method, const QString &uri,
                                 int nonceCount, const QString &cnonce);

    // The bare response hash (exposed for tests against known vectors).
    static QString response(const Challenge &challenge, const QString &user,
                            const QString &password, const QString &method, const QString &uri,
                            const QString &nc, const QString &cnonce);
};
