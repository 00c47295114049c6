/*
 * Parses a Digest challenge and builds the matching credentials with MD5. A challenge that
 * parseChallenge() accepts is the input to authorization(), which formats the header value and
 * calls response() for the hash. The qopAuth flag set while parsing decides in both whether nc and
 * cnonce take part.
 */
#include "sip_digest.h"

#include "sip_grammar.h"

#include <QCryptographicHash>

namespace {
QString md5Hex(const QString &text)
{
    return QString::fromLatin1(
        QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Md5).toHex());
}
} // namespace

std::optional<SipDigest::Challenge> SipDigest::parseChallenge(QStringView value)
{
    value = value.trimmed();
    const qsizetype space = value.indexOf(u' ');
    // The scheme name must be followed by a space, so a bare "Digest" is refused too.
    if (space < 0 || value.left(space).compare(u"Digest", Qt::CaseInsensitive) != 0)
        return std::nullopt;
    Challenge c;
    bool qopOffered = false;
    for (const QString &part : SipGrammar::splitOutside(value.mid(space + 1), u',')) {
        const qsizetype eq = part.indexOf(u'=');
        // One parameter without a name or "=" rejects the whole challenge.
        if (eq <= 0)
            return std::nullopt;
        const QString name = part.left(eq).trimmed().toLower();
        const QString v = SipGrammar::unquote(QStringView(part).mid(eq + 1));
        if (name == u"realm") {
            c.realm = v;
        } else if (name == u"nonce") {
            c.nonce = v;
        } else if (name == u"opaque") {
            c.opaque = v;
        } else if (name == u"algorithm") {
            c.algorithm = v;
        } else if (name == u"stale") {
            c.stale = v.compare(u"true", Qt::CaseInsensitive) == 0;
        } else if (name == u"qop") {
            qopOffered = true;
            // The quoted value may be a list: "auth-int,auth" still sets qopAuth.
            for (const QString &q : v.split(u',', Qt::SkipEmptyParts)) {
                if (q.trimmed().compare(u"auth", Qt::CaseInsensitive) == 0)
                    c.qopAuth = true;
            }
        }
    }
    // A challenge is small; an outsized one (a 100 KB nonce) is not answered.
    constexpr qsizetype kMaxValue = 1024;
    if (value.size() > 4 * kMaxValue || c.nonce.size() > kMaxValue || c.realm.size() > kMaxValue
        || c.opaque.size() > kMaxValue)
        return std::nullopt;
    // These three values are echoed in the authorization value, so control characters must not get
    // through.
    if (c.nonce.isEmpty() || SipGrammar::hasControlChars(c.nonce)
        || SipGrammar::hasControlChars(c.realm) || SipGrammar::hasControlChars(c.opaque))
        return std::nullopt;
    // A missing algorithm counts as MD5.
    if (!c.algorithm.isEmpty() && c.algorithm.compare(u"MD5", Qt::CaseInsensitive) != 0)
        return std::nullopt;
    // No qop at all is accepted and selects the shorter hash; a qop list without "auth" is
    // refused.
    if (qopOffered && !c.qopAuth)
        return std::nullopt;
    return c;
}

QString SipDigest::response(const Challenge &challenge, const QString &user,
                            const QString &password, const QString &method, const QString &uri,
                            const QString &nc, const QString &cnonce)
{
    const QString ha1 = md5Hex(user + u':' + challenge.realm + u':' + password);
    const QString ha2 = md5Hex(method + u':' + uri);
    // With qop, the nonce count and cnonce are hashed in, so they must be the very strings sent in
    // the header.
    if (challenge.qopAuth)
        return md5Hex(ha1 + u':' + challenge.nonce + u':' + nc + u':' + cnonce + u":auth:" + ha2);
    return md5Hex(ha1 + u':' + challenge.nonce + u':' + ha2);
}

QString SipDigest::authorization(const Challenge &challenge, const QString &user,
                                 const QString &password, const QString &method, const QString &uri,
                                 int nonceCount, const QString &cnonce)
{
    // Eight hex digits, zero-padded: a count of 10 gives "0000000a".
    const QString nc = QStringLiteral("%1").arg(nonceCount, 8, 16, QLatin1Char('0'));
    QString value
        = u"Digest username=" + SipGrammar::quote(user) + u", realm="
          + SipGrammar::quote(challenge.realm) + u", nonce=" + SipGrammar::quote(challenge.nonce)
          + u", uri=" + SipGrammar::quote(uri) + u", response="
          + SipGrammar::quote(response(challenge, user, password, method, uri, nc, cnonce))
          + u", algorithm=MD5";
    // Sent only when they were hashed; nc and the qop value go unquoted, cnonce quoted.
    if (challenge.qopAuth)
        value += u", qop=auth, nc=" + nc + u", cnonce=" + SipGrammar::quote(cnonce);
    if (!challenge.opaque.isEmpty())
        value += u", opaque=" + SipGrammar::quote(challenge.opaque);
    return value;
}
