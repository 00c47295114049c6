/*
 * Parses a link, checks its scheme and hands it to a replaceable launcher, QDesktopServices by
 * default. launch() wraps open() and turns a false result into a snack bar; mailTo() goes through
 * launch() as well.
 */
#include "uri_helper.h"

#include "i18n/translator.h"
#include "kit/notices/snack_bar_alert.h"
#include "logging/app_logs.h"

#include <QDesktopServices>
#include <QPointer>
#include <QWidget>

namespace {
// One launcher shared by all callers, created on first use.
UriHelper::Launcher &launcher()
{
    static UriHelper::Launcher current
        = [](const QUrl &url) { return QDesktopServices::openUrl(url); };
    return current;
}
} // namespace

bool UriHelper::isAllowed(const QUrl &url)
{
    if (!url.isValid())
        return false;
    const QString scheme = url.scheme().toLower();
    // A web link needs a host and a mail link an address, so "https:" or "mailto:" alone is
    // refused.
    if (scheme == u"http" || scheme == u"https")
        return !url.host().isEmpty();
    if (scheme == u"mailto")
        return !url.path().isEmpty();
    return false;
}

bool UriHelper::open(const QString &url)
{
    // Strict parsing makes a malformed link invalid instead of repairing it, and isAllowed() then
    // refuses it.
    const QUrl parsed(url, QUrl::StrictMode);
    if (!isAllowed(parsed)) {
        appLogs->w(QStringLiteral("UriHelper: not opened, not a web or mail link"));
        return false;
    }
    return launcher()(parsed);
}

void UriHelper::launch(QWidget *context, const QString &url)
{
    // The context may be destroyed while the launcher runs; the guard then turns null.
    const QPointer<QWidget> guard(context);
    if (open(url))
        return;
    if (guard && guard->isVisible())
        SnackBarAlert(guard, ::tr(QStringLiteral("Could not launch ")) + url);
}

void UriHelper::mailTo(QWidget *context, const QString &address)
{
    launch(context, u"mailto:" + address);
}

UriHelper::Launcher UriHelper::setLauncher(Launcher replacement)
{
    Launcher previous = std::move(launcher());
    launcher() = std::move(replacement);
    return previous;
}
