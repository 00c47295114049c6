#pragma once

#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <optional>

class FarEndPhone;
class QNetworkAccessManager;

// Tells the sandbox about every call of the far-end phone once it is over, so the call history
// the sandbox serves grows with the calls of a session: POST /control/calls/record on the
// sandbox's control port, from the user's point of view (a call the far end took is the user's
// outgoing call).
class FarEndCallReporter final : public QObject
{
    Q_OBJECT
public:
    // account: the account the calls belong to, when the user's SIP login is not one the
    // sandbox's seed names.
    FarEndCallReporter(FarEndPhone &phone, quint16 controlPort,
                       std::optional<qint64> account = std::nullopt, QObject *parent = nullptr);

    [[nodiscard]] int reported() const { return m_reported; }

private:
    FarEndPhone &m_phone;
    quint16 m_controlPort;
    std::optional<qint64> m_account;
    QNetworkAccessManager *m_network;
    QHash<const void *, QElapsedTimer> m_confirmed;
    int m_reported = 0;
};
