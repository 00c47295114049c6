#include "keychain_key_source.h"

#include "async/signal_awaiter.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QScopeGuard>
#include <qt6keychain/keychain.h>

namespace {

// Whether a keychain service is on the desktop bus, running or startable. Asked only after a job
// failed without saying why, so a failure of a keychain that is there (locked, busy, crashed) is
// not taken for a desktop without one.
bool keychainServiceOnBus()
{
    // A connection of its own to the bus the environment names now: the process's shared
    // session connection is made once, and one that failed then (a bus not up yet, or since
    // restarted) would turn every later failure into "no keychain here" for good.
    const QString name = QStringLiteral("calvora-keychain-probe");
    const QByteArray address = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    QDBusConnection bus = address.isEmpty()
                              ? QDBusConnection::connectToBus(QDBusConnection::SessionBus, name)
                              : QDBusConnection::connectToBus(QString::fromLocal8Bit(address), name);
    const auto closeProbe = qScopeGuard([&name] { QDBusConnection::disconnectFromBus(name); });
    if (!bus.isConnected())
        return false;
    const QStringList services{QStringLiteral("org.freedesktop.secrets"),
                               QStringLiteral("org.kde.kwalletd6"),
                               QStringLiteral("org.kde.kwalletd5"),
                               QStringLiteral("org.kde.kwalletd")};
    constexpr int boundMs = 2000;
    QStringList present;
    for (const char *method : {"ListNames", "ListActivatableNames"}) {
        const QDBusMessage reply = bus.call(
            QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
                                           QStringLiteral("/org/freedesktop/DBus"),
                                           QStringLiteral("org.freedesktop.DBus"),
                                           QString::fromLatin1(method)),
            QDBus::Block, boundMs);
        if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty())
            present << reply.arguments().constFirst().toStringList();
    }
    for (const QString &service : services)
        if (present.contains(service))
            return true;
    return false;
}

KeySource::Result classify(QKeychain::Job *job, QByteArray key)
{
    switch (job->error()) {
    case QKeychain::NoError: return {KeySource::Status::Found, std::move(key), {}};
    case QKeychain::EntryNotFound: return {KeySource::Status::NotFound, {}, {}};
    case QKeychain::AccessDenied:
    case QKeychain::AccessDeniedByUser:
    case QKeychain::CouldNotDeleteEntry:
        return {KeySource::Status::Unavailable, {}, job->errorString()};
    case QKeychain::NoBackendAvailable:
    case QKeychain::NotImplemented:
        return {KeySource::Status::NoService, {}, job->errorString()};
    case QKeychain::OtherError:
        // Both a desktop without a keychain service and a passing failure of one that is there
        // end so; only the first may move the key to the key file.
        if (!keychainServiceOnBus())
            return {KeySource::Status::NoService, {}, job->errorString()};
        return {KeySource::Status::Unavailable, {}, job->errorString()};
    }
    return {KeySource::Status::Unavailable, {}, job->errorString()};
}

KeySource::Result timedOut()
{
    return {
        KeySource::Status::Unavailable, {}, QStringLiteral("the keychain did not answer in time")};
}

} // namespace

KeychainKeySource::KeychainKeySource(QString service, QString key, std::chrono::milliseconds bound)
    : m_service(std::move(service))
    , m_key(std::move(key))
    , m_bound(bound)
{}

QCoro::Task<KeySource::Result> KeychainKeySource::read()
{
    auto *job = new QKeychain::ReadPasswordJob(m_service);
    job->setAutoDelete(false);
    job->setKey(m_key);
    // Listen before starting: a job without a keychain service may end at once.
    auto finished = waitForSignal(job, &QKeychain::Job::finished, m_bound);
    job->start();
    const auto done = co_await finished;
    const Result result = done ? classify(job, job->binaryData()) : timedOut();
    job->deleteLater();
    co_return result;
}

QCoro::Task<KeySource::Result> KeychainKeySource::write(QByteArray key)
{
    auto *job = new QKeychain::WritePasswordJob(m_service);
    job->setAutoDelete(false);
    job->setKey(m_key);
    job->setBinaryData(key);
    auto finished = waitForSignal(job, &QKeychain::Job::finished, m_bound);
    job->start();
    const auto done = co_await finished;
    const Result result = done ? classify(job, key) : timedOut();
    job->deleteLater();
    co_return result;
}
