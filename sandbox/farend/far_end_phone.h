#pragma once

#include "media/media_session.h"
#include "sip/sip_call.h"
#include "sip/sip_types.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QSslCertificate>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <map>
#include <memory>
#include <optional>

class MediaEngine;
class SipUserAgent;
class WebRtcMediaSession;

// How the far-end phone behaves.
struct FarEndOptions
{
    QUrl webSocketUrl; // the registrar: wss://127.0.0.1:port
    QList<QSslCertificate> caCertificates;
    // The numbers (SIP users) it registers as, one line each.
    QStringList numbers;
    // The SIP password of a number; by default "<number>-secret", as the registrar's user list
    // makes it.
    std::function<QString(const QString &number)> password;
    // Incoming calls are answered this long after they began to ring; below 0: never answered.
    int answerAfterMs = 1000;
    // Calls to these numbers are refused with 486 Busy Here once they ring.
    QStringList busyNumbers;
    // Calls to these numbers ring and are never answered.
    QStringList silentNumbers;
    // The sine tone every call sends, in Hz.
    double toneHz = 880;
    // Where received audio is played: nowhere (so a person at the same machine hears only the
    // application), or the sound server's device of that name when discardOutput is false.
    bool discardOutput = true;
    // Media stay on these local addresses.
    QStringList iceLocalAddresses = {QStringLiteral("127.0.0.1")};
    QString userAgent = QStringLiteral("tpx-farend");
};

// The other end of the sandbox's calls: our own SIP user agent and media engine registered with
// the sandbox's registrar as one or more numbers. It rings and answers after a delay, refuses
// calls to its busy numbers, sends a tone, carries out transfers (REFER, INVITE with Replaces),
// records the key tones it receives, and calls a given SIP user on command.
class FarEndPhone final : public QObject
{
    Q_OBJECT
public:
    // One call as the far end saw it; terminal calls stay listed with their cause.
    struct CallRecord
    {
        QString line;   // our number
        QString remote; // the other party's user part
        bool incoming = false;
        SipCallStateKind state = SipCallStateKind::Initiation;
        QList<SipCallStateKind> states;
        std::optional<SipCallCause> cause; // of the terminal state
        std::shared_ptr<SipCall> call;
        [[nodiscard]] bool isTerminal() const
        {
            return state == SipCallStateKind::Ended || state == SipCallStateKind::Failed;
        }
    };

    explicit FarEndPhone(FarEndOptions options, QObject *parent = nullptr);
    ~FarEndPhone() override;

    // Starts every line (each registers on its own).
    void start();
    // Ends every call and unregisters every line.
    void stop();

    [[nodiscard]] bool isRegistered(const QString &number) const;
    [[nodiscard]] bool allRegistered() const;
    [[nodiscard]] QStringList numbers() const { return m_options.numbers; }

    // A call from line `from` to the SIP user `target`; null when there is no such line, it is
    // not connected, or the target is malformed.
    std::shared_ptr<SipCall> callUser(const QString &from, const QString &target);
    // Ends every call that is not over.
    void hangupAll();

    void setAnswerAfterMs(int ms) { m_options.answerAfterMs = ms; }
    void setBusyNumbers(const QStringList &numbers) { m_options.busyNumbers = numbers; }

    // Every call seen, in order of appearance.
    [[nodiscard]] QList<CallRecord> calls() const;
    // The calls that are not over.
    [[nodiscard]] QList<CallRecord> liveCalls() const;
    // The newest call of a line (any state).
    [[nodiscard]] std::optional<CallRecord> lastCallOf(const QString &line) const;
    // Key tones received on any call, in order ("1", "#", ...).
    [[nodiscard]] QString receivedTones() const { return m_tones; }
    // RTP packets received and sent by the calls' media so far (open sessions only).
    [[nodiscard]] quint64 receivedPackets() const;
    [[nodiscard]] quint64 sentPackets() const;

    [[nodiscard]] MediaEngine &engine() { return *m_engine; }
    [[nodiscard]] SipCallOptions callOptions() const;

Q_SIGNALS:
    void callChanged(const QString &line, const std::shared_ptr<SipCall> &call,
                     SipCallStateKind state);

private:
    class Line;
    class Media;
    friend class Line;

    void onCallState(Line &line, const std::shared_ptr<SipCall> &call, const SipCallState &state);
    void answerLater(const std::shared_ptr<SipCall> &call);

    FarEndOptions m_options;
    std::unique_ptr<MediaEngine> m_engine;
    std::unique_ptr<Media> m_media;
    std::map<QString, std::unique_ptr<Line>> m_lines;
    QList<CallRecord> m_calls;
    QString m_tones;
    QList<QPointer<WebRtcMediaSession>> m_sessions;
};
