#pragma once

#include "mini_crm/client.h"

#include <QString>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>

// The editor's draft of one direction. The text is shared with the field that edits it (compared
// by identity, like the field's controller); hasError is set and cleared by the field's check.
struct TextFieldData
{
    std::shared_ptr<QString> text = std::make_shared<QString>();
    qint64 id = 0;
    ClientContactType type = ClientContactType::phone;
    QString name;
    bool isNew = false;
    bool hasError = false;
    std::optional<QString> originalValue;
    std::optional<QString> atId;

    // The draft of a direction as it stands (saved or new).
    static TextFieldData fromContact(const ClientContact &contact);

    // One element of a save request's "contactDirections": {"@id"} for an unchanged saved
    // direction, {"value", "@id"} for a changed one, {"value", "name", "@type", "type"} for a new
    // one.
    [[nodiscard]] nlohmann::ordered_json toJson() const;

    friend bool operator==(const TextFieldData &a, const TextFieldData &b)
    {
        return a.text == b.text && a.id == b.id && a.type == b.type && a.name == b.name
               && a.isNew == b.isNew && a.hasError == b.hasError;
    }
};
