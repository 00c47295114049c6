#pragma once

#include "telephony/voip_desktop.h"

// The desktop services of the running application: appNotify, appWindowManager and
// appDeepLinking.
class AppVoIPDesktop final : public VoIPDesktop
{
public:
    void notify(const QString &title, const QString &body) override;
    QCoro::Task<> showWindow() override;
    std::optional<QString> takeInitialNumber() override;
    void addDialHandler(DialHandler handler) override;
    void addSpyHandler(SpyHandler handler) override;
};
