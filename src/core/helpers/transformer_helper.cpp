/*
 * Converts raw phone numbers, durations, times and links into the forms shown or passed on
 * elsewhere. The functions keep no state of their own, but the worded ones go through i18n() and
 * dates use the translator's locale. Day ranges and dates are worked out in the machine's local
 * time zone.
 */
#include "transformer_helper.h"

#include "helpers/check_helpers.h"
#include "i18n/translator.h"
#include "phone_mask/phone_number_mask.h"

#include <QDateTime>
#include <QLocale>
#include <QTimeZone>
#include <QUrl>
#include <QUrlQuery>
#include <algorithm>

namespace {
QString twoDigits(qint64 value)
{
    // Two is a minimum width: 5 gives "05", while 125 stays "125".
    return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
}

qint64 remainder60(qint64 value)
{
    // The remainder of a negative number is negative in C++; adding 60 brings it into 0 to 59, so
    // -1 gives 59.
    return ((value % 60) + 60) % 60;
}

qint64 localMidnight(const QDate &date)
{
    return QDateTime(date, QTime(0, 0)).toSecsSinceEpoch();
}
} // namespace

QString TransformerHelper::clearedPhoneNumber(const QString &text)
{
    if (text.isEmpty())
        return {};
    QString piece = text;
    // With a star, only the part between the first and second star counts: "*12*345" gives "12".
    // Without a second star it runs to the end.
    if (text.contains(u'*'))
        piece = text.section(u'*', 1, 1);
    QString digits;
    for (const QChar c : piece)
        if (c >= u'0' && c <= u'9')
            digits.append(c);
    return digits;
}

QString TransformerHelper::prettyDirectionTransformer(const QString &text)
{
    // Service codes, addresses, names and texts of up to five characters are returned unchanged,
    // before the phone mask can touch them.
    if (text.contains(u'*') || text.contains(u'@') || text.contains(u"//") || checkIsName(text)
        || text.size() <= 5)
        return text;
    const PhoneNumberMaskResult result = PhoneNumberMask::apply(text);
    if (!result.dialCode.isEmpty())
        return u'+' + result.number;
    QString number = result.number;
    const qsizetype plus = number.indexOf(u'+');
    if (plus >= 0)
        number.remove(plus, 1);
    return number;
}

QString TransformerHelper::prettyDurationTransformer(qint64 seconds)
{
    // Negative input counts as 0. Minutes are not split into hours: 3661 shows 61 minutes and 1
    // second.
    const qint64 s = std::max<qint64>(seconds, 0);
    return twoDigits(s / 60) + u' ' + i18n(QStringLiteral("min")) + u"  " + twoDigits(s % 60) + u' '
           + i18n(QStringLiteral("sec")) + u' ';
}

QString TransformerHelper::getTimeFormatFromSeconds(qint64 seconds)
{
    // Whole hours drop out: 3661 gives "01:01".
    return twoDigits(remainder60(seconds / 60)) + u':' + twoDigits(remainder60(seconds));
}

QString TransformerHelper::durationToApproximatelyWordTransformer(qint64 seconds)
{
    const qint64 s = std::max<qint64>(seconds, 0);
    // The limits are tested from the longest down, so the last return covers 60 to 3599 seconds.
    if (s >= 24 * 3600)
        return i18n(QStringLiteral("Less than week ago"));
    if (s >= 3600)
        return i18n(QStringLiteral("Less than day ago"));
    if (s < 60)
        return i18n(QStringLiteral("Less than minute ago"));
    return i18n(QStringLiteral("Less than hour ago"));
}

QString TransformerHelper::prettyDateTransformer(qint64 seconds, const QString &format)
{
    return translator->locale().toString(QDateTime::fromSecsSinceEpoch(seconds), format);
}

// The range includes today: days = 1 starts at today's midnight, days = 7 six days earlier.
std::pair<qint64, qint64> TransformerHelper::getDateFromTo(int days, const QDate &today)
{
    // Calendar arithmetic on dates, then local midnight: days around a daylight-saving change
    // are 23 or 25 hours long.
    const qint64 from = localMidnight(today.addDays(-(qint64(days) - 1)));
    const qint64 to = localMidnight(today) + 86399;
    return {from, to};
}

std::pair<qint64, qint64> TransformerHelper::getDateFromTo(int days)
{
    return getDateFromTo(days, QDate::currentDate());
}

QString TransformerHelper::getQueryParameterFromUri(const QString &url)
{
    // The query is split while still encoded, so "page=a%26b" yields "a&b" instead of breaking at
    // the ampersand.
    const QUrlQuery query(QUrl(url).query(QUrl::FullyEncoded));
    // A link without the parameter gives the text "null", not an empty string.
    if (!query.hasQueryItem(QStringLiteral("page")))
        return QStringLiteral("null");
    return query.queryItemValue(QStringLiteral("page"), QUrl::FullyDecoded);
}
