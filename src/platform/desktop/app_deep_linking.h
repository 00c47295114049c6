#pragma once

#include "app/app.h"
#include "app/lazy.h"

#include <QObject>
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

// Receives the links other programs hand the application (the start-up link and the ones that
// come while it runs) and calls the handlers registered for them: dial links, listen-in links
// ("tpxspy") and the return of the browser sign-in ("calvora-oauth").
class AppDeepLinking final : public App
{
public:
    using VoIPCallback = std::function<void(const QString &number)>;
    using VoIPSpyCallCallback = std::function<void(const QString &number, const QString &spyId,
                                                   const std::optional<QString> &clientId)>;
    using OauthCallback = std::function<void(const QString &code)>;
    // A handler is known by its identity: the same one may be registered twice.
    using VoIPHandler = std::shared_ptr<const VoIPCallback>;
    using VoIPSpyCallHandler = std::shared_ptr<const VoIPSpyCallCallback>;
    using OauthHandler = std::shared_ptr<const OauthCallback>;

    static const QStringList schemes;

    AppDeepLinking();
    ~AppDeepLinking() override;

    QCoro::Task<bool> initialization() override;

    // Reading does not clear it.
    [[nodiscard]] std::optional<QString> getInitialNumber();
    // Answers the start-up number and clears it, so it is dialled only once.
    std::optional<QString> takeInitialNumber();

    void addVoIPHandler(VoIPHandler handler);
    void addVoIPSpyCallHandler(VoIPSpyCallHandler handler);
    void addOauthHandler(OauthHandler handler);
    void removeOauthHandler(const OauthHandler &handler);

    // The number of a link, or none (an empty URL is no link).
    static std::optional<QString> tryGetDeepLinkParamFromUri(const QUrl &uri);
    // The router for each link of the stream.
    void onLink(const QUrl &uri);

private:
    void dialPath(const QUrl &uri);
    void spyPath(const QUrl &uri);
    void oauthPath(const QUrl &uri);

    std::vector<VoIPHandler> m_voipHandlers;
    std::vector<VoIPSpyCallHandler> m_spyHandlers;
    std::vector<OauthHandler> m_oauthHandlers;
    // Bumped by every change of a list, so a dispatch sees that its own list changed.
    quint64 m_voipChanges = 0;
    quint64 m_spyChanges = 0;
    quint64 m_oauthChanges = 0;
    // The link subscription lives as long as this object.
    std::unique_ptr<QObject> m_subscription;
    std::optional<QString> m_initialNumber;
};

extern Lazy<AppDeepLinking> appDeepLinking;
