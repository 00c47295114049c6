#pragma once

#include <QLockFile>
#include <QSslCertificate>
#include <QString>
#include <QTemporaryDir>
#include <QUrl>
#include <memory>

// A Kamailio registrar of our own for one test: started as a detached child on free loopback ports
// with its own work folder under a temporary directory, stopped by its own pid. The server
// certificate is signed by the test CA that the build made (see deps.cmake).
class KamailioFixture
{
public:
    KamailioFixture();
    ~KamailioFixture();

    // Starts and waits (bounded) until the wss port accepts. sippPort: where calls to user "sipp"
    // go.
    bool start(QString *error, int sippPort = 0);
    // Stops it; with waitForExit the ports are free again when it returns (bounded).
    void stop(bool waitForExit = false);
    // Starts again on the same ports.
    bool restart(QString *error);

    [[nodiscard]] int wssPort() const { return m_wssPort; }
    [[nodiscard]] int sipPort() const { return m_sipPort; }
    [[nodiscard]] QUrl wssUrl() const;
    [[nodiscard]] QString domain() const { return QStringLiteral("127.0.0.1"); }
    [[nodiscard]] QString log() const;
    static QList<QSslCertificate> testCa();
    static QString caDir();
    static QString kamailioDir();

    // A free port on 127.0.0.1 (TCP, or UDP when udp).
    static int freePort(bool udp = false, int preferred = 0);

private:
    bool launch(QString *error);
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<QLockFile> m_productionPortLock;
    qint64 m_pid = 0;
    int m_wssPort = 0;
    int m_sipPort = 0;
    int m_sippPort = 0;
};
