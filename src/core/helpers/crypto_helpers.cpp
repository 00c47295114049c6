/*
 * Makes the timestamp, nonce and password digests for signing in. encodeSignInPassword() picks
 * between the SIP and PA digests and returns the result with the timestamp that went into it. The
 * overloads that take a realm use only their arguments, while the shorter ones read the realm from
 * the configured stage.
 */
#include "crypto_helpers.h"

#include "config/app_config.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QRandomGenerator>

namespace {
QByteArray hexDigest(const QString &text, QCryptographicHash::Algorithm algorithm)
{
    return QCryptographicHash::hash(text.toUtf8(), algorithm).toHex();
}

// Floor division, so that a reading before the epoch rounds like one after it.
qint64 floorDiv(qint64 a, qint64 b)
{
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0);
}
} // namespace

QString timestampFromMSecs(qint64 msecsSinceEpoch)
{
    // Adding half a second before the floor rounds to nearest: 1499 gives 1999 / 1000 = 1, 1500
    // gives 2, and -501 gives -1.
    return QString::number(floorDiv(msecsSinceEpoch + 500, 1000));
}

QString getTimestamp()
{
    return timestampFromMSecs(QDateTime::currentMSecsSinceEpoch());
}

QString getNonce()
{
    static const QString alphabet
        = QStringLiteral("0123456789ABCDEFGHIJKLMNOPQRSTUVXYZabcdefghijklmnopqrstuvwxyz-._");
    // 64 characters and the terminating zero; the mask in the loop needs exactly this length to
    // reach every character and stay in range.
    static_assert(sizeof("0123456789ABCDEFGHIJKLMNOPQRSTUVXYZabcdefghijklmnopqrstuvwxyz-._") == 65);
    QString nonce;
    nonce.reserve(32);
    QRandomGenerator *random = QRandomGenerator::system();
    for (int i = 0; i < 32; ++i)
        // 64 is a power of two, so the low six bits pick every character equally often.
        nonce.append(alphabet.at(random->generate() & 63));
    return nonce;
}

QString getSIPEncodedPassword(const QString &login, const QString &password,
                              const QString &timestamp, const QString &realm)
{
    // The outer hash takes the lower-case hex text of this digest, not its raw bytes.
    const QByteArray inner
        = hexDigest(login + u':' + realm + u':' + password, QCryptographicHash::Md5);
    return QString::fromLatin1(
        hexDigest(QString::fromLatin1(inner) + timestamp, QCryptographicHash::Sha256));
}

QString getSIPEncodedPassword(const QString &login, const QString &password,
                              const QString &timestamp)
{
    // stage() throws if no stage has been set, so this overload needs a configured application.
    return getSIPEncodedPassword(login, password, timestamp, appConfig->stage().sipRealm);
}

QString getPAEncodedPassword(const QString &password, const QString &timestamp)
{
    const QByteArray inner = hexDigest(password, QCryptographicHash::Md5);
    return QString::fromLatin1(
        hexDigest(QString::fromLatin1(inner) + timestamp, QCryptographicHash::Sha256));
}

SignInDigest encodeSignInPassword(const QString &login, const QString &password,
                                  bool credentialsSignIn, const QString &timestamp,
                                  const QString &realm)
{
    if (!login.contains(u'@') && credentialsSignIn)
        return {getSIPEncodedPassword(login, password, timestamp, realm), timestamp};
    return {getPAEncodedPassword(password, timestamp), timestamp};
}

SignInDigest encodeSignInPassword(const QString &login, const QString &password,
                                  bool credentialsSignIn)
{
    // Read once: a second reading could fall in the next second and no longer match the digest.
    const QString timestamp = getTimestamp();
    if (!login.contains(u'@') && credentialsSignIn)
        return {getSIPEncodedPassword(login, password, timestamp), timestamp};
    return {getPAEncodedPassword(password, timestamp), timestamp};
}
