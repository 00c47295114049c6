#pragma once

#include "sip/sip_types.h"
#include "sip/sip_user_agent.h"
#include "telephony/voip_line.h"

#include <QPointer>
#include <QSslCertificate>
#include <QString>
#include <QStringList>
#include <memory>

class MediaSessionFactory;
class SettingsDataProvider;
class UserDataProvider;

// The application's one SIP line: registers the chosen SIP login with the account's registrar
// over a secure WebSocket, places ordinary and listen-in calls and answers with its call options.
// A new user agent at every connect; a running one is stopped (as by dispose()) first.
class SIPUARepository final : public VoIPLine
{
public:
    // Deployment values; by default those of the running stage.
    struct Config
    {
        QStringList builtInIceServers; // "stun:host:port", after the user's own
        QString sipDomain;
        QList<QSslCertificate> caCertificates;
        QString userAgent;
        bool sipLogs = false;
        int port = 5071; // the registrar's WebSocket port
        static Config fromApp();
    };

    SIPUARepository(std::shared_ptr<SettingsDataProvider> settings,
                    std::shared_ptr<UserDataProvider> users, MediaSessionFactory &media,
                    Config config = Config::fromApp());
    ~SIPUARepository() override;

    void connect(VoIPLineListener *listener) override;
    void callTo(const QString &number) override;
    void callIsNear() override;
    void callToSpy(const QString &spyId) override;
    void dispose() override;
    bool registerAgain() override;
    [[nodiscard]] QString sipDomain() const override { return m_config.sipDomain; }
    [[nodiscard]] QString localUser() const override;

    [[nodiscard]] SipCallOptions getCallOptions() const;
    // The settings the next connect starts the user agent with; throws without a stored user.
    [[nodiscard]] SipUserAgentSettings buildSettings() const;
    // The ordered, de-duplicated "stun:" list: the user's server first (when set), then the
    // built-in ones.
    static QStringList iceServers(const QString &userStunServer, const QStringList &builtIn);
    // A listen-in key that may stand in a header as it is.
    static bool isValidSpyId(const QString &spyId);

    // The current user agent (tests).
    [[nodiscard]] SipUserAgent *userAgent() const;

private:
    class Bridge;
    class Call;

    std::shared_ptr<SettingsDataProvider> m_settings;
    std::shared_ptr<UserDataProvider> m_users;
    MediaSessionFactory &m_media;
    Config m_config;
    QPointer<SipUserAgent> m_ua;
};
