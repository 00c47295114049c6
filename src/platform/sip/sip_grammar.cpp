/*
 * Checks, quotes, escapes and splits the pieces of text that SIP lines are built from. The
 * functions share no state: they read a view and return a new value, apart from setParam() and
 * removeParam(), which edit the caller's list. Parameter parsing is layered: parseParams() cuts
 * the text with splitOutside(), checks names with isToken() and may pass values through unquote().
 * Duplicate parameters stay in the list in their order.
 */
#include "sip_grammar.h"

namespace SipGrammar {

namespace {
// Only ASCII counts here; QChar::isLetterOrNumber() would also let through letters such as 'é',
// which the grammar does not allow.
bool isAlnum(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9');
}

// unreserved = alphanum / mark
bool isUnreserved(QChar c)
{
    return isAlnum(c) || QStringView(u"-_.!~*'()").contains(c);
}

int hexValue(QChar c)
{
    if (c >= u'0' && c <= u'9')
        return c.unicode() - u'0';
    if (c >= u'a' && c <= u'f')
        return c.unicode() - u'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c.unicode() - u'A' + 10;
    return -1;
}
} // namespace

bool isToken(QStringView text)
{
    if (text.isEmpty())
        return false;
    for (QChar c : text) {
        if (!isAlnum(c) && !QStringView(u"-.!%*_+`'~").contains(c))
            return false;
    }
    return true;
}

bool hasLineBreakOrNul(QStringView text)
{
    for (QChar c : text) {
        if (c == u'\r' || c == u'\n' || c == QChar(0))
            return true;
    }
    return false;
}

bool hasControlChars(QStringView text)
{
    for (QChar c : text) {
        if ((c.unicode() < 0x20 && c != u'\t') || c.unicode() == 0x7f)
            return true;
    }
    return false;
}

QString quote(QStringView text)
{
    QString out;
    out.reserve(text.size() + 2);
    out += u'"';
    for (QChar c : text) {
        if ((c.unicode() < 0x20 && c != u'\t') || c.unicode() == 0x7f)
            continue;
        if (c == u'"' || c == u'\\')
            out += u'\\';
        out += c;
    }
    out += u'"';
    return out;
}

QString unquote(QStringView text)
{
    const QStringView t = text.trimmed();
    if (t.size() < 2 || t.front() != u'"' || t.back() != u'"')
        return t.toString();
    QString out;
    out.reserve(t.size());
    for (qsizetype i = 1; i < t.size() - 1; ++i) {
        // A backslash right before the closing quote has nothing left to escape and is kept as a
        // plain character.
        if (t[i] == u'\\' && i + 1 < t.size() - 1)
            ++i;
        out += t[i];
    }
    return out;
}

QString escape(QStringView text, QStringView extraAllowed)
{
    QString out;
    out.reserve(text.size());
    const QByteArray utf8 = text.toUtf8();
    for (char byte : utf8) {
        const auto c = static_cast<unsigned char>(byte);
        const QChar ch{char16_t(c)};
        // Works on UTF-8 bytes, so 'é' becomes %C3%A9. Without the range check, byte 0xC3 could
        // match a Latin-1 'Ã' in extraAllowed.
        if (c < 0x80 && (isUnreserved(ch) || extraAllowed.contains(ch))) {
            out += ch;
        } else {
            static const char digits[] = "0123456789ABCDEF";
            out += u'%';
            out += QLatin1Char(digits[c >> 4]);
            out += QLatin1Char(digits[c & 0xf]);
        }
    }
    return out;
}

std::optional<QString> unescape(QStringView text)
{
    if (!text.contains(u'%'))
        return text.toString();
    // Bytes are collected first and decoded together, because one character may span several
    // escapes: %C3%A9 is a single 'é'.
    QByteArray bytes;
    bytes.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u'%') {
            if (i + 2 >= text.size())
                return std::nullopt;
            const int hi = hexValue(text[i + 1]);
            const int lo = hexValue(text[i + 2]);
            if (hi < 0 || lo < 0)
                return std::nullopt;
            bytes += char(hi * 16 + lo);
            i += 2;
        } else {
            bytes += text.mid(i, 1).toUtf8();
        }
    }
    return QString::fromUtf8(bytes);
}

// One pass tracks whether it is inside quotes and how deep in angle brackets. Splitting "a,b",c at
// commas gives "a,b" and c. An unclosed quote or bracket keeps the rest of the text in the last
// part.
QStringList splitOutside(QStringView text, QChar separator)
{
    QStringList parts;
    bool inQuotes = false;
    int angle = 0;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (inQuotes) {
            if (c == u'\\')
                ++i;
            else if (c == u'"')
                inQuotes = false;
        } else if (c == u'"') {
            inQuotes = true;
        } else if (c == u'<') {
            ++angle;
        } else if (c == u'>') {
            // A stray '>' must not push the depth below zero, or later separators would no longer
            // match angle == 0.
            angle = qMax(0, angle - 1);
        } else if (c == separator && angle == 0) {
            const QStringView part = text.mid(start, i - start).trimmed();
            if (!part.isEmpty())
                parts += part.toString();
            start = i + 1;
        }
    }
    const QStringView last = text.mid(start).trimmed();
    if (!last.isEmpty())
        parts += last.toString();
    return parts;
}

std::optional<Params> parseParams(QStringView text, bool unquoteValues)
{
    Params params;
    for (const QString &part : splitOutside(text, u';')) {
        // Only the first '=' separates, so a=b=c gives the name a and the value b=c.
        const qsizetype eq = part.indexOf(u'=');
        const QString name = (eq < 0 ? part : part.left(eq)).trimmed();
        if (!isToken(name))
            return std::nullopt;
        QString value = eq < 0 ? QString() : part.mid(eq + 1).trimmed();
        if (unquoteValues)
            value = unquote(value);
        params.append({name, value});
    }
    return params;
}

// A flag without '=' yields an empty string, so callers can tell it from an absent parameter,
// which yields nothing.
std::optional<QString> paramValue(const Params &params, QStringView name)
{
    for (const Param &p : params) {
        if (p.name.compare(name, Qt::CaseInsensitive) == 0)
            return p.value;
    }
    return std::nullopt;
}

// Later duplicates are left as they are; paramValue() stops at the first match and so reads the
// new value.
void setParam(Params &params, const QString &name, const QString &value)
{
    for (Param &p : params) {
        if (p.name.compare(name, Qt::CaseInsensitive) == 0) {
            p.value = value;
            return;
        }
    }
    params.append({name, value});
}

// Unlike setParam(), this acts on every duplicate of the name.
void removeParam(Params &params, QStringView name)
{
    params.removeIf(
        [name](const Param &p) { return p.name.compare(name, Qt::CaseInsensitive) == 0; });
}

} // namespace SipGrammar
