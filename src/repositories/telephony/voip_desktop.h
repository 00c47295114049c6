#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <functional>
#include <optional>

// The desktop services the call state machine uses: the notification of a ringing call, the
// window brought to the front, the start-up number and the dial and listen-in links.
class VoIPDesktop
{
public:
    using DialHandler = std::function<void(const QString &number)>;
    using SpyHandler = std::function<void(const QString &number, const QString &spyId,
                                          const std::optional<QString> &clientId)>;

    virtual ~VoIPDesktop() = default;
    virtual void notify(const QString &title, const QString &body) = 0;
    // Shows the window and brings it to the front; ends when that is done (bounded).
    virtual QCoro::Task<> showWindow() = 0;
    // The start-up link's number, once: it is cleared by the read.
    virtual std::optional<QString> takeInitialNumber() = 0;
    // Handlers stay registered for the process's life; they must check their owner.
    virtual void addDialHandler(DialHandler handler) = 0;
    virtual void addSpyHandler(SpyHandler handler) = 0;
};
