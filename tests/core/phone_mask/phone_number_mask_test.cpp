/*
 * Compares the country table with a second copy of its data, then checks how PhoneNumberMask turns
 * typed text into a formatted number with its country. The table tests cover row order, main
 * codes, alternative codes, masks and names. Order is part of the data, because countries share
 * codes and the first row is taken when nothing more specific matches. The apply cases then look
 * up the resulting country in the same table, so the code and mask returned must be those of its
 * row.
 */
#include "phone_mask/phone_number_mask.h"
#include "phone_mask/phone_number_mask_countries.h"
#include "printers.h"

#include <QSet>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// A second transcription of the table in another layout (compact rows, masks grouped by
// pattern), so that a slip in the code's table (a row moved, a code or a mask mistyped) shows.

// Every row as "<ISO> <main code>", in table order.
const char *const kRows
    = "AF +93, AL +355, DZ +213, US +1, AS +1, AD +376, AO +244, AI +1, AG +1, AR +54, AM +374, "
      "AW +297, AU +61, AT +43, AZ +994, BS +1, BH +973, BD +880, BB +1, BY +375, BE +32, "
      "BZ +501, BJ +229, BM +1, BT +975, BA +387, BW +267, BR +55, IO +246, BG +359, BF +226, "
      "BI +257, KH +855, CM +237, CA +1, CV +238, KY +1, CF +236, TD +235, CL +56, CN +86, "
      "CX +61, CO +57, KM +269, CG +242, CK +682, CR +506, HR +385, CU +53, CY +357, CZ +420, "
      "DK +45, DJ +253, DM +1767, DO +1809, EC +593, EG +20, SV +503, GQ +240, ER +291, EE +372, "
      "ET +251, FO +298, FJ +679, FI +358, FR +33, GF +594, PF +689, GA +241, GM +220, GE +995, "
      "DE +49, GH +233, GI +350, GR +30, GL +299, GD +1, GP +590, GU +1, GT +502, GN +224, "
      "GW +245, GY +592, HT +509, VA +379, HN +504, HU +36, HU +06, IS +354, IN +91, ID +62, "
      "IQ +964, IE +353, IL +972, IT +39, JM +1, JP +81, JO +962, KZ +7, KE +254, KI +686, "
      "KW +965, KG +996, LV +371, LB +961, LS +266, LR +231, LI +423, LT +370, LU +352, MG +261, "
      "MW +265, MY +60, MV +960, ML +223, MT +356, MH +692, MQ +596, MR +222, MU +230, YT +262, "
      "MX +52, MC +377, MN +976, ME +382, MS +1, MA +212, MM +95, NA +264, NR +674, NP +977, "
      "NL +31, AN +599, NC +687, NZ +64, NI +505, NE +227, NG +234, NU +683, NF +672, MP +1, "
      "NO +47, OM +968, PK +92, PW +680, PA +507, PG +675, PY +595, PE +51, PH +63, PL +48, "
      "PT +351, PR +1939, QA +974, RO +40, RW +250, WS +685, SM +378, SA +966, SN +221, RS +381, "
      "SC +248, SL +232, SG +65, SK +421, SI +386, SB +677, ZA +27, SS +211, ES +34, LK +94, "
      "SD +249, SR +597, SZ +268, SE +46, CH +41, TJ +992, TH +66, TG +228, TK +690, TO +676, "
      "TT +1, TN +216, TR +90, TM +993, TC +1, TV +688, UG +256, UA +380, AE +971, GB +44, "
      "UY +598, UZ +998, VU +678, WF +681, YE +967, ZM +260, ZW +263, BO +591, BN +673, CD +243, "
      "CI +225, FK +500, GG +44, HK +852, IR +98, KP +850, KR +82, LA +856, LY +218, MO +853, "
      "MK +389, FM +691, MD +373, MZ +258, PS +970, RE +262, RU +7, BL +590, SH +290, KN +1, "
      "LC +1, MF +590, PM +508, VC +1, ST +239, SO +252, SY +963, TW +886, TZ +255, TL +670, "
      "VE +58, VN +84, VG +1, VI +1";

