#include "keychain_key_source.h"

#include "async/signal_awaiter.h"

#include <qt6keychain/keychain.h>

namespace {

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
    case QKeychain::OtherError:
        // Without a keychain service the job ends with one of these at once.
        return {KeySource::Status::NoService, {}, job->errorString()};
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
