/*
 * Reads JSON members with a strict type check and no conversion between types. The readers by key
 * fetch through member, which turns a missing member into null, and the check that follows then
 * rejects it with the key as the place of the failure. Objects come back as references into the
 * caller's JSON, so that document must outlive them.
 */
#include "json_read.h"

#include "json_type_error.h"

namespace json_read {

namespace {
const Json &nullValue()
{
    // Static because member returns a reference to it, which must stay valid after the call.
    static const Json value;
    return value;
}
} // namespace

std::string typeName(const Json &value)
{
    switch (value.type()) {
    case Json::value_t::null: return "Null";
    case Json::value_t::boolean: return "bool";
    case Json::value_t::string: return "String";
    case Json::value_t::object: return "Map";
    case Json::value_t::array: return "List";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned: return "int";
    case Json::value_t::number_float: return "double";
    default: return "Object";
    }
}

const Json &member(const Json &object, const char *key)
{
    // Checked first because find on an array or a string would not report the wrong type.
    if (!object.is_object())
        throw JsonTypeError(typeName(object), "Map", key);
    const auto it = object.find(key);
    return it == object.end() ? nullValue() : *it;
}

bool asBool(const Json &value, const char *where)
{
    if (!value.is_boolean())
        throw JsonTypeError(typeName(value), "bool", where);
    return value.get<bool>();
}

QString asString(const Json &value, const char *where)
{
    if (!value.is_string())
        throw JsonTypeError(typeName(value), "String", where);
    return QString::fromStdString(value.get<std::string>());
}

const Json &asObject(const Json &value, const char *where)
{
    if (!value.is_object())
        throw JsonTypeError(typeName(value), "Map", where);
    return value;
}

bool boolean(const Json &object, const char *key)
{
    return asBool(member(object, key), key);
}

QString string(const Json &object, const char *key)
{
    return asString(member(object, key), key);
}

qint64 integer(const Json &object, const char *key)
{
    const Json &value = member(object, key);
    // True for signed and unsigned integers alike, but not for 5.0, which is stored as a float and
    // fails as "double".
    if (!value.is_number_integer())
        throw JsonTypeError(typeName(value), "int", key);
    return value.get<qint64>();
}

const Json &object(const Json &object, const char *key)
{
    return asObject(member(object, key), key);
}

} // namespace json_read
