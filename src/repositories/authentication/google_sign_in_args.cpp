/*
 * Builds the address of the browser sign-in page from the request data: parameters go out in the
 * fixed order of the array, with form-encoded values, while names and host are inserted as they
 * are.
 */
#include "authentication/google_sign_in_args.h"

#include <QUrl>
#include <utility>

namespace {
// Form encoding: a blank becomes "+", everything outside the unreserved set is escaped.
QString formEncode(const QString &text)
{
    // Blanks are first left unescaped, then swapped; a real plus is already "%2B" by then, so "a
    // b+c" becomes "a+b%2Bc".
    QByteArray encoded = QUrl::toPercentEncoding(text, QByteArrayLiteral(" "));
    encoded.replace(' ', '+');
    return QString::fromLatin1(encoded);
}
} // namespace

QString GoogleSignInArgs::urlToGoogleSingIn(const QString &authorisationHost) const
{
    const std::pair<const char16_t *, QString> params[] = {
        {u"scope", scope},         {u"response_type", responseType},
        {u"redirect_uri", redirectUri}, {u"client_id", clientId},
        {u"state", QStringLiteral("tpx-app")}, {u"nonce", nonce},
        {u"prompt", prompt},
    };
    QString query;
    for (const auto &[name, value] : params) {
        if (!query.isEmpty())
            query += u'&';
        query += QString::fromUtf16(name) + u'=' + formEncode(value);
    }
    return u"https://" + authorisationHost + u"/o/oauth2/v2/auth?" + query;
}
