/*
 * Turns received bytes into a message and a message back into bytes, with header access in
 * between. Both public parse functions end in the private parse(), whose forReply flag loosens the
 * limits so that a refused message can still be answered. Parsing goes from the start line to the
 * header lines, then to the body, which Content-Length cuts to size. Lookups scan m_headers in
 * order, so the position of a header matters. toBytes() works out Content-Length itself and skips
 * a stored one.
 */
#include "sip_message.h"

#include "sip_address.h"
#include "sip_grammar.h"

namespace {
// Returns false so that bool functions can end with it; parse() ignores the result and returns
// nothing itself. error may be null.
bool fail(QString *error, const QString &why)
{
    if (error)
        *error = why;
    return false;
}

bool isVersion(QStringView text)
{
    return text.compare(u"SIP/2.0", Qt::CaseInsensitive) == 0;
}
} // namespace

SipMessage SipMessage::request(const QString &method, const QString &requestUri)
{
    SipMessage m;
    m.m_isRequest = true;
    m.m_method = method;
    m.m_requestUri = requestUri;
    return m;
}

SipMessage SipMessage::response(int statusCode, const QString &reasonPhrase)
{
    SipMessage m;
    m.m_isRequest = false;
    m.m_statusCode = statusCode;
    m.m_reasonPhrase = reasonPhrase;
    return m;
}

// Only names of one character are compact forms. Without this step a lookup for Call-ID would miss
// a header sent as i, since lookups compare full names.
QString SipMessage::expandName(const QString &name)
{
    if (name.size() != 1)
        return name;
    switch (name[0].toLower().unicode()) {
    case 'i': return QStringLiteral("Call-ID");
    case 'm': return QStringLiteral("Contact");
    case 'e': return QStringLiteral("Content-Encoding");
    case 'l': return QStringLiteral("Content-Length");
    case 'c': return QStringLiteral("Content-Type");
    case 'f': return QStringLiteral("From");
    case 's': return QStringLiteral("Subject");
    case 'k': return QStringLiteral("Supported");
    case 't': return QStringLiteral("To");
    case 'v': return QStringLiteral("Via");
    case 'r': return QStringLiteral("Refer-To");
    case 'b': return QStringLiteral("Referred-By");
    case 'x': return QStringLiteral("Session-Expires");
    case 'o': return QStringLiteral("Event");
    case 'u': return QStringLiteral("Allow-Events");
    case 'a': return QStringLiteral("Accept-Contact");
    case 'j': return QStringLiteral("Reject-Contact");
    case 'd': return QStringLiteral("Request-Disposition");
    case 'y': return QStringLiteral("Identity");
    case 'n': return QStringLiteral("Identity-Info");
    default: return name;
    }
}

