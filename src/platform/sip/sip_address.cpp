/*
 * Splits header text into a display name, a URI and header parameters, and writes them back. parse
 * first looks for a '<' outside quotes, which settles where the URI ends; the parameters of both
 * forms are then read in one place. A part that cannot be read makes the whole parse return
 * nothing, so callers get no half-filled address.
 */
#include "sip_address.h"

SipAddress::SipAddress(SipUri uri, QString displayName)
    : m_displayName(std::move(displayName))
    , m_uri(std::move(uri))
{}

std::optional<SipAddress> SipAddress::parse(QStringView text)
{
    text = text.trimmed();
    SipAddress address;
    QStringView paramText;
    // Find '<' outside a quoted display name.
    qsizetype open = -1;
    bool inQuotes = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (inQuotes) {
            // An escaped character is skipped whole, so \" inside the name does not end the quoted
            // part.
            if (c == u'\\')
                ++i;
            else if (c == u'"')
                inQuotes = false;
        } else if (c == u'"') {
            inQuotes = true;
        } else if (c == u'<') {
            open = i;
            break;
        }
    }
    // With the quote still open, a '<' in the text cannot be told from a part of the name.
    if (inQuotes)
        return std::nullopt;
    if (open >= 0) {
        const qsizetype close = text.indexOf(u'>', open);
        if (close < 0)
            return std::nullopt;
        const auto uri = SipUri::parse(text.mid(open + 1, close - open - 1));
        if (!uri)
            return std::nullopt;
        address.m_uri = *uri;
        const QString name = SipGrammar::unquote(text.left(open));
        if (SipGrammar::hasControlChars(name))
            return std::nullopt;
        address.m_displayName = name;
        paramText = text.mid(close + 1).trimmed();
        if (!paramText.isEmpty() && !paramText.startsWith(u';'))
            return std::nullopt;
    } else {
        // addr-spec: the parameters after the URI belong to the header (RFC 3261 section 20.10).
        const qsizetype semi = text.indexOf(u';');
        // Without brackets, sip:user@host;tag=abc gives the URI sip:user@host and the header
        // parameter tag=abc. A URI with headers after '?' is accepted only inside brackets.
        const auto uri = SipUri::parse(semi < 0 ? text : text.left(semi));
        if (!uri || !uri->headers().isEmpty())
            return std::nullopt;
        address.m_uri = *uri;
        if (semi >= 0)
            paramText = text.mid(semi);
    }
    const auto params = SipGrammar::parseParams(paramText, false);
    if (!params)
        return std::nullopt;
    address.m_params = *params;
    return address;
}

std::optional<QString> SipAddress::param(QStringView name) const
{
    const auto value = SipGrammar::paramValue(m_params, name);
    if (!value)
        return std::nullopt;
    // The list keeps the value as it was stored, which is what toString writes; just the returned
    // copy is unquoted.
    return SipGrammar::unquote(*value);
}

void SipAddress::setParam(const QString &name, const QString &value)
{
    SipGrammar::setParam(m_params, name, value);
}

void SipAddress::removeParam(QStringView name)
{
    SipGrammar::removeParam(m_params, name);
}

QString SipAddress::toString() const
{
    QString out;
    if (!m_displayName.isEmpty())
        out += SipGrammar::quote(m_displayName) + u' ';
    out += u'<' + m_uri.toString() + u'>';
    for (const auto &p : m_params) {
        out += u';' + p.name;
        // A parameter without a value is written as its bare name, such as ;lr.
        if (!p.value.isEmpty())
            out += u'=' + p.value;
    }
    return out;
}
