#pragma once

#include <QList>
#include <QMap>
#include <QString>
#include <QVariantMap>

// One tab of the main window's bottom bar: title and tooltip (translation keys, or translated
// texts once taken through getItemByNavigationIndex), the picture and the picture when selected.
struct CoreNavigationItem
{
    int navigationIndex = 0;
    QString title;
    QString icon;
    QString activeIcon;
    QString tooltip;
    // The badge count shown on the tab (0: none).
    int notifyValue = 0;

    // Reads one entry of the table; throws std::invalid_argument when "navigationIndex" is not an
    // integer.
    static CoreNavigationItem getByMapItem(const QVariantMap &item);
};

// The five tabs of the main window, in bar order: position equals "navigationIndex".
class CoreNavigationMenu final
{
public:
    CoreNavigationMenu() = delete;

    static constexpr int messengers = 0;
    static constexpr int callHistory = 1;
    static constexpr int dialer = 2;
    static constexpr int clientsOnSite = 3;
    static constexpr int contactBook = 4;

    // The table as maps ("navigationIndex", "title", "icon", "activeIcon", "tooltip").
    static const QList<QVariantMap> &_items();
    [[nodiscard]] static int count() { return int(_items().size()); }
    // The entry at index with title and tooltip translated; the dialer's entry for an index
    // outside the table.
    static CoreNavigationItem getItemByNavigationIndex(int index);
    // Every entry, translated, with the badge count of its index from notifyValues.
    static QList<CoreNavigationItem> getBottomNavigationBarMenu(const QMap<int, int> &notifyValues);
};
