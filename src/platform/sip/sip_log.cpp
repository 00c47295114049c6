/*
 * Rewrites a message line by line, with one flag carrying the masked state from a header to the
 * lines folded under it.
 */
#include "sip_log.h"

#include <QStringList>

QString maskSipSecrets(const QString &message)
{
    if (!message.contains(u"authorization", Qt::CaseInsensitive))
        return message;
    const QStringList lines = message.split(u'\n');
    QStringList out;
    out.reserve(lines.size());
    bool masking = false;
    for (const QString &line : lines) {
        if (masking && (line.startsWith(u' ') || line.startsWith(u'\t')))
            continue; // a folded continuation of a masked value
        masking = false;
        const qsizetype colon = line.indexOf(u':');
        if (colon > 0) {
            const QString name = line.left(colon).trimmed();
            if (name.compare(u"Authorization", Qt::CaseInsensitive) == 0
                || name.compare(u"Proxy-Authorization", Qt::CaseInsensitive) == 0) {
                masking = true;
                // Splitting at LF leaves a CR at the end of CRLF lines; putting it back keeps the
                // line endings as they were.
                out += line.left(colon + 1) + u" ***" + (line.endsWith(u'\r') ? u"\r" : u"");
                continue;
            }
        }
        out += line;
    }
    return out.join(u'\n');
}
