#pragma once

#include <QList>
#include <QMap>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QString>
#include <QStringList>
#include <QUrl>

// Every value that belongs to a deployment: the service's addresses, the OAuth client, error
// reporting, SIP domain and realm, ICE servers, connectivity probe targets and extra trusted CA
// certificates (PEM). A stage is plain data; its text form is its class name only.
class AppStage
{
public:
    virtual ~AppStage() = default;
    [[nodiscard]] virtual QString name() const = 0;

    QString apiBase;            // "https://api.host" (each request appends its path)
    QString eventsHost;         // host of the two event channels
    int eventsPort = 443;       // port of the event channels
    QString eventsScheme = QStringLiteral("wss");
    QString webApplication;     // "https://app.host"
    QString webSite;            // "https://www.host"
    QString privacyEmail;       // the data-protection address the sign-in page names
    QString reports;            // "https://reports.host/"
    QString errorReporting;     // "https://<key>@<ingest host>/<project>", empty: reporting off
    QString oauthClientId;
    QString sipDomain;          // domain of SIP logins and the WebSocket server host
    QString sipRealm;           // digest realm of the sign-in hashes
    QString sipServer;          // "wss://host:port" of the SIP WebSocket server
    QStringList iceServers;     // "stun:host:port" entries
    // The local addresses the calls' media gather their ICE candidates on; empty: every
    // interface. The sandbox keeps them on loopback, where its far-end phone listens.
    QStringList mediaAddresses;
    QStringList probeTargets;   // "host:port" entries for the connectivity watcher
    QStringList extraCaCertificates; // resource (":/...") or file paths of PEM files trusted here

    // The browser sign-in settings, built anew at each read.
    [[nodiscard]] QMap<QString, QString> googleOauthCredentials() const;

    // The certificates of extraCaCertificates (a file that cannot be read adds nothing).
    [[nodiscard]] QList<QSslCertificate> extraCaCertificateList() const;
    // The TLS settings of every HTTPS and WSS connection of this stage: the system's trust store
    // plus the stage's extra CA certificates. Peer verification always stays on.
    [[nodiscard]] QSslConfiguration sslConfiguration() const;

private:
    mutable QStringList m_trustedFor;
    mutable QList<QSslCertificate> m_trusted;
};

// The deployment's stage, read from the deployment file shipped with the build
// (":/assets/stage/prod.json"), or from the file named by path.
class ProdStage final : public AppStage
{
public:
    explicit ProdStage(const QString &path = QStringLiteral(":/assets/stage/prod.json"));
    [[nodiscard]] QString name() const override { return QStringLiteral("ProdStage"); }
};

// Everything on loopback: the local sandbox service. Its values are read from the stage file named
// by TPX_SANDBOX_STAGE when that is set (the sandbox writes one, with the path of its test CA,
// which is generated on the machine that runs it); else the sandbox's default ports, without
// extra trust.
class SandboxStage final : public AppStage
{
public:
    SandboxStage();
    [[nodiscard]] QString name() const override { return QStringLiteral("SandboxStage"); }
    // Fills the fields from a JSON file of the same keys as the deployment file.
    bool load(const QString &path);
};

// Reads the stage keys from a JSON object file into stage; false when unreadable.
bool loadStageFile(AppStage &stage, const QString &path);
