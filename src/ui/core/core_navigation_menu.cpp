/*
 * Turns a fixed table of tab descriptions into items ready for the bar. The table holds
 * translation keys, not texts, because it is built once; each lookup reads an entry through
 * getByMapItem() and translates its own copy, so a later lookup follows a change of language.
 * Badge counts are added last, by tab index.
 */
#include "core_navigation_menu.h"

#include "core/core_tabs.h"
#include "i18n/translator.h"

#include <stdexcept>

namespace {
QVariantMap entry(int index, const char16_t *picture)
{
    // The title key serves as the tooltip too. The picture "dialer" gives icon_menu_dialer.svg and
    // icon_menu_dialer_active.svg.
    const QString title = coreTabTitleKey(index);
    const QString base = u"assets/images/icon_menu/icon_menu_" + QString::fromUtf16(picture);
    QVariantMap item;
    item.insert(QStringLiteral("navigationIndex"), index);
    item.insert(QStringLiteral("title"), title);
    item.insert(QStringLiteral("icon"), QString(base + u".svg"));
    item.insert(QStringLiteral("activeIcon"), QString(base + u"_active.svg"));
    item.insert(QStringLiteral("tooltip"), title);
    return item;
}
} // namespace

CoreNavigationItem CoreNavigationItem::getByMapItem(const QVariantMap &item)
{
    const QVariant index = item.value(QStringLiteral("navigationIndex"));
    // A missing key gives an invalid QVariant and throws here too; toInt() alone would turn it
    // into 0, the first tab.
    if (index.typeId() != QMetaType::Int)
        throw std::invalid_argument("CoreNavigationItem: navigationIndex is not an integer");
    CoreNavigationItem result;
    result.navigationIndex = index.toInt();
    result.title = item.value(QStringLiteral("title")).toString();
    result.icon = item.value(QStringLiteral("icon")).toString();
    result.activeIcon = item.value(QStringLiteral("activeIcon")).toString();
    result.tooltip = item.value(QStringLiteral("tooltip")).toString();
    return result;
}

const QList<QVariantMap> &CoreNavigationMenu::_items()
{
    // Entries must stand in the order of the index constants, because lookups go by position.
    static const QList<QVariantMap> items{
        entry(messengers, u"messanger"),
        entry(callHistory, u"call_history"),
        entry(dialer, u"dialer"),
        entry(clientsOnSite, u"clients_online"),
        entry(contactBook, u"employees"),
    };
    return items;
}

CoreNavigationItem CoreNavigationMenu::getItemByNavigationIndex(int index)
{
    const auto &items = _items();
    // An index of -1 or 5 reads entry 2 instead.
    CoreNavigationItem item
        = CoreNavigationItem::getByMapItem(items.value(index >= 0 && index < items.size()
                                                           ? index
                                                           : dialer));
    item.title = i18n(item.title);
    item.tooltip = i18n(item.tooltip);
    return item;
}

QList<CoreNavigationItem> CoreNavigationMenu::getBottomNavigationBarMenu(
    const QMap<int, int> &notifyValues)
{
    QList<CoreNavigationItem> menu;
    for (int i = 0; i < count(); ++i) {
        CoreNavigationItem item = getItemByNavigationIndex(i);
        item.notifyValue = notifyValues.value(i, 0);
        menu << item;
    }
    return menu;
}
