/*
 * Pins down which texts the seven check functions accept, from SIP logins and phone numbers to
 * emails, contact names and free strings. A row couples a function pointer with a text and the
 * expected answer, so one test body serves the whole table. A separate test passes every function
 * a text that is not valid UTF-16 and asks that none of them throws.
 */
#include "helpers/check_helpers.h"
#include "printers.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

struct CheckCase
{
    // Becomes part of the GoogleTest name, so it must be unique in the table and hold just
    // letters, digits and underscores.
    const char *name;
    // A plain pointer: a helper whose parameter or result type changes no longer compiles in the
    // table.
    bool (*check)(const QString &);
    QString text;
    bool expected;
};
void PrintTo(const CheckCase &c, std::ostream *os)
{
    *os << c.name;
}

// The plain TEST(Checks, ...) below does not use this class. The table runs under the name
// Helpers/Checks and the plain test under Checks, so the two do not clash.
class Checks : public ::testing::TestWithParam<CheckCase>
{};

TEST_P(Checks, MatchAsTheServiceDoes)
{
    // The text is added to the failure message because the case's name does not show the exact
    // characters.
    EXPECT_EQ(GetParam().check(GetParam().text), GetParam().expected)
        << GetParam().text.toStdString();
}

// Many rows sit on either side of a limit. A full number is a plus and digits without a leading
// zero: 12 and 15 digits pass, 1 and 16 fail. A written number needs two digits or more and may
// hold brackets, dashes and Unicode blanks, but "(050)" and a trailing line feed fail at the end.
// The email check must match from the first character yet allows words after the address, while
// the name check finds a letter anywhere, even after a line break. Contact names and free strings
// are judged as a whole, and empty ones pass.
INSTANTIATE_TEST_SUITE_P(
    Helpers, Checks,
    ::testing::Values(
        CheckCase{"SipLogin", checkNumberIsSip, u"alice"_s, true},
        CheckCase{"SipLoginAfterDigit", checkNumberIsSip, u"1alice"_s, false},
        CheckCase{"SipLoginCyrillic", checkNumberIsSip, u"Олег"_s, false},
        CheckCase{"SipLoginLeadingBlank", checkNumberIsSip, u" alice"_s, false},
        CheckCase{"SipLoginEmpty", checkNumberIsSip, u""_s, false},

        CheckCase{"NameLatinAmongDigits", checkIsName, u"123a456"_s, true},
        CheckCase{"NameCyrillic", checkIsName, u"Олег"_s, true},
        CheckCase{"NameDigitsOnly", checkIsName, u"+380501234567"_s, false},
        CheckCase{"NameYoIsOutsideTheBasicRange", checkIsName, u"ё"_s, false},
        CheckCase{"NameUkrainianYiIsOutside", checkIsName, u"Ї"_s, false},
        CheckCase{"NameAfterLineBreak", checkIsName, u"12\nab"_s, true},

        CheckCase{"FullTwelveDigitsFromThree", checkNumberIsFull, u"+380501234567"_s, true},
        CheckCase{"FullLeadingZero", checkNumberIsFull, u"+0501234567"_s, false},
        CheckCase{"FullWithoutPlus", checkNumberIsFull, u"380501234567"_s, false},
        CheckCase{"FullFifteenDigits", checkNumberIsFull, u"+123456789012345"_s, true},
        CheckCase{"FullSixteenDigits", checkNumberIsFull, u"+1234567890123456"_s, false},
        CheckCase{"FullOneDigit", checkNumberIsFull, u"+1"_s, false},
        CheckCase{"FullTrailingLineFeed", checkNumberIsFull, u"+380501234567\n"_s, false},
        CheckCase{"FullNonAsciiDigits", checkNumberIsFull, u"+٣٨٠٥٠١٢٣"_s, false},

        CheckCase{"ValidWrittenNumber", checkNumberIsValid, u"+38 (050) 123-45-67"_s, true},
        CheckCase{"ValidTwoDigits", checkNumberIsValid, u"12"_s, true},
        CheckCase{"ValidOneDigit", checkNumberIsValid, u"1"_s, false},
        CheckCase{"ValidNoBreakSpace", checkNumberIsValid, u"050\u00a0123"_s, true},
        CheckCase{"ValidEmSpace", checkNumberIsValid, u"050\u2003123"_s, true},
        CheckCase{"ValidLineSeparator", checkNumberIsValid, u"050\u2028123"_s, true},
        CheckCase{"ValidTrailingLineFeed", checkNumberIsValid, u"050 123\n"_s, false},
        CheckCase{"ValidEndsInBracket", checkNumberIsValid, u"(050)"_s, false},
        CheckCase{"ValidNonAsciiDigits", checkNumberIsValid, u"٠٥٠ ١٢٣"_s, false},
        CheckCase{"ValidLetters", checkNumberIsValid, u"050 123x"_s, false},

        CheckCase{"EmailShort", checkIsEmail, u"a@b.co"_s, true},
        CheckCase{"EmailFollowedByWords", checkIsEmail, u"john.doe@example.com and more"_s, true},
        CheckCase{"EmailCommaIsInThePlusToSlashRange", checkIsEmail, u"john,doe@example.com"_s,
                  true},
        CheckCase{"EmailPlusTag", checkIsEmail, u"john+tag@example.com"_s, true},
        CheckCase{"EmailNoDot", checkIsEmail, u"john@example"_s, false},
        CheckCase{"EmailNoLocalPart", checkIsEmail, u"@example.com"_s, false},
        CheckCase{"EmailBlankInLocalPart", checkIsEmail, u"john doe@example.com"_s, false},
        CheckCase{"EmailNotAtStart", checkIsEmail, u" john@example.com"_s, false},

        CheckCase{"ContactEmpty", checkContactNameIsValid, u""_s, true},
        CheckCase{"ContactUkrainianApostrophe", checkContactNameIsValid, u"Олена Пʼятниця-Їжак"_s,
                  true},
        CheckCase{"ContactLatinAccents", checkContactNameIsValid, u"José Müller O'Brien 2"_s, true},
        CheckCase{"ContactSharpSInRange", checkContactNameIsValid, u"Straße"_s, true},
        CheckCase{"ContactCombiningAccent", checkContactNameIsValid, u"Mij\u0301a a\u0301"_s, true},
        CheckCase{"ContactLineBreakIsWhiteSpace", checkContactNameIsValid, u"Anna\nLee"_s, true},
        CheckCase{"ContactAtSign", checkContactNameIsValid, u"name@host"_s, false},
        CheckCase{"ContactUnderscore", checkContactNameIsValid, u"x_y"_s, false},
        CheckCase{"ContactGreek", checkContactNameIsValid, u"Ωmega"_s, false},
        CheckCase{"ContactEmoji", checkContactNameIsValid, u"Anna 😀"_s, false},

        CheckCase{"StringEmpty", checkStringIsValid, u""_s, true},
        CheckCase{"StringMarks", checkStringIsValid, u"Room 5 (A): ok_/-.'ʼ`"_s, true},
        CheckCase{"StringTab", checkStringIsValid, u"tab\tok"_s, true},
        CheckCase{"StringComma", checkStringIsValid, u"Київ, 1"_s, false},
        CheckCase{"StringNonAsciiDigit", checkStringIsValid, u"١"_s, false},
        CheckCase{"StringAtSign", checkStringIsValid, u"a@b"_s, false}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(Checks, DoNotFailOnBrokenText)
{
    // 0xD800 is the first half of a surrogate pair with no second half after it. QString stores
    // it, but it is not valid UTF-16, so matching code that insists on valid text may refuse it.
    const QString broken = QString(QChar(0xD800)) + u"abc";
    // The answers are left open here, since the checks have different rules; what counts is that
    // each one returns.
    for (auto check : {checkNumberIsSip, checkIsName, checkNumberIsFull, checkNumberIsValid,
                       checkIsEmail, checkContactNameIsValid, checkStringIsValid})
        EXPECT_NO_THROW(check(broken));
    // This answer is certain whatever the matcher does with the lone surrogate: the text has
    // neither a plus nor a digit.
    EXPECT_FALSE(checkNumberIsFull(broken));
}

} // namespace