bool SipMessage::isListHeader(QStringView name)
{
    static const QStringList lists = {QStringLiteral("Via"),
                                      QStringLiteral("Route"),
                                      QStringLiteral("Record-Route"),
                                      QStringLiteral("Contact"),
                                      QStringLiteral("Allow"),
                                      QStringLiteral("Supported"),
                                      QStringLiteral("Require"),
                                      QStringLiteral("Proxy-Require"),
                                      QStringLiteral("Unsupported"),
                                      QStringLiteral("Accept"),
                                      QStringLiteral("Accept-Encoding"),
                                      QStringLiteral("Accept-Language"),
                                      QStringLiteral("Allow-Events"),
                                      QStringLiteral("Content-Encoding"),
                                      QStringLiteral("Path"),
                                      QStringLiteral("Service-Route"),
                                      QStringLiteral("Reason")};
    for (const QString &l : lists) {
        if (l.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

bool SipMessage::isSafeHeaderValue(QStringView value)
{
    return !SipGrammar::hasLineBreakOrNul(value);
}

std::optional<SipMessage> SipMessage::parse(const QByteArray &data, QString *error)
{
    return parse(data, error, false);
}

std::optional<SipMessage> SipMessage::parseForReply(const QByteArray &data)
{
    return parse(data.left(kMaxHeadForReply), nullptr, true);
}

std::optional<SipMessage> SipMessage::parse(const QByteArray &data, QString *error, bool forReply)
{
    // A reply head has already been cut to kMaxHeadForReply, so only the full parse needs the size
    // check.
    if (data.size() > kMaxMessageSize && !forReply) {
        fail(error, QStringLiteral("message too large"));
        return std::nullopt;
    }
    // Keep-alive line breaks may precede a message.
    qsizetype start = 0;
    while (start < data.size() && (data[start] == '\r' || data[start] == '\n'))
        ++start;
    // The earlier of the two blank-line forms ends the head: with CRLF CRLF at 100 and LF LF at
    // 60, the head stops at 60 and the body starts at 62. Taking the later one would read body
    // text as headers.
    qsizetype headEnd = data.indexOf("\r\n\r\n", start);
    qsizetype bodyStart = headEnd + 4;
    const qsizetype lfEnd = data.indexOf("\n\n", start);
    if (lfEnd >= 0 && (headEnd < 0 || lfEnd < headEnd)) {
        headEnd = lfEnd;
        bodyStart = lfEnd + 2;
    }
    if (headEnd < 0) {
        // A message without a body may end right after its last header line.
        headEnd = data.size();
        bodyStart = data.size();
    }
    const QString head = QString::fromUtf8(data.constData() + start, headEnd - start);
    if (head.contains(QChar(0))) {
        fail(error, QStringLiteral("NUL in header"));
        return std::nullopt;
    }
    // Splitting at LF and dropping one trailing CR accepts both line endings. A CR in the middle
    // of a value stays and is caught by the control character checks.
    QStringList lines = head.split(u'\n');
    for (QString &line : lines) {
        if (line.endsWith(u'\r'))
            line.chop(1);
    }
    if (lines.isEmpty() || lines.first().isEmpty()) {
        fail(error, QStringLiteral("empty message"));
        return std::nullopt;
    }

    SipMessage m;
    const QString &first = lines.first();
    const QStringList parts = first.split(u' ');
    if (parts.size() >= 2 && isVersion(parts[0])) {
        m.m_isRequest = false;
        bool ok = false;
        m.m_statusCode = parts[1].toInt(&ok);
        // The length test refuses forms such as 0200, which toInt() reads as 200.
        if (!ok || parts[1].size() != 3 || m.m_statusCode < 100 || m.m_statusCode > 699) {
            fail(error, QStringLiteral("bad status code"));
            return std::nullopt;
        }
        // Takes all text after the second space, so Not Found stays whole; with no reason phrase
        // it is empty.
        m.m_reasonPhrase = first.section(u' ', 2);
    } else if (parts.size() == 3 && isVersion(parts[2])) {
        m.m_isRequest = true;
        m.m_method = parts[0];
        m.m_requestUri = parts[1];
        // Getting here takes exactly three parts, so a doubled space in a request line fails as a
        // bad start line.
        if (!SipGrammar::isToken(m.m_method) || m.m_requestUri.isEmpty()
            || SipGrammar::hasControlChars(m.m_requestUri)) {
            fail(error, QStringLiteral("bad request line"));
            return std::nullopt;
        }
    } else {
        fail(error, QStringLiteral("bad start line"));
        return std::nullopt;
    }
    if (SipGrammar::hasControlChars(m.m_reasonPhrase)) {
        fail(error, QStringLiteral("bad reason phrase"));
        return std::nullopt;
    }

    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QString &line = lines[i];
        if (line.isEmpty())
            continue;
        if (line[0] == u' ' || line[0] == u'\t') {
            // A folded line continues the previous header's value.
            if (m.m_headers.isEmpty()) {
                fail(error, QStringLiteral("continuation without header"));
                return std::nullopt;
            }
            QString joined = m.m_headers.last().value + u' ' + line.trimmed();
            // When the header line itself held no value, the join starts with a space, which this
            // trim removes.
            m.m_headers.last().value = joined.trimmed();
            continue;
        }
        const qsizetype colon = line.indexOf(u':');
        const QString name = colon > 0 ? line.left(colon).trimmed() : QString();
        if (!SipGrammar::isToken(name)) {
            fail(error, QStringLiteral("bad header line"));
            return std::nullopt;
        }
        // With 256 headers stored, the next one ends the parse: normally with an error, but for a
        // reply the headers read so far are kept.
        if (m.m_headers.size() >= kMaxHeaders) {
            if (forReply)
                break;
            fail(error, QStringLiteral("too many headers"));
            return std::nullopt;
        }
        if (line.size() - colon - 1 > kMaxHeaderValue) {
            if (forReply)
                continue;
            fail(error, QStringLiteral("header too long: ") + name);
            return std::nullopt;
        }
        m.m_headers.append({expandName(name), line.mid(colon + 1).trimmed()});
    }
    if (forReply) {
        // The answer may draw on these headers, so one with a control character is dropped instead
        // of failing the whole parse. Content-Length goes as well, because the body it measured is
        // not kept.
        m.m_headers.removeIf([](const Header &h) { return SipGrammar::hasControlChars(h.value); });
        m.m_headers.removeIf([](const Header &h) {
            return h.name.compare(u"Content-Length", Qt::CaseInsensitive) == 0;
        });
        return m;
    }
    // Runs after unfolding, so it sees each value in full, continuation lines included.
    for (const Header &h : std::as_const(m.m_headers)) {
        if (SipGrammar::hasControlChars(h.value)) {
            fail(error, QStringLiteral("control character in ") + h.name);
            return std::nullopt;
        }
    }

    QByteArray body = data.mid(bodyStart);
    const QStringList lengths = m.headerValues(u"Content-Length");
    if (!lengths.isEmpty()) {
        bool ok = false;
        const qint64 length = lengths.first().toLongLong(&ok);
        // Repeated lengths must agree as text: 5 and 5 pass, 5 and 05 do not. Accepting a mismatch
        // would leave the end of the body open to two readings.
        for (const QString &other : lengths) {
            if (other != lengths.first())
                ok = false;
        }
        if (!ok || length < 0) {
            fail(error, QStringLiteral("bad Content-Length"));
            return std::nullopt;
        }
        // A length above the bytes at hand means a cut-off message; a smaller one drops the
        // surplus, so 3 with 5 bytes keeps the first 3. Without the header the body is everything
        // after the head.
        if (length > body.size()) {
            fail(error, QStringLiteral("body shorter than Content-Length"));
            return std::nullopt;
        }
        body.truncate(length);
    }
    m.m_body = body;
    return m;
}

QByteArray SipMessage::toBytes() const
{
    QString head;
    if (m_isRequest)
        head = m_method + u' ' + m_requestUri + u" SIP/2.0\r\n";
    else
        head = u"SIP/2.0 " + QString::number(m_statusCode) + u' ' + m_reasonPhrase + u"\r\n";
    for (const Header &h : m_headers) {
        if (h.name.compare(u"Content-Length", Qt::CaseInsensitive) == 0)
            continue;
        head += h.name + u": " + h.value + u"\r\n";
    }
    // Counted on the body's bytes and written even when it is 0; a stored Content-Length was
    // skipped above, so the two cannot disagree.
    head += u"Content-Length: " + QString::number(m_body.size()) + u"\r\n\r\n";
    return head.toUtf8() + m_body;
}

bool SipMessage::hasHeader(QStringView name) const
{
    for (const Header &h : m_headers) {
        if (h.name.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

QString SipMessage::header(QStringView name) const
{
    for (const Header &h : m_headers) {
        if (h.name.compare(name, Qt::CaseInsensitive) == 0)
            return h.value;
    }
    return {};
}

// One Via line with "a, b" and a second with "c" give the three values a, b and c. Empty list
// items vanish in splitOutside(), while an empty value of a header that is not a list is kept.
QStringList SipMessage::headerValues(QStringView name) const
{
    QStringList values;
    const bool list = isListHeader(name);
    for (const Header &h : m_headers) {
        if (h.name.compare(name, Qt::CaseInsensitive) != 0)
            continue;
        if (list)
            values += SipGrammar::splitOutside(h.value, u',');
        else
            values += h.value;
    }
    return values;
}

// Names are expanded on parsing, not here, so pass the full name. The value must already satisfy
// isSafeHeaderValue().
void SipMessage::addHeader(const QString &name, const QString &value)
{
    Q_ASSERT(isSafeHeaderValue(value));
    m_headers.append({name, value});
}

// Puts the header before all others, which makes its value the first that header() and
// headerValues() find, as a new top Via needs.
void SipMessage::prependHeader(const QString &name, const QString &value)
{
    Q_ASSERT(isSafeHeaderValue(value));
    m_headers.prepend({name, value});
}

// The first match keeps its place in the order and takes the new value; with no match the header
// goes to the end.
void SipMessage::setHeader(const QString &name, const QString &value)
{
    for (qsizetype i = 0; i < m_headers.size(); ++i) {
        if (m_headers[i].name.compare(name, Qt::CaseInsensitive) == 0) {
            m_headers[i].value = value;
            // Going backwards keeps the indexes still to be visited valid when an entry is
            // removed.
            for (qsizetype j = m_headers.size() - 1; j > i; --j) {
                if (m_headers[j].name.compare(name, Qt::CaseInsensitive) == 0)
                    m_headers.removeAt(j);
            }
            return;
        }
    }
    addHeader(name, value);
}

void SipMessage::removeHeader(QStringView name)
{
    m_headers.removeIf(
        [name](const Header &h) { return h.name.compare(name, Qt::CaseInsensitive) == 0; });
}

// The old Content-Type is removed in every case, so a replaced or emptied body cannot keep the
// type of the earlier one.
void SipMessage::setBody(const QByteArray &body, const QString &contentType)
{
    m_body = body;
    removeHeader(u"Content-Type");
    if (!body.isEmpty() && !contentType.isEmpty())
        addHeader(QStringLiteral("Content-Type"), contentType);
}

// simplified() reduces runs of spaces and tabs to one space, so the number is the first field. A
// missing or unreadable number gives 0; hasMandatoryHeaders() is the check that tells this from a
// real 0.
quint32 SipMessage::cseq() const
{
    const QString value = header(u"CSeq").simplified();
    return value.section(u' ', 0, 0).toUInt();
}

QString SipMessage::cseqMethod() const
{
    return header(u"CSeq").simplified().section(u' ', 1, 1);
}

QString SipMessage::fromTag() const
{
    const auto from = SipAddress::parse(header(u"From"));
    return from ? from->tag() : QString();
}

QString SipMessage::toTag() const
{
    const auto to = SipAddress::parse(header(u"To"));
    return to ? to->tag() : QString();
}

QString SipMessage::topViaBranch() const
{
    const QStringList vias = headerValues(u"Via");
    if (vias.isEmpty())
        return {};
    const QString &via = vias.first();
    // Parameters are parsed from the first semicolon on, because the part before it, such as
    // SIP/2.0/WS host, is not a token and would make parseParams() fail.
    const qsizetype semi = via.indexOf(u';');
    if (semi < 0)
        return {};
    const auto params = SipGrammar::parseParams(QStringView(via).mid(semi), true);
    return params ? SipGrammar::paramValue(*params, u"branch").value_or(QString()) : QString();
}

QString SipMessage::startLine() const
{
    if (m_isRequest)
        return m_method + u' ' + m_requestUri;
    return QString::number(m_statusCode) + u' ' + m_reasonPhrase;
}

// parse() does not call this, so a parsed message may still lack these headers. The checks stop at
// the first failure, and error describes that one.
bool SipMessage::hasMandatoryHeaders(QString *error) const
{
    if (callId().isEmpty() || SipGrammar::hasControlChars(callId()))
        return fail(error, QStringLiteral("no Call-ID"));
    const QStringList cseqParts = header(u"CSeq").simplified().split(u' ');
    bool ok = false;
    // Splitting an empty CSeq still gives one empty part, so first() is valid and toUInt() fails.
    // 2147483647 is the highest number accepted.
    const quint32 number = cseqParts.first().toUInt(&ok);
    if (cseqParts.size() != 2 || !ok || number > kMaxCseq || !SipGrammar::isToken(cseqParts[1]))
        return fail(error, QStringLiteral("bad CSeq"));
    if (m_isRequest && cseqParts[1] != m_method)
        return fail(error, QStringLiteral("CSeq method differs from the request's"));
    if (!SipAddress::parse(header(u"From")))
        return fail(error, QStringLiteral("bad From"));
    if (!SipAddress::parse(header(u"To")))
        return fail(error, QStringLiteral("bad To"));
    if (headerValues(u"Via").isEmpty())
        return fail(error, QStringLiteral("no Via"));
    return true;
}
