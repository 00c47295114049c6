#pragma once

#include "app/app.h"
#include "app/lazy.h"

#include <QString>

class Notifier;

// The process's desktop notifications: a thin layer over the platform's notifier.
class AppNotificationsManager final : public App
{
public:
    bool isPlatformCompliant() override;
    QCoro::Task<bool> initialization() override;

    // Hands the notification to the notifier without waiting for it.
    void show(const QString &title, const QString &body, bool isSound = true);
    void clear();
    void requestPermissions();

    [[nodiscard]] Notifier *notifier() const { return m_notifier; }

private:
    Notifier *m_notifier = nullptr;
};

extern Lazy<AppNotificationsManager> appNotify;
