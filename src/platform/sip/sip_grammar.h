#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>
#include <optional>

// Small pieces of the RFC 3261 grammar shared by the URI, header and message code.
namespace SipGrammar {

// token = 1*(alphanum / "-" / "." / "!" / "%" / "*" / "_" / "+" / "`" / "'" / "~")
bool isToken(QStringView text);
// True when text holds CR, LF or NUL: such a value would change the message it is put into.
bool hasLineBreakOrNul(QStringView text);
// True when text holds any control character other than horizontal tab.
bool hasControlChars(QStringView text);

// A quoted-string with '"' and '\' escaped; control characters other than HT are dropped.
QString quote(QStringView text);
// The content of a quoted-string (quotes removed, quoted-pairs resolved); text that is not quoted
// comes back trimmed.
QString unquote(QStringView text);

// Percent-escapes every character of text that is neither unreserved nor in extraAllowed, as UTF-8.
QString escape(QStringView text, QStringView extraAllowed);
// Resolves %XX escapes (UTF-8); nothing on a malformed escape.
std::optional<QString> unescape(QStringView text);

// Splits at separator where it stands outside quoted strings and outside <...>; parts are trimmed
// and empty parts dropped.
QStringList splitOutside(QStringView text, QChar separator);

// Parses ";name=value;flag" parameter lists (the leading ';' is optional); values keep their quotes
// unless unquoteValues. Nothing when a name is not a token.
struct Param
{
    QString name;
    QString value;
    bool operator==(const Param &) const = default;
};
using Params = QList<Param>;
std::optional<Params> parseParams(QStringView text, bool unquoteValues);
// First value of name (case-insensitive), or nothing.
std::optional<QString> paramValue(const Params &params, QStringView name);
// Replaces the first parameter called name, or appends it.
void setParam(Params &params, const QString &name, const QString &value);
void removeParam(Params &params, QStringView name);

} // namespace SipGrammar
