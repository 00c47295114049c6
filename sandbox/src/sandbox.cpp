/*
 * Builds the service from its parts and exposes their ports, failure switches and stage file.
 * Start loads the certificate and the seed, makes the API, opens the HTTPS and event servers,
 * registers the handlers that need both, and opens the control interface last because it works on
 * the whole object. HTTPS requests go from the TLS server through a connection object into
 * SandboxApi::handle. The port getters work at any time, while the HTTPS switches need a start
 * that got as far as creating that server.
 */
#include "sandbox.h"

#include "sandbox_api.h"
#include "sandbox_control.h"
#include "sandbox_core.h"
#include "sandbox_messenger.h"
#include "sandbox_events.h"
#include "sandbox_http_connection.h"
#include "sandbox_oauth.h"
#include "sandbox_contacts.h"
#include "sandbox_power_dialer.h"
#include "sandbox_tls_server.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QSslCertificate>
#include <QSslKey>

namespace {
// Returns false in every case so that a caller can report and leave in one statement; a null error
// just drops the reason.
bool fail(QString *error, const QString &reason)
{
    if (error)
        *error = reason;
    return false;
}
} // namespace

Sandbox::Sandbox(QObject *parent)
    : QObject(parent)
{}

// Defaulted here rather than in the header, where the types held by the unique pointers are only
// declared and could not be deleted.
Sandbox::~Sandbox() = default;

bool Sandbox::start(const SandboxOptions &options, QString *error)
{
    const QDir dir(options.tlsDir);
    // Made absolute because it goes into the stage file, whose reader may run in another working
    // directory.
    m_caPath = dir.absoluteFilePath(QStringLiteral("ca.pem"));
    QFile certFile(dir.filePath(QStringLiteral("server.pem")));
    QFile keyFile(dir.filePath(QStringLiteral("server.key")));
    if (!certFile.open(QIODevice::ReadOnly) || !keyFile.open(QIODevice::ReadOnly))
        return fail(error, u"no server certificate or key in " + options.tlsDir);
    const QList<QSslCertificate> chain = QSslCertificate::fromData(certFile.readAll(), QSsl::Pem);
    // The key is read as an elliptic-curve key; an RSA key gives a null key and ends in the error
    // below.
    const QSslKey key(keyFile.readAll(), QSsl::Ec, QSsl::Pem);
    if (chain.isEmpty() || key.isNull())
        return fail(error, u"unreadable server certificate or key in " + options.tlsDir);

    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    // Only the first certificate of server.pem is presented, so the server's own must come first
    // in the file.
    tls.setLocalCertificate(chain.first());
    tls.setPrivateKey(key);
    tls.setPeerVerifyMode(QSslSocket::VerifyNone); // clients are not asked for certificates
    tls.setProtocol(QSsl::TlsV1_2OrLater);

    const auto seed
        = options.seedFile.isEmpty() ? SandboxSeed::load() : SandboxSeed::load(options.seedFile);
    if (!seed)
        return fail(error, QStringLiteral("unreadable seed data"));
    m_api = std::make_unique<SandboxApi>(*seed);
    sandbox_oauth::install(*m_api);
    // Works on the API object, so it is made after it; being declared later in the class, it is
    // also destroyed earlier.
    m_core = std::make_unique<SandboxCore>(*m_api);

    m_https = new SandboxTlsServer(tls, this);
    connect(m_https, &SandboxTlsServer::connectionReady, this, [this](QTcpSocket *socket) {
        new SandboxHttpConnection(
            socket, [this](const SandboxHttpRequest &r) { return m_api->handle(r); }, this);
    });
    if (!m_https->start(options.httpsPort))
        return fail(error, u"cannot listen on HTTPS port " + QString::number(options.httpsPort));

    // Must exist before the power dialer and the messenger below, which take a reference to it.
    // HTTPS already listens by now, but its sockets are served from the event loop, so requests
    // wait until the remaining handlers are registered.
    m_events = new SandboxEvents(tls, this);
    if (!m_events->start(options.eventsPort))
        return fail(error,
                    u"cannot listen on the events port " + QString::number(options.eventsPort));
    SandboxPowerDialer::install(*m_api, *m_events);
    SandboxContacts::install(*m_api);
    m_messenger = std::make_unique<SandboxMessenger>(*m_api, *m_events);
    // The core was made before the messenger could be, so it receives it afterwards as a plain
    // pointer; this object keeps the ownership.
    m_core->setMessenger(m_messenger.get());

    if (options.control) {
        m_control = new SandboxControl(*this, this);
        if (!m_control->start(options.controlPort))
            return fail(error, u"cannot listen on the control port "
                                   + QString::number(options.controlPort));
    }
    return true;
}

quint16 Sandbox::httpsPort() const
{
    return m_https ? m_https->port() : 0;
}

quint16 Sandbox::eventsPort() const
{
    return m_events ? m_events->port() : 0;
}

// Also 0 when the options switched the control interface off.
quint16 Sandbox::controlPort() const
{
    return m_control ? m_control->port() : 0;
}

QString Sandbox::caPath() const
{
    return m_caPath;
}

void Sandbox::setHttpsRefusing(bool refusing)
{
    m_https->setRefusing(refusing);
}

void Sandbox::setHttpsStalling(int connections)
{
    m_https->setStalling(connections);
    // Any nonzero value, including -1 for all, closes what is open, since a kept-alive connection
    // would go on being answered. Zero leaves the open connections alone.
    if (connections != 0)
        m_https->closeConnections(); // so the next request needs a new connection
}

void Sandbox::closeHttpsConnections()
{
    m_https->closeConnections();
}

nlohmann::ordered_json Sandbox::stageJson() const
{
    const std::string host = "127.0.0.1";
    const std::string https = "https://" + host + ":" + std::to_string(httpsPort());
    nlohmann::ordered_json stage = nlohmann::ordered_json::object();
    stage["apiBase"] = https;
    stage["eventsHost"] = host;
    stage["eventsPort"] = eventsPort();
    stage["eventsScheme"] = "wss";
    stage["webApplication"] = https + "/app";
    stage["webSite"] = https + "/site";
    stage["reports"] = https + "/reports/";
    stage["errorReporting"] = "";
    stage["oauthClientId"] = "sandbox-client";
    stage["sipDomain"] = host;
    stage["sipRealm"] = m_api ? m_api->seed().realm().toStdString() : std::string("sip.test");
    // A fixed port, because this object does not run the SIP registrar; it equals the default of
    // the far-end phone's --registrar option.
    stage["sipServer"] = "wss://" + host + ":5071";
    stage["iceServers"] = nlohmann::ordered_json::array();
    // Braces around a single string make an array with one element, here and for the certificates
    // below.
    stage["probeTargets"] = {host + ":" + std::to_string(httpsPort())};
    stage["extraCaCertificates"] = {m_caPath.toStdString()};
    return stage;
}

bool Sandbox::writeStageFile(const QString &path) const
{
    // QSaveFile writes to a temporary file and renames it on commit, so a reader never meets half
    // a file. A failed write also shows up as false from commit().
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(QByteArray::fromStdString(stageJson().dump(2)) + '\n');
    return file.commit();
}
