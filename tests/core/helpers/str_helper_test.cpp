/*
 * Pins down two text helpers with one table each: initials taken from a name, and a text cut to a
 * length with dots added. The rows concentrate on empty, blank and very short input, where the
 * general rule gives way.
 */
#include "helpers/str_helper.h"
#include "printers.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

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

class Initials : public ::testing::TestWithParam<TextCase>
{};

TEST_P(Initials, AreAtMostTwoCharacters)
{
    EXPECT_EQ(StrHelper::getInitials(GetParam().input), GetParam().expected);
}

// A single character comes back as it is, so "a" stays small, while "  a" is split into words and
// gives "A". One word gives its first two letters, and several words give the first letters of the
// first two.
INSTANTIATE_TEST_SUITE_P(Helpers, Initials,
                         ::testing::Values(TextCase{"Empty", u""_s, u""_s},
                                           TextCase{"OneLetterAsItIs", u"a"_s, u"a"_s},
                                           TextCase{"TwoBlanksAndALetter", u"  a"_s, u"A"_s},
                                           TextCase{"BlanksOnly", u"   "_s, u""_s},
                                           TextCase{"OneWord", u"bob"_s, u"BO"_s},
                                           TextCase{"ThreeWords", u"anna maria lee"_s, u"AM"_s},
                                           TextCase{"RunsOfBlanks", u" anna \t  maria "_s, u"AM"_s},
                                           TextCase{"Cyrillic", u"олег петренко"_s, u"ОП"_s}),
                         [](const auto &info) { return std::string(info.param.name); });

struct EllipsisCase
{
    const char *name;
    // How many characters stay before the dots; zero and negative values keep none.
    int n;
    QString text;
    QString expected;
};
void PrintTo(const EllipsisCase &c, std::ostream *os)
{
    *os << c.name;
}

class Ellipsis : public ::testing::TestWithParam<EllipsisCase>
{};

TEST_P(Ellipsis, ShortensLongerTexts)
{
    EXPECT_EQ(StrHelper::ellipsis(GetParam().n, GetParam().text), GetParam().expected);
}

// The dots come on top of n: "word" cut to 3 becomes "wor...", six characters long. A text no
// longer than n gets no dots, which is why the empty one stays empty.
INSTANTIATE_TEST_SUITE_P(Helpers, Ellipsis,
                         ::testing::Values(EllipsisCase{"Shortened", 3, u"word"_s, u"wor..."_s},
                                           EllipsisCase{"FitsExactly", 4, u"word"_s, u"word"_s},
                                           EllipsisCase{"Empty", 3, u""_s, u""_s},
                                           EllipsisCase{"ZeroLength", 0, u"a"_s, u"..."_s},
                                           EllipsisCase{"NegativeLength", -2, u"ab"_s, u"..."_s}),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
