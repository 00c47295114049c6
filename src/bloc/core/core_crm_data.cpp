#include "core_crm_data.h"

#include "json/json_fields.h"
#include "json/json_type_error.h"

CRMCallData crmCallDataFromJson(const nlohmann::ordered_json &json)
{
    using namespace jsonfields;
    requireObject(json, "crmData");
    CRMCallData data;
    QString first = stringOr(json, "firstName", QString());
    if (first.isEmpty())
        first = stringOr(json, "fullName", QString());
    QStringList parts;
    for (const QString &part : {first, stringOr(json, "patronymic", QString()),
                                stringOr(json, "lastName", QString())})
        if (!part.trimmed().isEmpty())
            parts << part.trimmed();
    if (!parts.isEmpty())
        data.clientName = parts.join(u' ');
    if (const Json *organizations = find(json, "organizations")) {
        if (!organizations->is_array())
            throw JsonTypeError(QStringLiteral("crmData: organizations is not a list"));
        for (const Json &organization : *organizations) {
            requireObject(organization, "organization");
            const QString name = stringOr(organization, "name", QString());
            if (!name.isEmpty())
                data.organizationsNames << name;
        }
    }
    return data;
}
