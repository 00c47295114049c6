#include "check_helpers.h"

#include <QRegularExpression>

namespace {
// The expressions are kept as the service writes them (JavaScript). PCRE2 differs in two places
// that matter here, so they are translated when compiled:
// - "\s" is JavaScript's white-space set (PCRE2's is ASCII-only, and turning on Unicode
//   properties would also widen "\d" beyond ASCII digits);
// - "$" without the multiline flag matches only at the very end ("\z"; PCRE2's "$" also matches
//   before a final line feed).
// Every "\s" of these expressions stands inside a character class, and "$" only at the end.
const QString kJsWhiteSpace = QStringLiteral(
    "\\t\\n\\x{0B}\\f\\r \\x{A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}\\x{2029}\\x{202F}"
    "\\x{205F}\\x{3000}\\x{FEFF}");

QRegularExpression fromJavaScript(const char *expression)
{
    QString pattern = QString::fromUtf8(expression);
    pattern.replace(QStringLiteral("\\s"), kJsWhiteSpace);
    if (pattern.endsWith(u"$)"))
        pattern = pattern.chopped(2) + u"\\z)";
    else if (pattern.endsWith(u'$'))
        pattern = pattern.chopped(1) + u"\\z";
    QRegularExpression re(pattern);
    Q_ASSERT(re.isValid());
    return re;
}

bool test(const QRegularExpression &re, const QString &text)
{
    return re.match(text).hasMatch();
}
} // namespace

bool checkNumberIsSip(const QString &text)
{
    static const QRegularExpression re = fromJavaScript(R"(^[a-zA-Z]+)");
    return test(re, text);
}

bool checkIsName(const QString &text)
{
    static const QRegularExpression re = fromJavaScript(R"((.*)([a-zA-Zа-яА-Я]{1,})(.*))");
    return test(re, text);
}

bool checkNumberIsFull(const QString &text)
{
    static const QRegularExpression re = fromJavaScript(R"((^\+[1-9]\d{1,14}$))");
    return test(re, text);
}

bool checkNumberIsValid(const QString &text)
{
    static const QRegularExpression re = fromJavaScript(R"((^[\+]?[0-9\-()\s]+\d{1,16}$))");
    return test(re, text);
}

bool checkIsEmail(const QString &text)
{
    // "+-/" inside the first class is a range ("+" to "/"), as in the original.
    static const QRegularExpression re
        = fromJavaScript(R"(^[a-zA-Z0-9.a-zA-Z0-9!#$%&'*+-/=?^_`{|}~]+@[a-zA-Z0-9]+\.[a-zA-Z]+)");
    return test(re, text);
}

// In both classes below "j́" is two members: "j" and the combining acute accent (U+0301).
bool checkContactNameIsValid(const QString &text)
{
    static const QRegularExpression re = fromJavaScript(
        R"(^[0-9а-яА-Яa-zA-ZÀ-Žá-žіІїЇёЁґҐЄєáäâàæãåāçéëêèęėēíïìîįīj́ñńóöôòõœøōúüûùū\s'ʼ`-]*$)");
    return test(re, text);
}

bool checkStringIsValid(const QString &text)
{
    static const QRegularExpression re = fromJavaScript(
        R"(^[а-яА-Яa-zA-ZÀ-Žá-žіІїЇёЁґҐЄєáäâàæãåāçéëêèęėēíïìîįīj́ñńóöôòõœøōúüûùū\d\s().:_'ʼ`/-]*$)");
    return test(re, text);
}
