/*
 * Tests the helpers that turn raw values into what a user reads or dials: phone numbers,
 * durations, date ranges, dates and the page in a URL. Each has a table of inputs and expected
 * results. Times are built and read back in local time, so the expected values name no time zone.
 * The date test changes the application's language and default locale, which its fixture restores
 * after each case.
 */
#include "helpers/transformer_helper.h"
#include "i18n/translator.h"
#include "printers.h"

#include <QDateTime>
#include <QLocale>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Shared by the dialled number, direction and URL suites, which differ in the helper they call.
struct TextCase
{
    const char *name;
    QString input;
    QString expected;
};
void PrintTo(const TextCase &c, std::ostream *os)
{
    *os << c.name;
}

class ClearedPhoneNumber : public ::testing::TestWithParam<TextCase>
{};

TEST_P(ClearedPhoneNumber, KeepsTheDigitsThatAreDialled)
{
    EXPECT_EQ(TransformerHelper::clearedPhoneNumber(GetParam().input), GetParam().expected);
}

// Without an asterisk all ASCII digits are kept. With one, what counts is the part after the first
// asterisk up to the next: "*380*1" gives 380, "12*34" gives 34 and "5*" gives nothing. Qt treats
// null and empty strings as equal, so the Null row does not tell which of them is returned.
INSTANTIATE_TEST_SUITE_P(
    Helpers, ClearedPhoneNumber,
    ::testing::Values(TextCase{"Null", QString(), u""_s}, TextCase{"Empty", u""_s, u""_s},
                      TextCase{"WrittenNumber", u"+38 (050) 123-45-67"_s, u"380501234567"_s},
                      TextCase{"TwoAsterisks", u"**"_s, u""_s},
                      TextCase{"BetweenAsterisks", u"*380*1"_s, u"380"_s},
                      TextCase{"AfterTheAsterisk", u"12*34"_s, u"34"_s},
                      TextCase{"NothingAfterTheAsterisk", u"5*"_s, u""_s},
                      TextCase{"NonAsciiDigitsDropped", u"١٢٣4"_s, u"4"_s},
                      TextCase{"SipName", u"alice"_s, u""_s}),
    [](const auto &info) { return std::string(info.param.name); });

class PrettyDirection : public ::testing::TestWithParam<TextCase>
{};

TEST_P(PrettyDirection, ShowsNumbersInTheirCountrysGrouping)
{
    EXPECT_EQ(TransformerHelper::prettyDirectionTransformer(GetParam().input), GetParam().expected);
}

// Texts with letters, an @, asterisks or a double slash come back unchanged, and so do the numbers
// of three and five characters. Longer numbers are grouped by country code: a leading 8 is shown
// as +7, and "123456" is read as code 1 followed by 23456. "0501234567" matches no country, so it
// is grouped without a plus. "(39) - -" is long enough as text but has two digits, and is returned
// as it was.
INSTANTIATE_TEST_SUITE_P(
    Helpers, PrettyDirection,
    ::testing::Values(TextCase{"FiveCharacterNumber", u"12345"_s, u"12345"_s},
                      TextCase{"ShortExtension", u"101"_s, u"101"_s},
                      TextCase{"SipNameWithLetters", u"alice.smith"_s, u"alice.smith"_s},
                      TextCase{"CyrillicName", u"Олег 123456"_s, u"Олег 123456"_s},
                      TextCase{"Address", u"380501234567@sip.example.test"_s,
                               u"380501234567@sip.example.test"_s},
                      TextCase{"ServiceCode", u"*100*123456#"_s, u"*100*123456#"_s},
                      TextCase{"DoubleSlash", u"012345//6789"_s, u"012345//6789"_s},
                      TextCase{"KnownCountryGainsPlus", u"380501234567"_s, u"+380 50 123 4567"_s},
                      TextCase{"AlternativeCode", u"89161234567"_s, u"+7 (916) 123-45-67"_s},
                      TextCase{"SixDigits", u"123456"_s, u"+1 (234) 56"_s},
                      TextCase{"UnknownPrefixDropsThePlus", u"0501234567"_s, u"050 123 4567"_s},
                      TextCase{"ShorterThanTheMainCodeComesBack", u"(39) - -"_s, u"(39) - -"_s}),
    [](const auto &info) { return std::string(info.param.name); });

struct DurationCase
{
    const char *name;
    qint64 seconds;
    QString pretty;      // prettyDurationTransformer
    QString clock;       // getTimeFormatFromSeconds
    QString approximate; // durationToApproximatelyWordTransformer
};
void PrintTo(const DurationCase &c, std::ostream *os)
{
    *os << c.name;
}

