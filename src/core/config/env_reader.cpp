/*
 * Splits the text into lines and turns each usable one into a map entry; lines without a key are
 * passed over silently.
 */
#include "env_reader.h"

#include <QList>

QMap<QString, QString> parseEnv(const QByteArray &text)
{
    QMap<QString, QString> entries;
    const QList<QByteArray> lines = text.split('\n');
    for (const QByteArray &raw : lines) {
        QString line = QString::fromUtf8(raw).trimmed();
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        if (line.startsWith(u"export "))
            line = line.mid(7).trimmed();
        // The first "=" divides the line, so A=b=c gives "b=c"; a line starting with "=" has no
        // key.
        const qsizetype eq = line.indexOf(u'=');
        if (eq <= 0)
            continue;
        const QString key = line.left(eq).trimmed();
        QString value = line.mid(eq + 1).trimmed();
        if (value.size() >= 2
            && ((value.startsWith(u'"') && value.endsWith(u'"'))
                || (value.startsWith(u'\'') && value.endsWith(u'\''))))
            value = value.mid(1, value.size() - 2);
        // A repeated key keeps its last value.
        entries.insert(key, value);
    }
    return entries;
}
