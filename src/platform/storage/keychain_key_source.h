#pragma once

#include "storage/key_source.h"

#include <chrono>

// The key in the desktop keychain (Secret Service on Linux, Credential Store on Windows).
class KeychainKeySource final : public KeySource
{
public:
    KeychainKeySource(QString service, QString key,
                      std::chrono::milliseconds bound = std::chrono::seconds(60));

    QCoro::Task<Result> read() override;
    QCoro::Task<Result> write(QByteArray key) override;
    [[nodiscard]] QString name() const override { return QStringLiteral("keychain"); }

private:
    QString m_service;
    QString m_key;
    // An unlock prompt may wait for the person; beyond this the keychain counts as unavailable.
    std::chrono::milliseconds m_bound;
};
