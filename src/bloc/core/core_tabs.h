#pragma once

#include <QString>

// The translation key of the main window's tab title at index (0 messengers, 1 call history,
// 2 dialer, 3 clients on site, 4 contact book); empty outside the table.
QString coreTabTitleKey(int index);
