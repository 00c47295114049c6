#pragma once

#include <QString>
#include <QUrl>
#include <functional>

class QWidget;

// Opens links from outside in the system: http and https addresses, and mailto for a bare e-mail
// address (a new mail to it, nothing attached or prefilled). Anything else is logged and not
// opened. A link that is not opened shows "Could not launch " and the link, through the alert the
// view kit installs, while the view that asked is still shown.
class UriHelper final
{
public:
    // Opens a checked URL in the system; answers whether that worked.
    using Opener = std::function<bool(const QUrl &url)>;
    // Shows message over context.
    using Alert = std::function<void(QWidget *context, const QString &message)>;

    static bool launch(QWidget *context, const QString &url);
    // Opens url when it is allowed, without any alert (a snack bar's own link).
    static bool open(const QString &url);
    static void mailTo(QWidget *context, const QString &address);

    // Whether url is one the opener may be given.
    static bool isAllowed(const QUrl &url);

    static void setOpener(Opener opener);
    static void setAlert(Alert alert);
    // Back to the system's opener and no alert.
    static void reset();
};