// Rows with alternative codes: "<ISO>: <codes in order>".
const char *const kAlternatives[] = {
    "AS: +1684",
    "AI: +1264",
    "AG: +1268",
    "BS: +1242",
    "BB: +1246",
    "BM: +1441",
    "CA: +1204 +1236 +1226 +1306 +1367 +1403 +1506 +1709 +1782 +1867",
    "KY: +1345",
    "GD: +1473",
    "GU: +1671",
    "VA: +39",
    "JM: +1876",
    "KZ: +87 +77 +76",
    "YT: +262269 +262639",
    "MS: +1664",
    "MP: +1670",
    "TT: +1868",
    "TC: +1649",
    "GB: +447",
    "GG: +441534 +447700 +447797 +447829 +447937",
    "RE: +262262 +262263 +262692 +262693 +262976",
    "RU: +89 +88 +83 +84 +79",
    "KN: +1869",
    "LC: +1758",
    "VC: +1784",
    "VG: +1284",
    "VI: +1340",
};

// Each mask and the ISO codes of the rows that use it.
const std::pair<const char *, const char *> kMasks[] = {
    {"+### ### ####", "BZ BW IO BI CV KM ER FJ GM GT GW GY HT HN IS LI LT MG MV MH MR MU NR PW PA "
                      "PG WS SC TO BN FM ST"},
    {"+### ## ### ####",
     "AL AW BT KH CG HR CZ EC GQ ET FI GH IE IL LR MA SA SN RS SK SD TJ UA UZ ZM ZW CD LY SY TZ"},
    {"+# (###) ### ####", "US AS AI AG BS BB BM CA KY GD GU JM KZ MS MP TT TC KN LC VC VG VI"},
    {"+### # ### ####", "DZ BG BF CM CF TD CR CY DJ JO SZ TG KP MK PS"},
    {"+### #### ####", "KW LV LS ML MT MC NI OM QA TN UY HK MO"},
    {"+## ## ### ####", "AF CL IT JP MM NL PH PL ZA LK SE CH"},
    {"+### ### ### ####", "AD AM AZ BH BD BJ BA NP NG BO"},
    {"+## ### ### ####", "AT CO CU EG IN MX TR IR VE VN"},
    {"+## # ### ####", "AR DK GR HU MY TH KR"},
    {"+### ### ######", "GE GN KE KG PY UG MZ MF"},
    {"+### ## ######", "MN ME NA NE SL TM AE"},
    {"+### ######", "FO GA GL LU NC SR"},
    {"+### ### ## ## ##", "GF GP MQ YT RE BL"},
    {"+### #####", "GI KI SB TV VU FK"},
    {"+## #### ####", "AU NO SG"},
    {"+#### ### ####", "DM DO PR"},
    {"+### ## #### ####", "SV LA"},
    {"+### ### ###", "EE TL"},
    {"+## ## #########", "DE PE"},
    {"+### ## ### ###", "LB SO"},
    {"+### ########", "AN CI"},
    {"+## ### ### ###", "RO ES"},
    {"+### ####", "TK SH"},
    {"+### #### ### ####", "AO"},
    {"+### (##) ###-##-##", "BY"},
    {"+## ### ## ## ##", "BE"},
    {"+## (##) ####-####", "BR"},
    {"+## ### #### ####", "CN"},
    {"+## # #### ####", "CX"},
    {"+### ## ###", "CK"},
    {"+## # ## ## ## ##", "FR"},
    {"+### ## ## ## ##", "PF"},
    {"+### #### #######", "VA"},
    {"+## ## #### ####", "ID"},
    {"+### (##) ### #####", "IQ"},
    {"+### #########", "MW"},
    {"+## (#) ### ####", "NZ"},
    {"+### #######", "NU"},
    {"+### # ## ###", "NF"},
    {"+## ### #######", "PK"},
    {"+### ### ### ###", "PT"},
    {"### ### ###", "RW"},
    {"+### #### ######", "SM"},
    {"+### # ### ## ##", "SI"},
    {"+### #### #####", "SS"},
    {"+## #### ######", "GB"},
    {"+### ## ####", "WF"},
    {"+### # ######", "YE"},
    {"+## (#) #### ######", "GG"},
    {"+### ### #####", "MD"},
    {"+# (###) ###-##-##", "RU"},
    {"+### ## ## ##", "PM"},
    {"+### # #### ####", "TW"},
};

// Returns a reference because the searches below take begin() and end() from separate calls, and
// both must belong to the same list.
const QList<PhoneNumberMaskCountry> &table()
{
    return phoneNumberMaskCountries();
}