class Durations : public ::testing::TestWithParam<DurationCase>
{};

TEST_P(Durations, AreWrittenInEachForm)
{
    const DurationCase &c = GetParam();
    EXPECT_EQ(TransformerHelper::prettyDurationTransformer(c.seconds), c.pretty);
    EXPECT_EQ(TransformerHelper::getTimeFormatFromSeconds(c.seconds), c.clock);
    EXPECT_EQ(TransformerHelper::durationToApproximatelyWordTransformer(c.seconds), c.approximate);
}

// A limit belongs to the longer phrase: 59 seconds is still under a minute, 60 already counts as
// under an hour, and the same holds at 3600 and 86400.
const QString kMinute = u"Less than minute ago"_s;
const QString kHour = u"Less than hour ago"_s;
const QString kDay = u"Less than day ago"_s;
const QString kWeek = u"Less than week ago"_s;

// The pretty form does not split off hours: 3725 s is 62 min 05 sec, as 62 × 60 = 3720. The clock
// form drops them: 3725 - 3600 = 125 s, shown as 02:05, so a full hour reads 00:00. Below zero the
// pretty form stops at zero, while the clock form wraps: -65 gives minute -1 and second -5, shown
// as 59:55, and -5 gives minute 0 and second -5, shown as 00:55.
INSTANTIATE_TEST_SUITE_P(
    Helpers, Durations,
    ::testing::Values(
        DurationCase{"Zero", 0, u"00 min  00 sec "_s, u"00:00"_s, kMinute},
        DurationCase{"Negative", -5, u"00 min  00 sec "_s, u"00:55"_s, kMinute},
        DurationCase{"NegativeOverAMinute", -65, u"00 min  00 sec "_s, u"59:55"_s, kMinute},
        DurationCase{"JustUnderAMinute", 59, u"00 min  59 sec "_s, u"00:59"_s, kMinute},
        DurationCase{"OneMinute", 60, u"01 min  00 sec "_s, u"01:00"_s, kHour},
        DurationCase{"TwoMinutesFive", 125, u"02 min  05 sec "_s, u"02:05"_s, kHour},
        DurationCase{"JustUnderAnHour", 3599, u"59 min  59 sec "_s, u"59:59"_s, kHour},
        DurationCase{"OneHour", 3600, u"60 min  00 sec "_s, u"00:00"_s, kDay},
        DurationCase{"HourAndTwoMinutes", 3725, u"62 min  05 sec "_s, u"02:05"_s, kDay},
        DurationCase{"JustUnderADay", 86399, u"1439 min  59 sec "_s, u"59:59"_s, kDay},
        DurationCase{"OneDay", 86400, u"1440 min  00 sec "_s, u"00:00"_s, kWeek}),
    [](const auto &info) { return std::string(info.param.name); });

struct RangeCase
{
    const char *name;
    QDate today;
    // Today is included, so the range starts days - 1 days earlier: 7 days up to 15 March start on
    // 9 March.
    int days;
    QDate from;
};
void PrintTo(const RangeCase &c, std::ostream *os)
{
    *os << c.name;
}

class DateFromTo : public ::testing::TestWithParam<RangeCase>
{};

TEST_P(DateFromTo, RunsFromAMidnightToTheEndOfToday)
{
    const RangeCase &c = GetParam();
    const auto [from, to] = TransformerHelper::getDateFromTo(c.days, c.today);
    // Read back as a local date and time, not checked as a number of seconds, because a day on
    // which the clocks change is not 86400 seconds long.
    const QDateTime start = QDateTime::fromSecsSinceEpoch(from);
    EXPECT_EQ(start.date(), c.from);
    EXPECT_EQ(start.time(), QTime(0, 0));
    const QDateTime end = QDateTime::fromSecsSinceEpoch(to);
    EXPECT_EQ(end.date(), c.today);
    EXPECT_EQ(end.time(), QTime(23, 59, 59));
}

