/*
 * Fills a stage's fields from a JSON file and derives the sign-in parameters and TLS settings from
 * them. Both concrete stages go through loadStageFile(), which overwrites only the fields whose
 * keys the file holds with the right type. What was set before the call therefore acts as the
 * default. sslConfiguration() keeps the certificates it has read in the stage and reads them again
 * when the list of paths changes.
 */
#include "app_stage.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

QMap<QString, QString> AppStage::googleOauthCredentials() const
{
    return {
        {QStringLiteral("clientId"), oauthClientId},
        {QStringLiteral("redirectUri"), webApplication},
        {QStringLiteral("scope"),
         QStringLiteral("https://www.googleapis.com/auth/userinfo.email "
                        "https://www.googleapis.com/auth/userinfo.profile")},
        {QStringLiteral("responseType"), QStringLiteral("code")},
        {QStringLiteral("prompt"), QStringLiteral("select_account consent")},
    };
}

QList<QSslCertificate> AppStage::extraCaCertificateList() const
{
    QList<QSslCertificate> certificates;
    for (const QString &path : extraCaCertificates) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        // One PEM file may hold several certificates, and all of them are added.
        certificates << QSslCertificate::fromData(file.readAll(), QSsl::Pem);
    }
    return certificates;
}

QSslConfiguration AppStage::sslConfiguration() const
{
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    // Set before the early return below, so the configuration verifies the peer with or without
    // extra certificates.
    config.setPeerVerifyMode(QSslSocket::VerifyPeer);
    if (extraCaCertificates.isEmpty())
        return config;
    // Read once per list of files (every request asks); the system's roots once per process.
    if (m_trustedFor != extraCaCertificates) {
        static const QList<QSslCertificate> system = QSslConfiguration::systemCaCertificates();
        // Setting certificates turns off Qt's on-demand loading of the system's roots: name them too.
        m_trusted = system + extraCaCertificateList();
        // The key is the list of paths, not the files' contents: a file rewritten under the same
        // path is not read again by this stage.
        m_trustedFor = extraCaCertificates;
    }
    config.setCaCertificates(m_trusted);
    return config;
}

// Both failure returns come before the first write, so a false result leaves the stage as it was.
bool loadStageFile(AppStage &stage, const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll());
    if (!doc.isObject())
        return false;
    const QJsonObject o = doc.object();
    // A missing key or a value of another type leaves the field alone.
    auto text = [&o](const char *key, QString &field) {
        const QJsonValue v = o.value(QLatin1String(key));
        if (v.isString())
            field = v.toString();
    };
    auto list = [&o](const char *key, QStringList &field) {
        const QJsonValue v = o.value(QLatin1String(key));
        if (!v.isArray())
            return;
        // An array replaces the earlier list instead of adding to it, so an empty array empties
        // the field. Items that are not strings are dropped.
        field.clear();
        for (const QJsonValue &item : v.toArray())
            if (item.isString())
                field << item.toString();
    };
    text("apiBase", stage.apiBase);
    text("eventsHost", stage.eventsHost);
    if (o.value(QStringLiteral("eventsPort")).isDouble())
        stage.eventsPort = o.value(QStringLiteral("eventsPort")).toInt();
    text("eventsScheme", stage.eventsScheme);
    text("webApplication", stage.webApplication);
    text("webSite", stage.webSite);
    text("privacyEmail", stage.privacyEmail);
    text("reports", stage.reports);
    text("errorReporting", stage.errorReporting);
    text("oauthClientId", stage.oauthClientId);
    text("sipDomain", stage.sipDomain);
    text("sipRealm", stage.sipRealm);
    text("sipServer", stage.sipServer);
    list("iceServers", stage.iceServers);
    list("mediaAddresses", stage.mediaAddresses);
    list("probeTargets", stage.probeTargets);
    list("extraCaCertificates", stage.extraCaCertificates);
    // A relative certificate path is relative to the stage file, so a generated folder can move.
    const QDir base = QFileInfo(path).absoluteDir();
    // With the stage file at /tmp/box/stage.json, "ca.pem" becomes "/tmp/box/ca.pem". Resource
    // paths, which start with ":", and absolute paths stay as they are.
    for (QString &certificate : stage.extraCaCertificates)
        if (!certificate.startsWith(u':') && QFileInfo(certificate).isRelative())
            certificate = base.absoluteFilePath(certificate);
    return true;
}

// The result is not checked: when the file cannot be read, the fields keep the header's defaults,
// such as port 443 and the "wss" scheme.
ProdStage::ProdStage(const QString &path)
{
    loadStageFile(*this, path);
}

// The loopback values come first and the optional file is loaded last, so that its keys win.
// eventsScheme is not set here and stays "wss" unless the file names another.
SandboxStage::SandboxStage()
{
    apiBase = QStringLiteral("https://127.0.0.1:18443");
    eventsHost = QStringLiteral("127.0.0.1");
    eventsPort = 18444;
    webApplication = QStringLiteral("https://127.0.0.1:18443/app");
    webSite = QStringLiteral("https://127.0.0.1:18443/site");
    privacyEmail = QStringLiteral("privacy@sandbox.test");
    reports = QStringLiteral("https://127.0.0.1:18443/reports/");
    errorReporting.clear();
    oauthClientId = QStringLiteral("sandbox-client");
    sipDomain = QStringLiteral("127.0.0.1");
    // The realm of the sign-in digests the sandbox's seeded user was stored with.
    sipRealm = QStringLiteral("sip.test");
    sipServer = QStringLiteral("wss://127.0.0.1:5071");
    iceServers = {};
    mediaAddresses = {QStringLiteral("127.0.0.1")};
    probeTargets = {QStringLiteral("127.0.0.1:18443")};
    extraCaCertificates.clear();
    const QByteArray path = qgetenv("TPX_SANDBOX_STAGE");
    if (!path.isEmpty())
        load(QString::fromLocal8Bit(path));
}

bool SandboxStage::load(const QString &path)
{
    return loadStageFile(*this, path);
}
