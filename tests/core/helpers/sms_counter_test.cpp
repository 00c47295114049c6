/*
 * Checks how a text is counted in SMS parts: whether it fits the GSM alphabet, its length in the
 * units of the chosen encoding, and the number of parts. Texts of an exact length come from
 * latin() and withCyrillic(), where one Cyrillic letter moves the whole text to UTF-16 counting.
 */
#include "helpers/sms_counter.h"

#include <gtest/gtest.h>

namespace {

struct CounterRow
{
    const char *name;
    QString text;
    bool gsm;
    // Not the same as text.size(): the nine characters of the extension row count 18.
    int length;
    int parts;
};

class SmsCounterTest : public ::testing::TestWithParam<CounterRow>
{};

TEST_P(SmsCounterTest, CountsUnitsAndParts)
{
    const CounterRow &row = GetParam();
    const SmsCount count = sms_counter::count(row.text);
    EXPECT_EQ(count.gsm, row.gsm);
    EXPECT_EQ(count.length, row.length);
    EXPECT_EQ(count.parts, row.parts);
}

QString latin(int n)
{
    return QString(n, u'a');
}

QString withCyrillic(int n)
{
    // The Cyrillic letter is included in n, so the result has exactly n units; n must be at least
    // 1.
    return QString(n - 1, u'a') + QChar(0x0416);
}

// A single part holds 160 GSM or 70 UTF-16 units, but parts of a split text hold 153 or 67, since
// each carries a joining header. So 306 = 2 × 153 fits two parts and 307 needs three; likewise 134
// = 2 × 67 and 135.
INSTANTIATE_TEST_SUITE_P(
    Table, SmsCounterTest,
    ::testing::Values(
        CounterRow{"Empty", QString(), true, 0, 0},
        CounterRow{"Gsm160", latin(160), true, 160, 1},
        CounterRow{"Gsm161", latin(161), true, 161, 2},
        CounterRow{"Gsm306", latin(306), true, 306, 2},
        CounterRow{"Gsm307", latin(307), true, 307, 3},
        CounterRow{"Ucs70", withCyrillic(70), false, 70, 1},
        CounterRow{"Ucs71", withCyrillic(71), false, 71, 2},
        CounterRow{"Ucs134", withCyrillic(134), false, 134, 2},
        CounterRow{"Ucs135", withCyrillic(135), false, 135, 3},
        // The apostrophe, ¤, ¡ are in the basic table: still one part.
        CounterRow{"ApostropheIsGsm", latin(99) + u'\'', true, 100, 1},
        CounterRow{"CurrencyAndInvertedMarks", QStringLiteral("¤¡¿§"), true, 4, 1},
        // The extension table counts two septets each.
        CounterRow{"ExtensionCountsTwo", QStringLiteral("{}[]~|^\\€"), true, 18, 1},
        CounterRow{"ExtensionCrossesAPart", latin(159) + u'€', true, 161, 2},
        CounterRow{"FormFeedIsExtension", QStringLiteral("a\fb"), true, 4, 1},
        CounterRow{"LineBreaksAreGsm", QStringLiteral("a\nb\rc"), true, 5, 1},
        // Outside the alphabet: UTF-16 units, an emoji counts two.
        CounterRow{"EmojiForcesUcs2", QStringLiteral("hi 😀"), false, 5, 1},
        CounterRow{"LowercaseCedillaIsNotGsm", QStringLiteral("ç"), false, 1, 1},
        CounterRow{"TrailingNewlineStillGsm", latin(10) + u'\n', true, 11, 1}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(SmsCounterLabel, ShowsLengthSlashParts)
{
    EXPECT_EQ(sms_counter::count(QStringLiteral("Hello world!")).label(), u"12/1 SMS");
    // 200 is above 160, and two parts hold up to 306.
    EXPECT_EQ(sms_counter::count(latin(200)).label(), u"200/2 SMS");
}

} // namespace
