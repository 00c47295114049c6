#pragma once

#include "storage/key_source.h"

// The key in a file that only the user may read or write (mode 0600): the stand-in where no
// keychain service exists.
class KeyFileSource final : public KeySource
{
public:
    explicit KeyFileSource(QString path);

    QCoro::Task<Result> read() override;
    QCoro::Task<Result> write(QByteArray key) override;
    [[nodiscard]] QString name() const override { return QStringLiteral("key file"); }
    [[nodiscard]] QString path() const { return m_path; }

private:
    QString m_path;
};