TEST(PhoneNumberMaskTable, HasTheRowsInOrderWithTheirMainCodes)
{
    QStringList rows;
    for (const auto &c : table())
        rows << c.isoCode + u' ' + c.dialCode;
    // The count is checked on its own, so a lost or added row shows as a number before the long
    // text comparison.
    EXPECT_EQ(rows.size(), 235);
    // Joining the rows makes their order count as well. KZ must stay ahead of RU, for example:
    // both have +7, and 74951234567 is expected to give KZ.
    EXPECT_EQ(rows.join(u", "), QString::fromLatin1(kRows));
}

TEST(PhoneNumberMaskTable, HasTheAlternativeCodesOfTwentySevenRows)
{
    // Rows without alternatives are left out, so a code added to a row that should have none
    // appears here as an extra entry.
    QStringList withAlternatives;
    for (const auto &c : table())
        if (!c.alternativeDialCodes.isEmpty())
            withAlternatives << c.isoCode + u": " + c.alternativeDialCodes.join(u' ');
    QStringList expected;
    for (const char *row : kAlternatives)
        expected << QString::fromLatin1(row);
    EXPECT_EQ(withAlternatives.size(), 27);
    // Listed in table order.
    EXPECT_EQ(withAlternatives, expected);
}

TEST(PhoneNumberMaskTable, GivesEveryRowItsMask)
{
    QSet<QString> masks;
    for (const auto &c : table())
        masks.insert(c.mask);
    // Counts distinct masks, so a mistyped one that equals no other raises the number.
    EXPECT_EQ(masks.size(), 53);
    QHash<QString, QString> maskOf;
    // Turns the grouping round, from mask with countries to country with mask. Both Hungarian rows
    // share the ISO code HU and therefore one entry.
    for (const auto &[mask, isoCodes] : kMasks)
        for (const QString &iso : QString::fromLatin1(isoCodes).split(u' '))
            maskOf.insert(iso, QString::fromUtf8(mask));
    // A country absent from kMasks yields an empty string here, so its row fails unless its own
    // mask is empty.
    for (const auto &c : table())
        EXPECT_EQ(c.mask, maskOf.value(c.isoCode)) << c.isoCode.toStdString();
}

TEST(PhoneNumberMaskTable, NamesTheTwoSpecialRows)
{
    // Hungary has two rows with one ISO code, and +36 must come before +06; only the name and the
    // code tell them apart.
    QStringList hungary;
    for (const auto &c : table())
        if (c.isoCode == u"HU")
            hungary << c.name + u' ' + c.dialCode;
    EXPECT_EQ(hungary, (QStringList{u"Hungary +36"_s, u"Hungary (Alternative) +06"_s}));
    const auto va = std::find_if(table().begin(), table().end(),
                                 [](const auto &c) { return c.isoCode == u"VA"; });
    EXPECT_EQ(va->name, u"Holy See (Vatican City State)");
    // The apply test finds a row by its country name, so a row without one could not be identified
    // there.
    for (const auto &c : table())
        EXPECT_FALSE(c.name.isEmpty()) << c.isoCode.toStdString();
}

struct MaskCase
{
    const char *name;
    // The text as typed. Separators do not hinder the search: +38 (050) 123-45-67 is read as
    // 380501234567 and found under +380.
    QString input;
    // Written without the mask's leading plus when a country is found. The default mask for
    // unknown prefixes does write it, as in +050 123 4567.
    QString number;
    QString isoCode; // empty: no country found
};
void PrintTo(const MaskCase &c, std::ostream *os)
{
    *os << c.name;
}

class PhoneNumberMaskApply : public ::testing::TestWithParam<MaskCase>
{};

// A longer matching code beats a shorter one: 12045550123 is Canada through +1204, not the United
// States through +1, and 447700900123 is GG through +447700, not GB through +447.
TEST_P(PhoneNumberMaskApply, FindsTheCountryAndWritesTheNumber)
{
    const MaskCase &c = GetParam();
    // After a match on an alternative code, as many leading digits as the main code has are
    // replaced by the main code. 89161234567 matches RU's +89, and its first digit becomes 7.
    // 390612345678 matches VA's +39, whose main code is 379, so 390 gives way to 379 and the rest
    // reads 6123 45678.
    const PhoneNumberMaskResult r = PhoneNumberMask::apply(c.input);
    EXPECT_EQ(r.number, c.number);
    EXPECT_EQ(r.isoCode, c.isoCode);
    // Without a country the other fields must be empty too, while number may still hold text.
    if (c.isoCode.isEmpty()) {
        EXPECT_TRUE(r.countryName.isEmpty() && r.dialCode.isEmpty() && r.mask.isEmpty());
    } else {
        // Searched by name and not by ISO code, because HU stands for two rows: 06301234567 must
        // return the code +06, not the +36 of the first one.
        const auto row = std::find_if(table().begin(), table().end(), [&](const auto &country) {
            return country.name == r.countryName;
        });
        // Ends the test before the end iterator would be dereferenced.
        ASSERT_NE(row, table().end());
        EXPECT_EQ(r.dialCode, row->dialCode);
        EXPECT_EQ(r.mask, row->mask);
    }
}

