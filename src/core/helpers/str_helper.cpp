/*
 * Cuts texts down to a short form.
 */
#include "str_helper.h"

#include <QRegularExpression>
#include <QStringList>
#include <algorithm>

QString StrHelper::ellipsis(int n, const QString &text)
{
    // A negative n counts as 0, so a non-empty text becomes "..." alone.
    const qsizetype limit = std::max(n, 0);
    if (text.size() <= limit)
        return text;
    return text.left(limit) + u"...";
}

QString StrHelper::getInitials(const QString &text)
{
    if (text.isEmpty())
        return {};
    if (text.size() == 1)
        return text;
    static const QRegularExpression blanks(QStringLiteral("\\s+"),
                                           QRegularExpression::UseUnicodePropertiesOption);
    // Trimming first keeps a leading blank from producing an empty first word. " ann lee" gives
    // "AL", "ann" gives "AN", and blanks alone give an empty text.
    const QStringList words = text.trimmed().toUpper().split(blanks);
    if (words.size() == 1) {
        const QString &word = words.front();
        return word.size() < 2 ? word : word.left(2);
    }
    return QString(words.at(0).left(1)) + words.at(1).left(1);
}
