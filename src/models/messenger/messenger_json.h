#pragma once

#include <nlohmann/json.hpp>
#include <QString>
#include <stdexcept>
#include <string>

// Required-member reads for the messenger records. A missing or mistyped member is a failed type
// check: the thrown text says "is not a subtype of", which the API error model reads as
// "unable to process".
namespace messenger_json {

using Json = nlohmann::ordered_json;

inline std::string typeName(const Json &value)
{
    switch (value.type()) {
    case Json::value_t::null: return "Null";
    case Json::value_t::boolean: return "bool";
    case Json::value_t::string: return "String";
    case Json::value_t::object: return "Map";
    case Json::value_t::array: return "List";
    case Json::value_t::number_float: return "double";
    default: return "int";
    }
}

[[noreturn]] inline void fail(const Json &value, const char *expected, const char *key)
{
    throw std::runtime_error("type '" + typeName(value) + "' is not a subtype of type '" + expected
                             + "' in \"" + key + "\"");
}

inline const Json &member(const Json &object, const char *key)
{
    static const Json null;
    if (!object.is_object())
        fail(object, "Map", key);
    const auto it = object.find(key);
    return it == object.end() ? null : *it;
}

inline QString requiredString(const Json &object, const char *key)
{
    const Json &value = member(object, key);
    if (!value.is_string())
        fail(value, "String", key);
    return QString::fromStdString(value.get<std::string>());
}

} // namespace messenger_json
