/*
 * Supplies the process-wide notifier by returning the shared windowsNotifier instance.
 */
#include "notifier.h"

#include "desktop/windows_notifier.h"

Notifier &Notifier::create()
{
    return windowsNotifier.get();
}
