#include "key_file_source.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

KeyFileSource::KeyFileSource(QString path)
    : m_path(std::move(path))
{}

QCoro::Task<KeySource::Result> KeyFileSource::read()
{
    const QFileInfo info(m_path);
    if (!info.exists() && !info.isSymLink())
        co_return Result{Status::NotFound, {}, {}};
    // Something else at the key's path is not a missing key: nothing may be reset over it.
    if (!info.isFile())
        co_return Result{Status::Unavailable, {}, u"the key file's path " + m_path
                                                      + u" is not a readable file"};
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly))
        co_return Result{
            Status::Unavailable, {}, u"cannot read the key file: " + file.errorString()};
    const QByteArray key = file.readAll();
    if (file.error() != QFileDevice::NoError)
        co_return Result{
            Status::Unavailable, {}, u"cannot read the key file: " + file.errorString()};
    co_return Result{Status::Found, key, {}};
}

QCoro::Task<KeySource::Result> KeyFileSource::write(QByteArray key)
{
    if (!QDir().mkpath(QFileInfo(m_path).absolutePath()))
        co_return Result{
            Status::Unavailable, {}, QStringLiteral("cannot create the key file's folder")};
    QSaveFile file(m_path);
    // The permissions are set on the temporary file before any byte of the key is written.
    if (!file.open(QIODevice::WriteOnly)
        || !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)
        || file.write(key) != key.size() || !file.commit())
        co_return Result{
            Status::Unavailable, {}, u"cannot write the key file: " + file.errorString()};
    co_return Result{Status::Found, key, {}};
}
