/*
 * Turns the phone's call state changes into one HTTP record per finished call. The single slot set
 * up in the constructor notes when a call is confirmed, then on its end looks up the phone's
 * record, works out disposition and billed seconds, and posts them as JSON. The reply only moves
 * the success counter or logs a warning.
 */
#include "far_end_call_reporter.h"

#include "far_end_phone.h"

#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <nlohmann/json.hpp>

Q_LOGGING_CATEGORY(lcFarEndReporter, "tpx.farend.reporter", QtInfoMsg)

FarEndCallReporter::FarEndCallReporter(FarEndPhone &phone, quint16 controlPort,
                                       std::optional<qint64> account, QObject *parent)
    : QObject(parent)
    , m_phone(phone)
    , m_controlPort(controlPort)
    , m_account(account)
    , m_network(new QNetworkAccessManager(this))
{
    connect(&m_phone, &FarEndPhone::callChanged, this,
            [this](const QString &line, const std::shared_ptr<SipCall> &call,
                   SipCallStateKind state) {
                // The call's address serves only as a hash key and is never dereferenced through
                // it.
                const void *key = call.get();
                // A repeated Confirmed must not restart the clock, or the billed time would
                // shrink.
                if (state == SipCallStateKind::Confirmed && !m_confirmed.contains(key))
                    m_confirmed[key].start();
                if (state != SipCallStateKind::Ended && state != SipCallStateKind::Failed)
                    return;
                std::optional<FarEndPhone::CallRecord> record;
                for (const FarEndPhone::CallRecord &r : m_phone.calls())
                    if (r.call == call)
                        record = r;
                if (!record)
                    return;
                // An entry here means the call was answered at some point. Elapsed time is read
                // before the removal below, which invalidates the iterator.
                const auto confirmed = m_confirmed.constFind(key);
                const bool answered = confirmed != m_confirmed.constEnd();
                // Rounds to the nearest second: 2499 ms gives 2, 2500 ms gives 3.
                const qint64 billsec = answered ? (confirmed->elapsed() + 500) / 1000 : 0;
                m_confirmed.remove(key);
                const bool busy = record->cause && record->cause->statusCode == 486;
                nlohmann::ordered_json body = {
                    {"sip", record->remote.toStdString()},
                    {"number", line.toStdString()},
                    {"direction", record->incoming ? "out" : "in"},
                    {"disposition", busy ? "BUSY" : (answered ? "ANSWERED" : "NO ANSWER")},
                    {"billsec", billsec}};
                if (m_account)
                    body["account"] = *m_account;
                QNetworkRequest request(QUrl(u"http://127.0.0.1:" + QString::number(m_controlPort)
                                             + u"/control/calls/record"));
                request.setHeader(QNetworkRequest::ContentTypeHeader,
                                  QByteArray("application/json"));
                // A stalled transfer is aborted and still ends in finished, so it lands in the
                // warning below.
                request.setTransferTimeout(10000);
                QNetworkReply *reply
                    = m_network->post(request, QByteArray::fromStdString(body.dump()));
                // A failed post is logged and not retried.
                connect(reply, &QNetworkReply::finished, this, [this, reply] {
                    reply->deleteLater();
                    if (reply->error() == QNetworkReply::NoError)
                        ++m_reported;
                    else
                        qCWarning(lcFarEndReporter)
                            << "call not recorded by the sandbox:" << reply->errorString();
                });
            });
}
