/*
 * Converts a department to and from JSON, checking for an object before either key is read and
 * writing "id" ahead of "name".
 */
#include "account_department.h"

#include "json/json_fields.h"

AccountDepartment AccountDepartment::fromJson(const nlohmann::ordered_json &json)
{
    jsonfields::requireObject(json, "a department");
    return {jsonfields::requireInt(json, "id"), jsonfields::requireString(json, "name")};
}

nlohmann::ordered_json AccountDepartment::toJson() const
{
    nlohmann::ordered_json out;
    out["id"] = id;
    out["name"] = jsonfields::toJson(name);
    return out;
}
