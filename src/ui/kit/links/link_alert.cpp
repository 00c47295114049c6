/*
 * Registers a handler with UriHelper that shows its message in a snack bar, unless the context is
 * null.
 */
#include "link_alert.h"

#include "desktop/uri_helper.h"
#include "kit/notices/snack_bar_alert.h"

#include <QPointer>
#include <QWidget>

void installLinkAlert()
{
    UriHelper::setAlert([](QWidget *context, const QString &message) {
        const QPointer<QWidget> guard(context);
        if (guard)
            SnackBarAlert(guard, message);
    });
}
