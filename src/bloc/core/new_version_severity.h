#pragma once

#include <QString>
#include <optional>

// How urgently the running version should be replaced, by the service's update check.
enum class NewVersionSeverity { none, minor, major, critical };

// The value of that name ("none", "minor", "major", "critical"); nothing for any other text.
std::optional<NewVersionSeverity> newVersionSeverityFromName(const QString &name);
QString newVersionSeverityName(NewVersionSeverity severity);
