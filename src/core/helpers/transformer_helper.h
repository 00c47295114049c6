#pragma once

#include <QDate>
#include <QString>
#include <QtGlobal>
#include <utility>

// Phone numbers, durations and dates as they are compared, sent and shown.
class TransformerHelper
{
public:
    // The form in which numbers are compared, looked up and sent: with a "*", only the piece
    // between the first "*" and the next one (or the end); then only ASCII digits.
    static QString clearedPhoneNumber(const QString &text);
    // A call direction for the screen: names, SIP addresses, service codes and short numbers as
    // they are; longer numbers in their country's grouping.
    static QString prettyDirectionTransformer(const QString &text);

    // "MM min  SS sec " with whole minutes (not wrapped at 60) and translated words.
    static QString prettyDurationTransformer(qint64 seconds);
    // "MM:SS", both taken modulo 60 as non-negative remainders (hours are dropped).
    static QString getTimeFormatFromSeconds(qint64 seconds);
    // "Less than minute/hour/day/week ago", translated.
    static QString durationToApproximatelyWordTransformer(qint64 seconds);
    // Unix seconds as a local date in the format (a QLocale date pattern), with the month and
    // day names of the chosen language.
    static QString prettyDateTransformer(qint64 seconds,
                                         const QString &format = QStringLiteral("dd MMM yyyy"));
    // Unix seconds from local midnight days - 1 days before today to today's midnight + 86399 s.
    static std::pair<qint64, qint64> getDateFromTo(int days);
    static std::pair<qint64, qint64> getDateFromTo(int days, const QDate &today);

    // The "page" query parameter of url, or "null" when it has none.
    static QString getQueryParameterFromUri(const QString &url);
};
