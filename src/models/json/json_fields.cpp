/*
 * Gives typed access to the members of a JSON object and turns failures into JsonTypeError.
 * Lookups go through find, which treats an absent member and a null one alike; the require readers
 * then throw, the Or readers return a fallback, and the optional ones return an empty optional. A
 * typed reader throws for a present member of the wrong type, whatever its family. The rest
 * converts between Qt and standard texts and writes values back as JSON.
 */
#include "json_fields.h"

#include "json/json_type_error.h"

namespace jsonfields {

namespace {

// Used where one test covers both absence and a wrong type, so the message names both.
[[noreturn]] void fail(const char *key, const char *expected)
{
    throw JsonTypeError(u"\"" + QString::fromUtf8(key) + u"\" is missing or not "
                        + QString::fromUtf8(expected));
}

// For a member already known to be present, so the message speaks of its type or value only.
[[noreturn]] void wrongType(const char *key, const char *expected)
{
    throw JsonTypeError(u"\"" + QString::fromUtf8(key) + u"\" is not "
                        + QString::fromUtf8(expected));
}

} // namespace

void requireObject(const Json &json, const char *what)
{
    if (!json.is_object())
        throw JsonTypeError(QString::fromUtf8(what) + u" is not a JSON map");
}

// The pointer refers into object and is valid only while that object lives unchanged. On a value
// that is not an object the library's find gives end, so the member counts as absent.
const Json *find(const Json &object, const char *key)
{
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return nullptr;
    return &*it;
}

const Json &requireMember(const Json &object, const char *key)
{
    const Json *value = find(object, key);
    if (!value)
        throw JsonTypeError(u"\"" + QString::fromUtf8(key) + u"\" is missing");
    return *value;
}

const Json &requireList(const Json &object, const char *key)
{
    const Json &list = requireMember(object, key);
    if (!list.is_array())
        wrongType(key, "a list");
    return list;
}

qint64 requireInt(const Json &object, const char *key)
{
    const Json *value = find(object, key);
    if (!value || !value->is_number_integer())
        fail(key, "an integer");
    // The parser stores non-negative integers as unsigned, so 9223372036854775808, one above the
    // qint64 maximum, passes the integer test; without this check the conversion would wrap to a
    // negative number.
    if (value->is_number_unsigned()
        && value->get<quint64>() > quint64(std::numeric_limits<qint64>::max()))
        wrongType(key, "an integer in range");
    return value->get<qint64>();
}

bool requireBool(const Json &object, const char *key)
{
    const Json *value = find(object, key);
    if (!value || !value->is_boolean())
        fail(key, "a bool");
    return value->get<bool>();
}

QString requireString(const Json &object, const char *key)
{
    const Json *value = find(object, key);
    if (!value || !value->is_string())
        fail(key, "a text");
    return toQString(value->get_ref<const std::string &>());
}

double requireReal(const Json &object, const char *key)
{
    const Json *value = find(object, key);
    // An integer such as 5 is refused here, while 5.0 is read.
    if (!value || !value->is_number_float())
        fail(key, "a real number");
    return value->get<double>();
}

bool boolOr(const Json &object, const char *key, bool fallback)
{
    const Json *value = find(object, key);
    if (!value)
        return fallback;
    // The fallback covers absence only; a wrong type is still an error.
    if (!value->is_boolean())
        wrongType(key, "a bool");
    return value->get<bool>();
}

QString stringOr(const Json &object, const char *key, const QString &fallback)
{
    return optionalString(object, key).value_or(fallback);
}

double realOr(const Json &object, const char *key, double fallback)
{
    const Json *value = find(object, key);
    if (!value)
        return fallback;
    if (!value->is_number_float())
        wrongType(key, "a real number");
    return value->get<double>();
}

std::optional<QString> optionalString(const Json &object, const char *key)
{
    const Json *value = find(object, key);
    if (!value)
        return std::nullopt;
    if (!value->is_string())
        wrongType(key, "a text");
    return toQString(value->get_ref<const std::string &>());
}

std::optional<qint64> optionalInt(const Json &object, const char *key)
{
    const Json *value = find(object, key);
    if (!value)
        return std::nullopt;
    if (!value->is_number_integer())
        wrongType(key, "an integer");
    return value->get<qint64>();
}

std::optional<bool> optionalBool(const Json &object, const char *key)
{
    const Json *value = find(object, key);
    if (!value)
        return std::nullopt;
    if (!value->is_boolean())
        wrongType(key, "a boolean");
    return value->get<bool>();
}

std::optional<QDateTime> optionalDateTime(const Json &object, const char *key)
{
    const std::optional<QString> text = optionalString(object, key);
    if (!text)
        return std::nullopt;
    const QDateTime time = QDateTime::fromString(*text, Qt::ISODateWithMs);
    if (!time.isValid())
        wrongType(key, "a date and time");
    return time.toLocalTime();
}

QString toQString(const std::string &text)
{
    // The explicit length keeps NUL characters inside the text.
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

std::string toStd(const QString &text)
{
    return text.toStdString();
}

Json toJson(const QString &text)
{
    return toStd(text);
}

Json toJson(const std::optional<QString> &text)
{
    // An empty optional is written as null, which the readers above take as absent.
    return text ? Json(toStd(*text)) : Json(nullptr);
}

Json toJson(const std::optional<QDateTime> &time)
{
    // Local time is written without an offset, and optionalDateTime reads such a text back as
    // local time.
    return time ? Json(toStd(time->toLocalTime().toString(Qt::ISODateWithMs))) : Json(nullptr);
}

std::string dump(const Json &json)
{
    // Invalid UTF-8 is replaced rather than thrown on, and the indent -1 gives compact output on
    // one line.
    return json.dump(-1, ' ', false, Json::error_handler_t::replace);
}

} // namespace jsonfields
