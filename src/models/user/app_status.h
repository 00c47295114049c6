#pragma once

#include <QString>
#include <optional>

// The person's availability; the index is what the user record stores.
enum class AppStatus { online, dnd1h, dnd1d, dnd };

struct AppStatusExtension
{
    // The translated display text.
    static QString text(AppStatus status);
    // The status of a stored index, or nothing outside 0 to 3.
    static std::optional<AppStatus> fromIndex(qint64 index);
};
