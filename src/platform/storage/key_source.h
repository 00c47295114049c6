#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>

// A place that keeps the key protecting the storage key for the current user: the desktop keychain
// or a private key file.
class KeySource
{
public:
    enum class Status {
        Found,       // the key was read or written
        NotFound,    // the place works but holds no key
        Unavailable, // the place exists but refused or did not answer (locked, access denied)
        NoService,   // there is no such place on this desktop
    };
    struct Result
    {
        Status status = Status::NotFound;
        QByteArray key;
        QString error; // why it failed; never holds key material
    };

    virtual ~KeySource() = default;
    virtual QCoro::Task<Result> read() = 0;
    // Status Found when the key was stored.
    virtual QCoro::Task<Result> write(QByteArray key) = 0;
    [[nodiscard]] virtual QString name() const = 0;
};
