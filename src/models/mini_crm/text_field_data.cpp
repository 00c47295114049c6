/*
 * Turns a contact direction into an editor's draft and the draft into one element of a save
 * request, whose keys depend on isNew, atId and whether the text still equals originalValue.
 */
#include "text_field_data.h"

#include "json/json_fields.h"

TextFieldData TextFieldData::fromContact(const ClientContact &contact)
{
    TextFieldData draft;
    // A new string, so editing the draft leaves the contact's value unchanged.
    draft.text = std::make_shared<QString>(contact.value);
    draft.id = contact.id;
    draft.type = contact.type;
    draft.name = contact.name;
    // Decided by the missing atId; contact.isNew is not consulted.
    draft.isNew = !contact.atId.has_value();
    draft.originalValue = contact.value;
    draft.atId = contact.atId;
    return draft;
}

nlohmann::ordered_json TextFieldData::toJson() const
{
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    const QString current = text ? *text : QString();
    if (!originalValue || *originalValue != current || isNew)
        out["value"] = jsonfields::toStd(current);
    if (isNew)
        out["name"] = jsonfields::toStd(name);
    if (!isNew && atId) {
        out["@id"] = jsonfields::toStd(*atId);
        return out;
    }
    out["@type"] = "ContactDirections";
    out["type"] = jsonfields::toStd(clientContactTypeName(type));
    return out;
}
