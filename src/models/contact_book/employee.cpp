/*
 * Turns the staff directory's JSON into employees with their contacts and into departments.
 * Reading goes from the outside in: an employee reads its directions, which read two lists of
 * contacts, and each level first checks that it has a JSON object. An exception at one level
 * passes through the ones above, so no half-read employee is returned. Wrong JSON types raise
 * JsonTypeError, while an unlisted contact kind raises AppError.
 */
#include "employee.h"

#include "helpers/str_helper.h"
#include "logging/app_error.h"
#include "json/json_fields.h"
#include "json/json_type_error.h"

using Json = nlohmann::ordered_json;

using jsonfields::requireList;

EmployeeContact EmployeeContact::fromJson(const Json &json)
{
    jsonfields::requireObject(json, "an employee contact");
    EmployeeContact contact;
    const QString type = jsonfields::requireString(json, "type");
    // The comparison is exact, so "SIP" matches no branch and ends in the throw; the text
    // "unknown" is a listed kind of its own, not a fallback for others.
    if (type == u"sip")
        contact.type = EmployeeContactType::sip;
    else if (type == u"outerSip")
        contact.type = EmployeeContactType::outerSip;
    else if (type == u"phone")
        contact.type = EmployeeContactType::phone;
    else if (type == u"unknown")
        contact.type = EmployeeContactType::unknown;
    else
        throw AppError(QStringLiteral("an employee contact type is not one of the four kinds"));
    contact.direction = jsonfields::requireString(json, "direction");
    return contact;
}

EmployeeContacts EmployeeContacts::fromJson(const Json &json)
{
    jsonfields::requireObject(json, "the employee's directions");
    EmployeeContacts contacts;
    for (const Json &item : requireList(json, "main"))
        contacts.main << EmployeeContact::fromJson(item);
    for (const Json &item : requireList(json, "additional"))
        contacts.additional << EmployeeContact::fromJson(item);
    return contacts;
}

Employee Employee::fromJson(const Json &json, qint64 myStaffId)
{
    jsonfields::requireObject(json, "an employee");
    Employee employee;
    employee.staffId = jsonfields::requireString(json, "staffId");
    employee.status = jsonfields::requireBool(json, "status") ? EmployeeStatus::online
                                                              : EmployeeStatus::offline;
    employee.fio = jsonfields::requireString(json, "fio");
    employee.email = jsonfields::requireString(json, "email");
    // The one member here that may be absent or null; a present value that is not text still
    // throws.
    employee.nexaId = jsonfields::optionalString(json, "nexaId");
    employee.extensionNumber = jsonfields::requireString(json, "extensionNumber");
    employee.directions = EmployeeContacts::fromJson(jsonfields::requireMember(json, "directions"));
    for (const Json &id : requireList(json, "departments")) {
        // The check comes before the get because the library would otherwise throw its own
        // exception type instead of JsonTypeError.
        if (!id.is_string())
            throw JsonTypeError(QStringLiteral("a department id is not a text"));
        employee.departments << jsonfields::toQString(id.get<std::string>());
    }
    // Compared as text, so a signed-in id of 17 matches "17" but not "017".
    employee.isMe = QString::number(myStaffId) == employee.staffId;
    return employee;
}

QString Employee::initials() const
{
    return StrHelper::getInitials(fio);
}

Department Department::fromJson(const Json &json)
{
    jsonfields::requireObject(json, "a department");
    Department department;
    department.id = jsonfields::requireString(json, "id");
    department.name = jsonfields::requireString(json, "name");
    department.projectId = jsonfields::requireString(json, "project_id");
    department.extensionNumber = jsonfields::requireString(json, "extension_number");
    return department;
}

QString Department::initials() const
{
    return StrHelper::getInitials(name);
}
