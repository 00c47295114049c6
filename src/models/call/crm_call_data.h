#pragma once

#include <QString>
#include <QStringList>
#include <nlohmann/json.hpp>
#include <optional>

// What the customer's CRM knows of a caller: the name parts, the addresses of the contact, deal
// and lead pages in the CRM, two integration flags and the organisations. One reader takes the
// CRM bridge's answer, a mini-CRM contact and the event channel's "crmData" payload alike.
struct CRMCallData
{
    std::optional<qint64> id;
    QString firstName;
    QString lastName;
    QString patronymic;
    QString contactLink;
    QString dealLink;
    QString leadLink;
    bool integrationIsActive = false;
    bool crmDataIsPresent = false;
    // The names of the organisations, in list order (each element is checked as a whole
    // organisation record when read).
    QStringList organizationsNames;

    // Throws JsonTypeError when json is not an object or a present member has another type.
    static CRMCallData fromJson(const nlohmann::ordered_json &json);

    // First name, patronymic and last name with runs of blanks made one, trimmed; none when all
    // three are empty.
    [[nodiscard]] std::optional<QString> getClientName() const;
    [[nodiscard]] QString getOrganizationsNamesText() const
    {
        return organizationsNames.join(QStringLiteral(", "));
    }
    [[nodiscard]] QStringList getOrganizationsNames() const { return organizationsNames; }

    // A pushed record over a loaded one: each text replaces the old one only when not empty, the
    // flags are always taken, the organisations stay.
    struct Changes
    {
        QString contactLink;
        bool crmDataIsPresent = false;
        QString dealLink;
        QString firstName;
        bool integrationIsActive = false;
        QString lastName;
        QString leadLink;
        QString patronymic;
    };
    [[nodiscard]] CRMCallData copyWith(const Changes &changes) const;
    [[nodiscard]] Changes asChanges() const
    {
        return {contactLink, crmDataIsPresent,    dealLink, firstName,
                integrationIsActive, lastName, leadLink, patronymic};
    }

    bool operator==(const CRMCallData &) const = default;
};
