/*
 * Reads a certificate fingerprint from its text form and checks a PEM certificate against it.
 * parse() yields an object only for a known hash function and a digest of the right length.
 * matchesPem() decodes the certificate to DER, hashes it with the same function and compares raw
 * bytes, so the letter case of the hex digits does not matter.
 */
#include "dtls_fingerprint.h"

#include <QCryptographicHash>
#include <QStringList>

namespace {
std::optional<QCryptographicHash::Algorithm> algorithmOf(const QString &name)
{
    const QString n = name.toLower();
    if (n == u"sha-1")
        return QCryptographicHash::Sha1;
    if (n == u"sha-224")
        return QCryptographicHash::Sha224;
    if (n == u"sha-256")
        return QCryptographicHash::Sha256;
    if (n == u"sha-384")
        return QCryptographicHash::Sha384;
    if (n == u"sha-512")
        return QCryptographicHash::Sha512;
    return std::nullopt;
}
} // namespace

std::optional<DtlsFingerprint> DtlsFingerprint::parse(const QString &attribute)
{
    // Runs of white space collapse to one space, so exactly two parts must remain: the function
    // and the digest.
    const QStringList parts = attribute.simplified().split(u' ');
    if (parts.size() != 2)
        return std::nullopt;
    const auto algorithm = algorithmOf(parts[0]);
    if (!algorithm)
        return std::nullopt;
    QByteArray digest;
    for (const QString &pair : parts[1].split(u':')) {
        bool ok = false;
        // Each part between colons must be two characters that read as one hex byte: "AB" becomes
        // 171, while "A" or an empty part rejects the whole text.
        const uint byte = pair.toUInt(&ok, 16);
        if (!ok || pair.size() != 2)
            return std::nullopt;
        digest.append(char(byte));
    }
    // A sha-256 digest needs 32 pairs; a shorter or longer one is refused.
    if (digest.size() != QCryptographicHash::hashLength(*algorithm))
        return std::nullopt;
    DtlsFingerprint f;
    f.m_hash = parts[0].toLower();
    f.m_digest = digest;
    return f;
}

QByteArray DtlsFingerprint::derFromPem(const QString &pem)
{
    static const QString begin = QStringLiteral("-----BEGIN CERTIFICATE-----");
    static const QString end = QStringLiteral("-----END CERTIFICATE-----");
    const qsizetype from = pem.indexOf(begin);
    if (from < 0)
        return {};
    // Searched from behind the opening marker, so an end marker that stands earlier in the text is
    // not taken.
    const qsizetype to = pem.indexOf(end, from + begin.size());
    if (to < 0)
        return {};
    const QString body = pem.mid(from + begin.size(), to - from - begin.size());
    // Line breaks become spaces and are then removed, leaving one unbroken Base64 string.
    return QByteArray::fromBase64(body.simplified().remove(u' ').toLatin1());
}

bool DtlsFingerprint::matchesPem(const QString &pem) const
{
    const QByteArray der = derFromPem(pem);
    const auto algorithm = algorithmOf(m_hash);
    // Text without a certificate never matches, and neither does a default-constructed
    // fingerprint, whose hash name is empty.
    if (der.isEmpty() || !algorithm)
        return false;
    return QCryptographicHash::hash(der, *algorithm) == m_digest;
}
