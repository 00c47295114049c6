// Every key the code passes to i18n() as a literal must be in all five tables, translated: a new
// text without its translations fails here. The tables must also agree with each other.
#include "i18n/translator.h"
#include "printers.h"

#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <gtest/gtest.h>

namespace {

// Keys whose translation may read like the English text: the product's and the protocol's names.
const QSet<QString> sameInEveryLanguage = {QStringLiteral("Vantrel"), QStringLiteral("SIP")};

// The source with comments blanked out, string and character literals kept.
QString withoutComments(const QString &source)
{
    QString out;
    out.reserve(source.size());
    enum { Code, Line, Block, String, Char } state = Code;
    for (qsizetype i = 0; i < source.size(); ++i) {
        const QChar c = source[i];
        const QChar next = i + 1 < source.size() ? source[i + 1] : QChar();
        switch (state) {
        case Code:
            if (c == u'/' && next == u'/') {
                state = Line;
                ++i;
                continue;
            }
            if (c == u'/' && next == u'*') {
                state = Block;
                ++i;
                continue;
            }
            if (c == u'"')
                state = String;
            else if (c == u'\'')
                state = Char;
            out += c;
            break;
        case Line:
            if (c == u'\n') {
                state = Code;
                // The line break after a // comment stays, so the code before and after it does
                // not run together.
                out += c;
            }
            break;
        case Block:
            if (c == u'*' && next == u'/') {
                state = Code;
                ++i;
            }
            break;
        case String:
        case Char:
            out += c;
            if (c == u'\\' && i + 1 < source.size()) {
                out += next;
                ++i;
            } else if ((state == String && c == u'"') || (state == Char && c == u'\'')) {
                state = Code;
            }
            break;
        }
    }
    return out;
}

// The text of one C++ string literal body (without quotes).
QString unescape(const QString &body)
{
    QString out;
    for (qsizetype i = 0; i < body.size(); ++i) {
        // A backslash at the very end has nothing to escape and is copied as it is.
        if (body[i] != u'\\' || i + 1 == body.size()) {
            out += body[i];
            continue;
        }
        const QChar e = body[++i];
        if (e == u'n')
            out += u'\n';
        else if (e == u't')
            out += u'\t';
        else if (e == u'u' && i + 4 < body.size()) {
            out += QChar(body.mid(i + 1, 4).toUShort(nullptr, 16));
            i += 4;
        } else
            out += e; // \" \\ \'
    }
    return out;
}

// Literal keys of i18n("..."), i18n(u"..."), i18n(QStringLiteral("...")), adjacent literals joined.
QStringList keysIn(const QString &source)
{
    // The lookbehind refuses names that merely end in i18n and calls written after a dot, an arrow
    // or a scope. The capture takes a run of literals at the start of the first argument, so
    // i18n(someVariable) does not match and later arguments are not part of the key.
    static const QRegularExpression call(QStringLiteral(
        R"((?<![\w.>:])i18n\s*\(\s*(?:QStringLiteral\s*\(\s*)?((?:(?:u8|u|U|L)?"(?:[^"\\\n]|\\.)*"\s*)+))"));
    // Picks the bodies out of that run, leaving prefixes, quotes and the blanks between literals
    // behind.
    static const QRegularExpression literal(QStringLiteral(R"re("((?:[^"\\\n]|\\.)*)")re"));
    QStringList keys;
    auto calls = call.globalMatch(withoutComments(source));
    while (calls.hasNext()) {
        const QString literals = calls.next().captured(1);
        // Each part is unescaped on its own and appended, so "Wait"  "ing" gives the one key
        // Waiting, as the compiler would join them.
        QString key;
        auto parts = literal.globalMatch(literals);
        while (parts.hasNext())
            key += unescape(parts.next().captured(1));
        keys << key;
    }
    return keys;
}

// Runs keysIn over the .cpp and .h files below src and notes where each key occurs; a key used
// twice in one file lists that file twice.
QMap<QString, QStringList> keysInSources()
{
    QMap<QString, QStringList> where; // key -> files
    QDirIterator files(QStringLiteral(TPX_SOURCE_DIR "/src"),
                       {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files,
                       QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = files.next();
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        // sizeof counts the literal's closing null, which makes up for the slash after the
        // directory: with "/a/b" it is 5, and "/a/b/src/x.cpp" is shortened to "src/x.cpp".
        for (const QString &key : keysIn(QString::fromUtf8(file.readAll())))
            where[key] << path.mid(qsizetype(sizeof(TPX_SOURCE_DIR)));
    }
    return where;
}

// Collects the names in {name} marks as a set, so a translation may reorder or repeat them but not
// lose, add or rename one.
QSet<QString> placeholders(const QString &text)
{
    static const QRegularExpression name(QStringLiteral(R"(\{(\w+)\})"));
    QSet<QString> out;
    auto it = name.globalMatch(text);
    while (it.hasNext())
        out << it.next().captured(1);
    return out;
}

// One letter is enough, so a translation that mixes in Latin names such as SIP still passes.
bool hasCyrillic(const QString &text)
{
    for (const QChar c : text)
        if (c.script() == QChar::Script_Cyrillic)
            return true;
    return false;
}

} // namespace

TEST(TranslationTables, TheKeyScannerFindsTheFormsTheCodeUses)
{
    const QString source = QStringLiteral(R"cpp(
        label->setText(i18n("Online"));
        x = i18n(QStringLiteral("Do not \"disturb\""), {{u"a"_s, name}});
        y = i18n(u"Wait"  "ing\u2019s");
        // i18n("In a comment")
        /* i18n("In a block") */
        z = QObject::tr("Qt's own");  w = obj.tr("member"); v = attr("no");
        u = i18n(someVariable);
    )cpp");
    EXPECT_EQ(keysIn(source),
              (QStringList{QStringLiteral("Online"), QStringLiteral("Do not \"disturb\""),
                           QStringLiteral("Waiting\u2019s")}));
}

TEST(TranslationTables, EveryKeyOfTheCodeIsInEveryTable)
{
    const QMap<QString, QStringList> used = keysInSources();
    // With a wrong source directory the map would be empty and the loops below would pass without
    // checking a single key.
    ASSERT_FALSE(used.isEmpty()) << "no i18n() keys found under " TPX_SOURCE_DIR "/src";
    for (const QString &lang : Translator::supportedLanguages()) {
        bool ok = false;
        const QHash<QString, QString> table = Translator::loadTable(lang, &ok);
        // Stops at a table that does not load; otherwise every key would be reported as missing
        // from it.
        ASSERT_TRUE(ok) << lang.toStdString();
        for (auto it = used.cbegin(); it != used.cend(); ++it)
            EXPECT_TRUE(table.contains(it.key()))
                << "\"" << it.key().toStdString() << "\" (used in "
                << it.value().first().toStdString() << ") is missing from " << lang.toStdString()
                << ".json";
    }
}

TEST(TranslationTables, AllTablesHaveTheSameKeysWithRealTranslations)
{
    const QHash<QString, QString> english = Translator::loadTable(QStringLiteral("en"));
    // If no table loaded, all key sets would be equally empty and the comparisons below would
    // succeed.
    ASSERT_FALSE(english.isEmpty());
    for (const QString &lang : Translator::supportedLanguages()) {
        const QHash<QString, QString> table = Translator::loadTable(lang);
        EXPECT_EQ(QSet<QString>(table.keyBegin(), table.keyEnd()),
                  QSet<QString>(english.keyBegin(), english.keyEnd()))
            << lang.toStdString() << ".json has other keys than en.json";
        for (auto it = table.cbegin(); it != table.cend(); ++it) {
            const std::string where = lang.toStdString() + ": \"" + it.key().toStdString() + "\"";
            EXPECT_FALSE(it.value().trimmed().isEmpty()) << where;
            // A mark that differs from the English one would get no argument and show up in the
            // text as {name}.
            EXPECT_EQ(placeholders(it.value()), placeholders(english.value(it.key()))) << where;
            // English compared with itself would always fail the next check.
            if (lang == u"en" || sameInEveryLanguage.contains(it.key()))
                continue;
            EXPECT_NE(it.value(), english.value(it.key())) << where << " is not translated";
            // Polish uses Latin letters, so differing from the English text is all that can be
            // asked of it here.
            if (lang != u"pl") {
                EXPECT_TRUE(hasCyrillic(it.value())) << where << " is not translated";
            }
        }
    }
}
