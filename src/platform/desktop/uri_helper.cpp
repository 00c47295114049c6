/*
 * Checks links against a short list of schemes before handing them to the system or an installed
 * opener. mailTo() goes through launch() and launch() through open(), so all three pass the same
 * check. open() answers failure with false, and launch() adds the alert. The opener and the alert
 * are shared by the whole process.
 */
#include "uri_helper.h"

#include "i18n/translator.h"
#include "logging/app_logs.h"

#include <QDesktopServices>
#include <QRegularExpression>
#include <QWidget>

namespace {
UriHelper::Opener &opener()
{
    static UriHelper::Opener instance;
    return instance;
}

UriHelper::Alert &alert()
{
    static UriHelper::Alert instance;
    return instance;
}

// One address: no second recipient, no header fields, nothing a mail program reads as an option.
bool isBareAddress(const QString &text)
{
    static const QRegularExpression pattern(QStringLiteral(
        "\\A[A-Za-z0-9.!#$%&'*+/=^_`{|}~-]+@[A-Za-z0-9](?:[A-Za-z0-9.-]*[A-Za-z0-9])?\\z"));
    return pattern.match(text).hasMatch();
}
} // namespace

bool UriHelper::isAllowed(const QUrl &url)
{
    if (!url.isValid())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == u"http" || scheme == u"https")
        return !url.host().isEmpty();
    if (scheme == u"mailto")
        return !url.hasQuery() && !url.hasFragment() && isBareAddress(url.path());
    return false;
}

bool UriHelper::open(const QString &url)
{
    const QUrl parsed(url, QUrl::TolerantMode);
    if (!isAllowed(parsed)) {
        // Only the scheme: the link itself may carry a key.
        appLogs->w(QStringLiteral("UriHelper:launch refused scheme ") + parsed.scheme());
        return false;
    }
    try {
        // An unset opener tests as false, which selects Qt's own service.
        return opener() ? opener()(parsed) : QDesktopServices::openUrl(parsed);
    } catch (...) {
        appLogs->e(QStringLiteral("UriHelper:launch"), LogError::current());
    }
    return false;
}

bool UriHelper::launch(QWidget *context, const QString &url)
{
    appLogs->d(QStringLiteral("UriHelper:launch"));
    const bool opened = open(url);
    if (!opened && context && context->isVisible() && alert())
        alert()(context, i18n("Could not launch ") + url);
    return opened;
}

void UriHelper::mailTo(QWidget *context, const QString &address)
{
    appLogs->d(QStringLiteral("UriHelper:mailTo"));
    launch(context, QStringLiteral("mailto:") + address);
}

void UriHelper::setOpener(Opener o)
{
    opener() = std::move(o);
}

void UriHelper::setAlert(Alert a)
{
    alert() = std::move(a);
}

void UriHelper::reset()
{
    opener() = {};
    alert() = {};
}
