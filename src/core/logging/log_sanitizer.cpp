/*
 * Replaces secret values by "***" while the name in front of them stays readable, so
 * "auth-key=abc&x=1" becomes "auth-key=***&x=1".
 */
#include "log_sanitizer.h"

#include <QRegularExpression>

QString sanitizeForLog(const QString &text)
{
    // Ordinary lines skip the regular expressions; a new pattern needs its keyword here too.
    if (!text.contains(u"auth-key", Qt::CaseInsensitive)
        && !text.contains(u"authorization", Qt::CaseInsensitive))
        return text;
    static const QRegularExpression authKey(QStringLiteral(R"((auth-key=)[^&\s"'#]*)"),
                                            QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression jsonAuthKey(QStringLiteral(R"(("auth-key"\s*:\s*")[^"]*)"),
                                                QRegularExpression::CaseInsensitiveOption);
    // Masks to the end of the line, since header values contain blanks and commas.
    static const QRegularExpression authorization(
        QStringLiteral(R"(((?:proxy-)?authorization\s*:\s*)[^\r\n]*)"),
        QRegularExpression::CaseInsensitiveOption);
    QString out = text;
    out.replace(authKey, QStringLiteral("\\1***"));
    out.replace(jsonAuthKey, QStringLiteral("\\1***"));
    out.replace(authorization, QStringLiteral("\\1***"));
    return out;
}
