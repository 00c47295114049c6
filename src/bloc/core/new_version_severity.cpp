/*
 * Converts update severities to their names and back, with the switch as the one table for both
 * directions.
 */
#include "new_version_severity.h"

std::optional<NewVersionSeverity> newVersionSeverityFromName(const QString &name)
{
    // A new enumerator needs a place in this list and in the switch below. The match is exact and
    // case-sensitive: "major" is found, "Major" is not.
    for (NewVersionSeverity s : {NewVersionSeverity::none, NewVersionSeverity::minor,
                                 NewVersionSeverity::major, NewVersionSeverity::critical})
        if (newVersionSeverityName(s) == name)
            return s;
    return std::nullopt;
}

QString newVersionSeverityName(NewVersionSeverity severity)
{
    switch (severity) {
    case NewVersionSeverity::none: return QStringLiteral("none");
    case NewVersionSeverity::minor: return QStringLiteral("minor");
    case NewVersionSeverity::major: return QStringLiteral("major");
    case NewVersionSeverity::critical: return QStringLiteral("critical");
    }
    // Reached only by a value outside the enumerators.
    return QStringLiteral("none");
}