// The later rows make the start cross a border: 3 March 2023 less 6 days is 25 February, and 2
// March 2024 less 2 days is the leap day.
INSTANTIATE_TEST_SUITE_P(
    Helpers, DateFromTo,
    ::testing::Values(RangeCase{"Today", QDate(2024, 3, 15), 1, QDate(2024, 3, 15)},
                      RangeCase{"Week", QDate(2024, 3, 15), 7, QDate(2024, 3, 9)},
                      RangeCase{"AcrossAMonth", QDate(2023, 3, 3), 7, QDate(2023, 2, 25)},
                      RangeCase{"LeapDay", QDate(2024, 3, 2), 3, QDate(2024, 2, 29)},
                      RangeCase{"AcrossAYear", QDate(2024, 1, 3), 7, QDate(2023, 12, 28)}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(DateFromTo, TodayIsInsideTheRange)
{
    // Read before the call, so the range is computed at this moment or later.
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    const auto [from, to] = TransformerHelper::getDateFromTo(7);
    EXPECT_LE(from, now);
    EXPECT_GE(to + 1, now); // "to" may be one second behind at the stroke of midnight
    // Seven days run from a midnight six days back to the last second of today, about 7 × 86400 -
    // 1 seconds. Asking for 6 days leaves room for an hour lost to a clock change.
    EXPECT_GE(to - from, 6 * 86400);
}

struct DateCase
{
    // Serves both as the language code and as the name of the case.
    const char *lang;
    QString date;      // the default pattern
    QString eventTime; // a visit's event line
};
void PrintTo(const DateCase &c, std::ostream *os)
{
    *os << c.lang;
}

class PrettyDate : public ::testing::TestWithParam<DateCase>
{
protected:
    // GoogleTest runs this even when an assertion ends the test body early, so a failed case does
    // not leave its language or locale to the next one.
    void TearDown() override
    {
        translator->setLanguage(u"en"_s);
        QLocale::setDefault(m_system);
    }
    // A default-constructed QLocale copies the current default. The fixture is built before the
    // test body runs, so this holds the locale from before the change to German.
    QLocale m_system;
};

// The month's name is the chosen language's, whatever the system's locale says.
TEST_P(PrettyDate, NamesTheMonthInTheChosenLanguage)
{
    // German is not in the table, so a month's name taken from the default locale would show up as
    // a mismatch in rows such as Polish or Bulgarian.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    ASSERT_TRUE(translator->setLanguage(QString::fromLatin1(GetParam().lang)));
    // The day has two digits while hour, minute and second have one, so the patterns with a time
    // also show that zeros are added in front.
    const qint64 seconds = QDateTime(QDate(2024, 11, 14), QTime(9, 5, 7)).toSecsSinceEpoch();
    EXPECT_EQ(TransformerHelper::prettyDateTransformer(seconds), GetParam().date);
    // The pattern's leading blank and its double blank before the hour must survive in the result.
    EXPECT_EQ(TransformerHelper::prettyDateTransformer(seconds, u" dd MMM yyyy  HH:mm:ss"_s),
              GetParam().eventTime);
    EXPECT_EQ(TransformerHelper::prettyDateTransformer(seconds, u"yyyy-MM-dd HH:mm"_s),
              u"2024-11-14 09:05");
}

// The dot in the Russian and Ukrainian rows belongs to the short month name and not to the
// pattern, as the other languages have none.
INSTANTIATE_TEST_SUITE_P(
    Helpers, PrettyDate,
    ::testing::Values(DateCase{"en", u"14 Nov 2024"_s, u" 14 Nov 2024  09:05:07"_s},
                      DateCase{"ru", u"14 нояб. 2024"_s, u" 14 нояб. 2024  09:05:07"_s},
                      DateCase{"uk", u"14 лист. 2024"_s, u" 14 лист. 2024  09:05:07"_s},
                      DateCase{"bg", u"14 ное 2024"_s, u" 14 ное 2024  09:05:07"_s},
                      DateCase{"pl", u"14 lis 2024"_s, u" 14 lis 2024  09:05:07"_s}),
    [](const auto &info) { return std::string(info.param.lang); });

class QueryPage : public ::testing::TestWithParam<TextCase>
{};

TEST_P(QueryPage, IsReadFromTheUrl)
{
    EXPECT_EQ(TransformerHelper::getQueryParameterFromUri(GetParam().input), GetParam().expected);
}

// A missing page gives the text "null", while "page=" gives an empty string, so a caller can tell
// the two apart. The value is percent-decoded, turning "a%20b" into "a b", and a text that is no
// URL counts as having no page.
INSTANTIATE_TEST_SUITE_P(
    Helpers, QueryPage,
    ::testing::Values(
        TextCase{"Present", u"https://crm.example.test/clients?per=50&page=3"_s, u"3"_s},
        TextCase{"Absent", u"https://crm.example.test/clients?per=50"_s, u"null"_s},
        TextCase{"NoQuery", u"https://crm.example.test/clients"_s, u"null"_s},
        TextCase{"EmptyValue", u"https://crm.example.test/clients?page="_s, u""_s},
        TextCase{"Encoded", u"https://crm.example.test/clients?page=a%20b"_s, u"a b"_s},
        TextCase{"NotAUrl", u"::: not a url"_s, u"null"_s}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
