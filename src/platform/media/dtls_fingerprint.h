#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

// The "a=fingerprint" of a peer's SDP, and the check of the certificate that the peer actually
// presented in the DTLS handshake against it (webrtcbin accepts any certificate by itself).
class DtlsFingerprint
{
public:
    // "sha-256 AB:CD:..." (hash functions sha-1, sha-224, sha-256, sha-384, sha-512); nothing
    // when the text is not such a fingerprint.
    static std::optional<DtlsFingerprint> parse(const QString &attribute);

    // Whether the first certificate of pem has this fingerprint.
    [[nodiscard]] bool matchesPem(const QString &pem) const;

    [[nodiscard]] QString hashFunction() const { return m_hash; }
    [[nodiscard]] QByteArray digest() const { return m_digest; }

    // The DER bytes of the first certificate in pem (empty when there is none).
    static QByteArray derFromPem(const QString &pem);

private:
    QString m_hash;
    QByteArray m_digest;
};
