#pragma once

#include <nlohmann/json.hpp>
#include <QString>

// Typed reads of JSON members for the answers of the service. A missing member or one of another
// type throws JsonTypeError (a failed type check), which the API error model turns into
// UnableToProcess.
namespace json_read {

using Json = nlohmann::ordered_json;

// The JSON type name used in failure texts ("Null", "bool", "String", "Map", "List", "num").
std::string typeName(const Json &value);

// The member key of object (object must be a map; a missing member reads as null).
const Json &member(const Json &object, const char *key);

bool boolean(const Json &object, const char *key);
QString string(const Json &object, const char *key);
qint64 integer(const Json &object, const char *key);
const Json &object(const Json &object, const char *key);

// The value itself, checked.
bool asBool(const Json &value, const char *where);
QString asString(const Json &value, const char *where);
const Json &asObject(const Json &value, const char *where);

} // namespace json_read
