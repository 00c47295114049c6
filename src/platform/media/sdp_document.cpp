/*
 * Turns SDP text into a session list and one line list per media block, lets callers query and
 * edit those lists, and joins them back into text. Reads and edits by index reach their block
 * through lines(), and the attribute methods share matchAttribute() as their one test of a name.
 * The code relies on element 0 of each media block being its m= line, which parse() sets up and
 * later edits must keep.
 */
#include "sdp_document.h"

#include "media_session.h"

#include <QRegularExpression>

SdpDocument SdpDocument::parse(const QString &text)
{
    // CRLF comes before a lone CR in the pattern, so a CRLF pair is one break; a lone CR also ends
    // a line.
    static const QRegularExpression lineBreak(QStringLiteral("\r?\n|\r"));
    static const QRegularExpression lineForm(QStringLiteral("^[a-z]=.*$"));
    SdpDocument doc;
    const QStringList all = text.split(lineBreak, Qt::SkipEmptyParts);
    if (all.isEmpty() || !all.first().startsWith(u"v="))
        throw MediaError("SDP does not start with v=");
    for (const QString &line : all) {
        if (!lineForm.match(line).hasMatch())
            throw MediaError("SDP line is malformed");
        // Each m= line opens a new block and later lines join the newest one. Since the first line
        // must be v=, the session part is never empty here.
        if (line.startsWith(u"m="))
            doc.m_media.append(QStringList{line});
        else if (doc.m_media.isEmpty())
            doc.m_session.append(line);
        else
            doc.m_media.last().append(line);
    }
    return doc;
}

QString SdpDocument::toText() const
{
    QStringList all = m_session;
    for (const QStringList &block : m_media)
        all += block;
    return all.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n");
}

// The index is not range-checked: a value of 0 or more must be below mediaCount(). Do not hold the
// reference across insertMedia() or removeMedia().
QStringList &SdpDocument::lines(int index)
{
    return index < 0 ? m_session : m_media[index];
}

const QStringList &SdpDocument::lines(int index) const
{
    return index < 0 ? m_session : m_media[index];
}

QStringList SdpDocument::mediaLine(int index) const
{
    // Skipping empty parts keeps field positions steady when spaces are doubled: "m=audio 9
    // RTP/AVP 0" gives audio, 9, RTP/AVP, 0.
    return m_media[index].first().mid(2).split(u' ', Qt::SkipEmptyParts);
}

void SdpDocument::setMediaLine(int index, const QStringList &fields)
{
    m_media[index][0] = u"m=" + fields.join(u' ');
}

QString SdpDocument::mediaType(int index) const
{
    const QStringList fields = mediaLine(index);
    // A bare "m=" passes parse() and has no fields.
    return fields.isEmpty() ? QString() : fields.first();
}

namespace {
// Whether line is "a=name" or "a=name:...", and its value.
bool matchAttribute(const QString &line, const QString &name, QString *value)
{
    if (!line.startsWith(u"a=") || line.size() < 2 + name.size())
        return false;
    if (QStringView(line).mid(2, name.size()).compare(name, Qt::CaseInsensitive) != 0)
        return false;
    const int rest = 2 + int(name.size());
    // The value is cleared because attributes() reuses one variable across lines; a bare attribute
    // must not inherit the previous value.
    if (line.size() == rest) {
        *value = QString();
        return true;
    }
    // Rejects longer names: looking for "rtcp" in "a=rtcp-mux", rest is 6 and the character there
    // is "-".
    if (line.at(rest) != u':')
        return false;
    *value = line.mid(rest + 1);
    return true;
}
} // namespace

std::optional<QString> SdpDocument::attribute(int index, const QString &name) const
{
    QString value;
    for (const QString &line : lines(index))
        if (matchAttribute(line, name, &value))
            return value;
    return std::nullopt;
}

QStringList SdpDocument::attributes(int index, const QString &name) const
{
    QStringList out;
    QString value;
    for (const QString &line : lines(index))
        if (matchAttribute(line, name, &value))
            out << value;
    return out;
}

int SdpDocument::removeAttributes(int index, const QString &name)
{
    QString value;
    return int(lines(index).removeIf(
        [&](const QString &line) { return matchAttribute(line, name, &value); }));
}

void SdpDocument::addAttribute(int index, const QString &name, const QString &value)
{
    lines(index).append(value.isEmpty() ? QString(u"a=" + name) : QString(u"a=" + name + u':' + value));
}

std::optional<QString> SdpDocument::line(int index, const QString &prefix) const
{
    for (const QString &l : lines(index))
        if (l.startsWith(prefix))
            return l.mid(prefix.size());
    return std::nullopt;
}

void SdpDocument::setLine(int index, const QString &prefix, const QString &value)
{
    QStringList &block = lines(index);
    for (QString &l : block) {
        if (l.startsWith(prefix)) {
            l = prefix + value;
            return;
        }
    }
    // A new c= goes right after the m= line (media) or before the first t= (session); other lines
    // go before the attributes.
    int at = int(block.size());
    // Media blocks start at 1 so that nothing lands before the m= line. With m=, i=, a= lines, a
    // new c= skips i= and goes in at 2.
    for (int i = index < 0 ? 0 : 1; i < block.size(); ++i) {
        const QString &l = block.at(i);
        if (l.startsWith(u"a=") || (index < 0 && prefix == u"c=" && l.startsWith(u"t="))
            || (index >= 0 && prefix == u"c=" && !l.startsWith(u"i="))) {
            at = i;
            break;
        }
    }
    block.insert(at, prefix + value);
}

// The block must begin with its m= line; blocks from position onward move up one index.
void SdpDocument::insertMedia(int position, const QStringList &block)
{
    m_media.insert(position, block);
}

void SdpDocument::removeMedia(int index)
{
    m_media.removeAt(index);
}
