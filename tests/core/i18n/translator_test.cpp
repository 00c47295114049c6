/*
 * Checks how a Translator looks up and fills in texts, which language codes it accepts and which
 * language it ends up with at start. Most tests build a Translator of their own, so they share no
 * state. The start tests call initialize() with the saved flag and the system locale, then start()
 * with the language from the settings. The last test goes through i18n() and the shared
 * translator, and therefore sets the language back when it is done.
 */
#include "i18n/translator.h"
#include "printers.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

TEST(Translator, FallsBackToTheKeyAndFillsNamedArgumentsOnce)
{
    Translator t;
    ASSERT_TRUE(t.setLanguage(QStringLiteral("uk")));
    EXPECT_EQ(t.translate(QStringLiteral("Online")), QStringLiteral("В мережі"));
    EXPECT_EQ(t.translate(QStringLiteral("No such text")), QStringLiteral("No such text"));
    EXPECT_EQ(
        t.translate(QStringLiteral("Accompanying_message_text"),
                    {{QStringLiteral("toManagerFio"), QStringLiteral("Олена")}}),
        QStringLiteral("Напишіть повідомлення для Олена, яке буде передано разом із діалогом"));
    // An argument that looks like a placeholder is not filled in again; unknown ones stay.
    EXPECT_EQ(t.translate(QStringLiteral("{a} and {b}, {c}"),
                          {{QStringLiteral("a"), QStringLiteral("{b}")},
                           {QStringLiteral("b"), QStringLiteral("B")}}),
              QStringLiteral("{b} and B, {c}"));
    // Without a closing brace this is plain text, even though an argument of that name is given.
    EXPECT_EQ(t.translate(QStringLiteral("{unclosed"),
                          {{QStringLiteral("unclosed"), QStringLiteral("x")}}),
              QStringLiteral("{unclosed"));
}

TEST(Translator, TakesOnlySupportedLanguagesAndTellsAChange)
{
    Translator t;
    // The spy has to be connected before the first setLanguage(), or it would miss the one signal
    // expected.
    QSignalSpy changes(&t, &Translator::languageChanged);
    ASSERT_TRUE(t.setLanguage(QStringLiteral("bg")));
    // Choosing the current language again succeeds but emits nothing, hence a count of 1 after two
    // calls.
    ASSERT_TRUE(t.setLanguage(QStringLiteral("bg")));
    EXPECT_EQ(changes.count(), 1);
    // Codes must match exactly: path parts, a file extension and capitals are refused, and a
    // refusal leaves both the language and its table as they were.
    for (const char *bad : {"de", "", "../en", "en/../ru", "ru.json", "EN"}) {
        EXPECT_FALSE(t.setLanguage(QString::fromUtf8(bad))) << bad;
        EXPECT_EQ(t.language(), QStringLiteral("bg"));
    }
    EXPECT_EQ(t.translate(QStringLiteral("Online")), QStringLiteral("На линия"));
}

struct LanguageChoice
{
    const char *name;
    // When true, a supported system locale wins over startLanguage; when false, the locale is not
    // considered, so bg_BG with the setting "de" ends in English although bg is supported.
    bool savedBefore;
    const char *systemLocale;
    const char *startLanguage;
    const char *expected;
};
void PrintTo(const LanguageChoice &c, std::ostream *os)
{
    *os << c.name;
}

class TranslatorStart : public testing::TestWithParam<LanguageChoice>
{};

TEST_P(TranslatorStart, PicksTheLanguage)
{
    const LanguageChoice c = GetParam();
    Translator t;
    // Only the language part of a locale counts: uk_UA selects uk.
    t.initialize(c.savedBefore, QLocale(QString::fromUtf8(c.systemLocale)));
    t.start(QString::fromUtf8(c.startLanguage));
    EXPECT_EQ(t.language(), QString::fromUtf8(c.expected));
}

INSTANTIATE_TEST_SUITE_P(
    Rules, TranslatorStart,
    testing::Values(
        LanguageChoice{"NothingSavedTakesTheSettings", false, "uk_UA", "ru", "ru"},
        LanguageChoice{"SavedBeforeTakesTheSystemLocale", true, "uk_UA", "ru", "uk"},
        LanguageChoice{"SavedBeforeUnsupportedLocaleTakesTheSettings", true, "de_DE", "pl", "pl"},
        LanguageChoice{"UnsupportedSettingsFallBackToEnglish", false, "bg_BG", "de", "en"},
        LanguageChoice{"CountryPartIsIgnored", false, "en_US", "ru_RU", "ru"},
        LanguageChoice{"SettingsLanguageOfAnotherMachineIsChecked", false, "en_US", "../../etc",
                       "en"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(Translator, TheStartLanguageIsTheFallback)
{
    Translator t;
    // French is not supported, so the language given to start() is taken, and it becomes the
    // fallback too.
    t.initialize(true, QLocale(QStringLiteral("fr_FR")));
    t.start(QStringLiteral("pl"));
    EXPECT_EQ(t.fallbackLanguage(), QStringLiteral("pl"));
    EXPECT_EQ(t.language(), QStringLiteral("pl"));
}

TEST(Translator, LiteralKeysOfEveryFormReachTheTable)
{
    translator->setLanguage(QStringLiteral("ru"));
    EXPECT_EQ(i18n("Online"), QStringLiteral("В сети"));
    EXPECT_EQ(i18n(u"Online"), QStringLiteral("В сети"));
    EXPECT_EQ(i18n(QStringLiteral("Online")), QStringLiteral("В сети"));
    // The key holds a typographic apostrophe and ends in a blank; both belong to it and must match
    // the table exactly.
    EXPECT_EQ(i18n("Your SIP account is logged in from another device. If it wasn’t you, contact "),
              QStringLiteral(
                  "В вашу SIP-учётную запись выполнен вход с другого устройства. Если это были "
                  "не вы, обратитесь в "));
    // Later tests in the same process use this translator as well.
    translator->setLanguage(QStringLiteral("en"));
}
