#pragma once

#include <QString>
#include <QStringList>
#include <optional>

// What the CRM knows of a caller, as far as the call records use it: the client's name and the
// names of the client's organisations. The full record belongs to the CRM look-up; this is the
// part the call state machine reads.
struct CRMCallData
{
    std::optional<QString> clientName;
    QStringList organizationsNames;

    [[nodiscard]] std::optional<QString> getClientName() const { return clientName; }
    [[nodiscard]] QStringList getOrganizationsNames() const { return organizationsNames; }
    bool operator==(const CRMCallData &) const = default;
};
