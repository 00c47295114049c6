/*
 * Splits the text of a sip: or sips: URI into its parts and puts such parts back together as text.
 * Parsing cuts at the raw delimiters first and unescapes each piece afterwards, so an escaped
 * delimiter stays data; writing escapes each piece with the set of characters its position allows.
 * Any malformed piece makes the whole parse fail, so a caller never gets a half-filled URI.
 */
#include "sip_uri.h"

namespace {
bool isHostName(QStringView host)
{
    if (host.isEmpty() || host.size() > 255)
        return false;
    for (QChar c : host) {
        const bool ok = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z')
                        || (c >= u'0' && c <= u'9') || c == u'-' || c == u'.' || c == u'_';
        if (!ok)
            return false;
    }
    return true;
}

// Checks the brackets and the characters between them, not the grouping of the address. The
// minimum of 3 means that "[]" is refused.
bool isIpv6Reference(QStringView host)
{
    if (host.size() < 3 || host.front() != u'[' || host.back() != u']')
        return false;
    for (QChar c : host.mid(1, host.size() - 2)) {
        const bool ok = (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f')
                        || (c >= u'A' && c <= u'F') || c == u':' || c == u'.';
        if (!ok)
            return false;
    }
    return true;
}

// Characters each position may carry unescaped. A position's own delimiters are missing from its
// set: '@' and ':' for the user, ';', '?' and '=' for a parameter value, '&' and '=' for a header
// value. Adding one would let a value split the URI when it is parsed again.
const QStringView kUserAllowed = u"&=+$,;?/";
const QStringView kPasswordAllowed = u"&=+$,";
const QStringView kParamAllowed = u"[]/:&+$";
const QStringView kHeaderAllowed = u"[]/?:+$";
} // namespace

SipUri::SipUri(QString user, QString host, int port)
    : m_user(std::move(user))
    , m_host(std::move(host))
    , m_port(port)
{}

std::optional<SipUri> SipUri::parse(QStringView text)
{
    text = text.trimmed();
    const qsizetype colon = text.indexOf(u':');
    if (colon <= 0)
        return std::nullopt;
    SipUri uri;
    // Lower-cased once here, so "SIP:" is accepted and sameAddress() can compare schemes directly.
    uri.m_scheme = text.left(colon).toString().toLower();
    if (uri.m_scheme != u"sip" && uri.m_scheme != u"sips")
        return std::nullopt;
    QStringView rest = text.mid(colon + 1);

    // The user part is cut off before parameters are looked for, because it may itself contain ';'
    // or '?'.
    const qsizetype at = rest.indexOf(u'@');
    if (at >= 0) {
        const QStringView userInfo = rest.left(at);
        const qsizetype pw = userInfo.indexOf(u':');
        const auto user = SipGrammar::unescape(pw < 0 ? userInfo : userInfo.left(pw));
        if (!user || user->isEmpty() || SipGrammar::hasControlChars(*user))
            return std::nullopt;
        uri.m_user = *user;
        if (pw >= 0) {
            const auto password = SipGrammar::unescape(userInfo.mid(pw + 1));
            if (!password)
                return std::nullopt;
            uri.m_password = *password;
        }
        rest = rest.mid(at + 1);
    }

    qsizetype end = 0;
    while (end < rest.size() && rest[end] != u';' && rest[end] != u'?')
        ++end;
    const QStringView hostPort = rest.left(end);
    QStringView host = hostPort;
    qsizetype portColon = -1;
    // An IPv6 host has colons of its own, so the port is looked for only behind the bracket. In
    // "[::1]:5071" the bracket closes at index 4, the host is "[::1]" and the port's colon is at
    // 5.
    if (hostPort.startsWith(u'[')) {
        const qsizetype close = hostPort.indexOf(u']');
        if (close < 0)
            return std::nullopt;
        host = hostPort.left(close + 1);
        if (close + 1 < hostPort.size()) {
            if (hostPort[close + 1] != u':')
                return std::nullopt;
            portColon = close + 1;
        }
        if (!isIpv6Reference(host))
            return std::nullopt;
    } else {
        portColon = hostPort.indexOf(u':');
        if (portColon >= 0)
            host = hostPort.left(portColon);
        if (!isHostName(host))
            return std::nullopt;
    }
    uri.m_host = host.toString();
    if (portColon >= 0) {
        const QStringView portText = hostPort.mid(portColon + 1);
        bool ok = false;
        const int port = portText.toInt(&ok);
        // A colon without digits fails the conversion, so "host:" is refused; the length limit
        // also refuses a zero-padded "005060".
        if (!ok || port <= 0 || port > 65535 || portText.size() > 5)
            return std::nullopt;
        uri.m_port = port;
    }

    rest = rest.mid(end);
    const qsizetype question = rest.indexOf(u'?');
    const QStringView paramText = question < 0 ? rest : rest.left(question);
    for (QStringView part : paramText.split(u';', Qt::SkipEmptyParts)) {
        // A parameter without '=' is kept with an empty value, and toString() writes it back
        // without '='. A header, below, must have the '=' and a name.
        const qsizetype eq = part.indexOf(u'=');
        const auto name = SipGrammar::unescape(eq < 0 ? part : part.left(eq));
        const auto value = SipGrammar::unescape(eq < 0 ? QStringView() : part.mid(eq + 1));
        if (!name || !value || !SipGrammar::isToken(*name) || SipGrammar::hasControlChars(*value))
            return std::nullopt;
        uri.m_params.append({*name, *value});
    }
    if (question >= 0) {
        for (QStringView part : rest.mid(question + 1).split(u'&', Qt::SkipEmptyParts)) {
            const qsizetype eq = part.indexOf(u'=');
            if (eq <= 0)
                return std::nullopt;
            const auto name = SipGrammar::unescape(part.left(eq));
            const auto value = SipGrammar::unescape(part.mid(eq + 1));
            if (!name || !value || !SipGrammar::isToken(*name))
                return std::nullopt;
            uri.m_headers.append({*name, *value});
        }
    }
    return uri;
}

std::optional<QString> SipUri::param(QStringView name) const
{
    return SipGrammar::paramValue(m_params, name);
}

void SipUri::setParam(const QString &name, const QString &value)
{
    SipGrammar::setParam(m_params, name, value);
}

void SipUri::removeParam(QStringView name)
{
    SipGrammar::removeParam(m_params, name);
}

void SipUri::addHeader(const QString &name, const QString &value)
{
    m_headers.append({name, value});
}

QString SipUri::hostPort() const
{
    return m_port > 0 ? m_host + u':' + QString::number(m_port) : m_host;
}

QString SipUri::toString() const
{
    QString out = m_scheme + u':';
    if (!m_user.isEmpty()) {
        out += SipGrammar::escape(m_user, kUserAllowed);
        if (!m_password.isEmpty())
            out += u':' + SipGrammar::escape(m_password, kPasswordAllowed);
        out += u'@';
    }
    out += hostPort();
    for (const auto &p : m_params) {
        out += u';' + SipGrammar::escape(p.name, {});
        if (!p.value.isEmpty())
            out += u'=' + SipGrammar::escape(p.value, kParamAllowed);
    }
    for (qsizetype i = 0; i < m_headers.size(); ++i) {
        out += (i == 0 ? u'?' : u'&') + SipGrammar::escape(m_headers[i].name, {}) + u'='
               + SipGrammar::escape(m_headers[i].value, kHeaderAllowed);
    }
    return out;
}

// The user is compared case-sensitively and the host is not. Ports are compared as stored, so a
// URI that names no port (0) differs from one that spells out the default port.
bool SipUri::sameAddress(const SipUri &other) const
{
    return m_scheme == other.m_scheme && m_user == other.m_user
           && m_host.compare(other.m_host, Qt::CaseInsensitive) == 0 && m_port == other.m_port;
}
