#pragma once

#include <QDateTime>
#include <QString>
#include <nlohmann/json.hpp>
#include <optional>

// Reading and writing the members of the stored and received JSON records. The require* readers
// throw JsonTypeError for a missing or null key or a value of another type; the *Or readers give
// the fallback for a missing or null key and throw for another type. Members are written in the
// order the caller adds them (ordered_json).
namespace jsonfields {

using Json = nlohmann::ordered_json;

// Throws unless json is an object; what names the record in the message.
void requireObject(const Json &json, const char *what);
// The member, or nullptr when it is missing or null.
const Json *find(const Json &object, const char *key);

qint64 requireInt(const Json &object, const char *key);
bool requireBool(const Json &object, const char *key);
QString requireString(const Json &object, const char *key);
// A number written with a fraction part (400.0); an integer (400) is another type.
double requireReal(const Json &object, const char *key);
const Json &requireMember(const Json &object, const char *key);
// The member, which must be a JSON list.
const Json &requireList(const Json &object, const char *key);

bool boolOr(const Json &object, const char *key, bool fallback);
QString stringOr(const Json &object, const char *key, const QString &fallback);
double realOr(const Json &object, const char *key, double fallback);
std::optional<QString> optionalString(const Json &object, const char *key);
std::optional<qint64> optionalInt(const Json &object, const char *key);
std::optional<bool> optionalBool(const Json &object, const char *key);
// ISO-8601 text read as a local date and time; a text that is not a date fails the read.
std::optional<QDateTime> optionalDateTime(const Json &object, const char *key);

QString toQString(const std::string &text);
std::string toStd(const QString &text);
Json toJson(const QString &text);
Json toJson(const std::optional<QString> &text);
// Local time, ISO-8601 with milliseconds and no zone: "2024-05-01T10:00:00.000".
Json toJson(const std::optional<QDateTime> &time);
// The compact JSON text; invalid UTF-8 never throws.
std::string dump(const Json &json);

} // namespace jsonfields