// The mask is filled from the left and stops with the last digit, so 1555 gives "1 (555" with the
// bracket open. Digits beyond the mask follow after a blank: 06301234567 has eleven, the Hungarian
// mask takes ten, and the 7 is appended. The default mask counts raw characters, so in "(050)
// 1234" the brackets and the blank use up places and the result is "+(05 0)  1234". The input 39
// matches VA but is shorter than 379, so it comes back unchanged and without a country.
INSTANTIATE_TEST_SUITE_P(
    PhoneMask, PhoneNumberMaskApply,
    ::testing::Values(
        MaskCase{"RussiaThroughSeventyNine", u"79161234567"_s, u"7 (916) 123-45-67"_s, u"RU"_s},
        MaskCase{"RussiaThroughEightNineGetsSeven", u"89161234567"_s, u"7 (916) 123-45-67"_s,
                 u"RU"_s},
        MaskCase{"PlainSevenIsKazakhstanFirst", u"74951234567"_s, u"7 (495) 123 4567"_s, u"KZ"_s},
        MaskCase{"VaticanAlternativeBeforeItaly", u"390612345678"_s, u"379 6123 45678"_s, u"VA"_s},
        MaskCase{"UnitedStatesFirstOfPlusOne", u"12025550123"_s, u"1 (202) 555 0123"_s, u"US"_s},
        MaskCase{"CanadaThroughItsAreaCode", u"12045550123"_s, u"1 (204) 555 0123"_s, u"CA"_s},
        MaskCase{"WrittenWithSeparators", u"+1 (242) 555-0100"_s, u"1 (242) 555 0100"_s, u"BS"_s},
        MaskCase{"UkraineWithPlusBlanksBrackets", u"+38 (050) 123-45-67"_s, u"380 50 123 4567"_s,
                 u"UA"_s},
        MaskCase{"MaskStopsWithTheLastDigit", u"1555"_s, u"1 (555"_s, u"US"_s},
        MaskCase{"LeftoverDigitsFollowABlank", u"06301234567"_s, u"06 3 012 3456 7"_s, u"HU"_s},
        MaskCase{"MaskWithoutPlus", u"250788123456"_s, u"250 788 123 456"_s, u"RW"_s},
        MaskCase{"LongestAlternativeWins", u"447700900123"_s, u"44 (7) 7009 00123"_s, u"GG"_s},
        MaskCase{"ShorterAlternative", u"447911123456"_s, u"44 7911 123456"_s, u"GB"_s},
        MaskCase{"ReunionBeforeMayotteByLongerCode", u"262262123456"_s, u"262 262 12 34 56"_s,
                 u"RE"_s},
        MaskCase{"MayotteFirstOfItsMainCode", u"262"_s, u"262"_s, u"YT"_s},
        MaskCase{"UnknownPrefixUsesDefaultMask", u"0501234567"_s, u"+050 123 4567"_s, {}},
        MaskCase{"DefaultMaskTakesTheTextAsGiven", u"(050) 1234"_s, u"+(05 0)  1234"_s, {}},
        MaskCase{"SeparatorsOnly", u" - ( ) "_s, {}, {}}, MaskCase{"Empty", {}, {}, {}},
        MaskCase{"ShorterThanTheFoundMainCode", u"39"_s, u"39"_s, {}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(PhoneNumberMask, SanitizeKeepsOnlyAsciiDigits)
{
    // The Arabic-Indic digits count as digits in Unicode but must be dropped, together with the
    // plus, the no-break space and the letter. The two expected literals join to 79164567.
    EXPECT_EQ(PhoneNumberMask::sanitize(u"+7 (916) ١٢٣-45\u00a067 x"_s), u"7916"
                                                                         u"4567");
}

} // namespace
