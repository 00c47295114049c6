/*
 * Turns CRM answers of differing shapes into one record and lays a later record over an earlier
 * one. Reading tries a primary key and then its alternative for the first name and the three
 * links, and reduces organisations to their names. A wrong type throws out of the whole read, so
 * no partly filled record is returned.
 */
#include "crm_call_data.h"

#include "json/json_fields.h"
#include "json/json_type_error.h"

namespace {

using Json = nlohmann::ordered_json;
using namespace jsonfields;

// The first of the two keys whose value is not null; an empty text counts as a value.
QString firstText(const Json &json, const char *key, const char *otherKey)
{
    // Only a missing or null first key leads to the other one; a first key of the wrong type
    // throws even when the other is usable.
    if (find(json, key))
        return requireString(json, key);
    return stringOr(json, otherKey, QString());
}

// An organisation as the mini-CRM writes it; only its name is kept.
QString organizationName(const Json &json)
{
    requireObject(json, "organization");
    // These reads serve only as checks and their results are dropped: an organisation without
    // "deleted", say, fails the whole record.
    requireString(json, "@type");
    requireString(json, "@id");
    requireInt(json, "id");
    requireInt(json, "projectId");
    requireBool(json, "deleted");
    for (const char *key : {"externalId", "origin"})
        (void)optionalString(json, key);
    return requireString(json, "name");
}

} // namespace

CRMCallData CRMCallData::fromJson(const Json &json)
{
    requireObject(json, "CRMCallData");
    CRMCallData data;
    if (find(json, "id"))
        data.id = requireInt(json, "id");
    data.firstName = firstText(json, "firstName", "fullName");
    data.lastName = stringOr(json, "lastName", QString());
    data.patronymic = stringOr(json, "patronymic", QString());
    data.contactLink = firstText(json, "contact", "contactLink");
    data.dealLink = firstText(json, "deal", "dealLink");
    data.leadLink = firstText(json, "lead", "leadLink");
    data.integrationIsActive = boolOr(json, "integrationIsActive", false);
    data.crmDataIsPresent = boolOr(json, "crmDataIsPresent", false);
    // A missing or null list leaves the names empty, which is not an error.
    if (const Json *organizations = find(json, "organizations")) {
        if (!organizations->is_array())
            throw JsonTypeError(QStringLiteral("CRMCallData: organizations is not a list"));
        for (const Json &organization : *organizations)
            data.organizationsNames << organizationName(organization);
    }
    return data;
}

std::optional<QString> CRMCallData::getClientName() const
{
    if (firstName.isEmpty() && patronymic.isEmpty() && lastName.isEmpty())
        return std::nullopt;
    // An empty part leaves two blanks in a row: "Ann", "" and "Lee" join as "Ann  Lee", which
    // simplified() makes "Ann Lee".
    return QString(firstName + u' ' + patronymic + u' ' + lastName).simplified();
}

CRMCallData CRMCallData::copyWith(const Changes &c) const
{
    // Starting from a copy is what keeps id and the organisations, which Changes does not carry.
    CRMCallData out = *this;
    // An empty text means no change, so a stored text cannot be cleared this way.
    const auto take = [](QString &field, const QString &value) {
        if (!value.isEmpty())
            field = value;
    };
    take(out.contactLink, c.contactLink);
    take(out.dealLink, c.dealLink);
    take(out.firstName, c.firstName);
    take(out.lastName, c.lastName);
    take(out.leadLink, c.leadLink);
    take(out.patronymic, c.patronymic);
    // The flags have no "not given" value: a Changes left at its defaults sets both to false.
    out.crmDataIsPresent = c.crmDataIsPresent;
    out.integrationIsActive = c.integrationIsActive;
    return out;
}
