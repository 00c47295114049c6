/*
 * Maps tab indexes 0 to 4 to title keys; others, such as -1 or 5, give an empty string.
 */
#include "core_tabs.h"

QString coreTabTitleKey(int index)
{
    switch (index) {
    case 0: return QStringLiteral("Messengers");
    case 1: return QStringLiteral("Call History");
    case 2: return QStringLiteral("Dialer");
    case 3: return QStringLiteral("Clients on site");
    case 4: return QStringLiteral("Contact book");
    default: return {};
    }
}
