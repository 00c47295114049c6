/*
 * Hands the call logic's desktop requests on to three process-wide objects and keeps no state of
 * its own, so a handler passed in lives on in appDeepLinking, not here.
 */
#include "telephony/app_voip_desktop.h"

#include "desktop/app_deep_linking.h"
#include "desktop/app_notifications_manager.h"
#include "desktop/app_window_manager.h"

void AppVoIPDesktop::notify(const QString &title, const QString &body)
{
    appNotify->show(title, body);
}

QCoro::Task<> AppVoIPDesktop::showWindow()
{
    appWindowManager->show();
    // Nothing is awaited, so the task is already finished when show() has returned.
    co_return;
}

std::optional<QString> AppVoIPDesktop::takeInitialNumber()
{
    return appDeepLinking->takeInitialNumber();
}

void AppVoIPDesktop::addDialHandler(DialHandler handler)
{
    appDeepLinking->addVoIPHandler(
        std::make_shared<const AppDeepLinking::VoIPCallback>(std::move(handler)));
}

void AppVoIPDesktop::addSpyHandler(SpyHandler handler)
{
    appDeepLinking->addVoIPSpyCallHandler(
        std::make_shared<const AppDeepLinking::VoIPSpyCallCallback>(std::move(handler)));
}
