/*
 * Fakes for what the call state machine depends on, so that a test can script and inspect it
 * without a network, sound or windows. Requests are kept as text, values or counters in public
 * fields, and answers come from fields the test sets beforehand. Requests to FakeLine have no
 * effect of their own: the test creates a call with newCall and reports its progress with notify,
 * which reaches the state machine through the listener stored by connect. A successful connect
 * must therefore come before notify. FakeTimers supplies a clock that stands still until the test
 * moves it.
 */
#pragma once

#include "../../repositories/telephony/memory_storage.h"
#include "manual_timers.h"
#include "store_data_providers/settings_data_provider.h"
#include "store_data_providers/user_data_provider.h"
#include "telephony/call_history_refresher.h"
#include "telephony/call_sound_player.h"
#include "telephony/caller_crm_lookup.h"
#include "telephony/power_dialer_link.h"
#include "telephony/voip_authentication.h"
#include "telephony/voip_desktop.h"
#include "telephony/voip_line.h"
#include "telephony/voip_timers.h"

#include <QCoreApplication>
#include <QCoro/QCoroTimer>
#include <QHash>
#include <QStringList>
#include <map>
#include <memory>
#include <stdexcept>
#include <vector>

// A call of the scripted line: it records every operation asked of it.
class FakeCall final : public VoIPCall
{
public:
    FakeCall(QString id, bool incoming, QString user)
        : m_id(std::move(id))
        , m_incoming(incoming)
        , m_user(std::move(user))
    {
        // The parameters have been moved from by now, so the members are read. A call with id "a"
        // gets a-cid, a-from and a-to whatever its direction, which lets a test recognise its
        // dialog in a transfer.
        info.direction = m_incoming ? QStringLiteral("incoming") : QStringLiteral("outgoing");
        info.callId = m_id + u"-cid";
        info.fromTag = m_id + u"-from";
        info.toTag = m_id + u"-to";
        info.remoteUser = m_user;
    }
    QString id() const override { return m_id; }
    // Upper case here, lower case in the direction of session(); code that compares them must
    // expect the matching form.
    QString direction() const override
    {
        return m_incoming ? QStringLiteral("INCOMING") : QStringLiteral("OUTGOING");
    }
    QString remoteUser() const override { return m_user; }
    QString remoteDisplayName() const override { return displayName; }
    CallSipState lastState() const override { return state; }
    VoIPSessionInfo session() const override { return info; }
    bool answer() override { return record(QStringLiteral("answer")); }
    void terminate(int code) override { record(u"terminate " + QString::number(code)); }
    void hangup() override { record(QStringLiteral("hangup")); }
    bool hold() override { return record(QStringLiteral("hold")); }
    bool unhold() override { return record(QStringLiteral("unhold")); }
    void mute(bool audio, bool video) override
    {
        // The flags are written as 1 or 0, so muting audio alone gives "mute 1 0".
        record(u"mute " + QString::number(audio) + u' ' + QString::number(video));
    }
    void unmute() override { record(QStringLiteral("unmute")); }
    bool refer(const QString &target, const std::optional<CallTagReplaces> &replaces,
               const QStringList &extraHeaders, ReferDone done) override
    {
        // A refused transfer leaves no trace in ops, and its callback is dropped without being
        // called.
        if (!referAccepted)
            return false;
        QString line = u"refer " + target;
        if (replaces)
            line += u" replaces " + replaces->call_id + u'/' + replaces->from_tag + u'/'
                    + replaces->to_tag;
        for (const QString &h : extraHeaders)
            line += u" | " + h;
        record(line);
        // Kept instead of called, so the test decides when the transfer ends and how. A callback
        // that is set also marks the call that carried the REFER.
        referDone = std::move(done);
        return true;
    }
    bool sendDtmf(const QString &tones) override { return record(u"dtmf " + tones); }

    // Returns true so that the operations with a bool result can pass it on as success.
    bool record(const QString &op)
    {
        ops << op;
        return true;
    }

    QStringList ops;
    CallSipState state = CallSipState::initiation;
    QString displayName;
    VoIPSessionInfo info;
    bool referAccepted = true;
    ReferDone referDone;

private:
    QString m_id;
    bool m_incoming;
    QString m_user;
};

// The SIP line, scripted by the test: it records what the state machine asks and delivers the
// notifications the test gives it.
class FakeLine final : public VoIPLine
{
public:
    void connect(VoIPLineListener *l) override
    {
        ops << QStringLiteral("connect");
        // The attempt is recorded before the throw and the listener is stored after it, so a
        // failed connect shows in ops and leaves the former listener in place.
        if (failConnect)
            throw std::runtime_error("contact_uri doesn't exist in settings");
        listener = l;
    }
    void callTo(const QString &number) override { ops << u"callTo " + number; }
    void callToSpy(const QString &spyId) override { ops << u"callToSpy " + spyId; }
    void callIsNear() override { ++callsNear; }
    void dispose() override { ops << QStringLiteral("dispose"); }
    bool registerAgain() override
    {
        ops << QStringLiteral("registerAgain");
        // Succeeds once a connect has stored a listener; dispose does not clear it, so
        // notifications can still be delivered afterwards.
        return listener != nullptr;
    }
    QString sipDomain() const override { return QStringLiteral("sip.example.test"); }
    QString localUser() const override { return user; }

    std::shared_ptr<FakeCall> newCall(const QString &id, bool incoming, const QString &user)
    {
        auto call = std::make_shared<FakeCall>(id, incoming, user);
        // A second call with the same id takes the place of the first in the map.
        calls[id] = call;
        return call;
    }
    void notify(const std::shared_ptr<FakeCall> &call, SipCallStateKind kind, int code = 0,
                SipOriginator originator = SipOriginator::Remote, int responseCode = 0)
    {
        // The state is cast by number, so both enums must list their values in the same order. It
        // is set before the listener runs, so that lastState() already agrees with the
        // notification.
        call->state = CallSipState(int(kind));
        SipCallState state;
        state.kind = kind;
        // Ended and Failed carry a cause even with code 0; other kinds get one just for a nonzero
        // code. So Ended with 0 and Remote delivers a cause of code 0 from the remote side, while
        // a bare Initiation delivers none.
        if (code != 0 || kind == SipCallStateKind::Ended || kind == SipCallStateKind::Failed)
            state.cause = SipCallCause{code, originator, {}};
        state.responseCode = responseCode;
        listener->callStateChanged(call, state);
    }

    VoIPLineListener *listener = nullptr;
    QStringList ops;
    int callsNear = 0; // hints that a call may come
    bool failConnect = false;
    QString user = QStringLiteral("agent7");
    std::map<QString, std::shared_ptr<FakeCall>> calls;
};

// A clock the test moves; timers fire in due order as it passes them.
class FakeTimers final : public VoIPTimers
{
public:
    qint64 nowMs() const override { return now; }
    std::unique_ptr<VoIPTimer> singleShot(int ms, std::function<void()> fn) override
    {
        // Due times are absolute: 60,000 ms asked for at the starting clock falls due at
        // 1'700'000'060'000.
        return m_timers.add<VoIPTimer>(now + ms, ms, false, std::move(fn));
    }
    std::unique_ptr<VoIPTimer> periodic(int ms, std::function<void()> fn) override
    {
        return m_timers.add<VoIPTimer>(now + ms, ms, true, std::move(fn));
    }
    // Moves the clock by ms, firing what falls due and letting the loop settle after each.
    template<typename Settle>
    void advance(qint64 ms, Settle settle)
    {
        m_timers.advance(now, ms, settle);
    }
    [[nodiscard]] int pending() const { return m_timers.pending(); }

    qint64 now = 1'700'000'000'000;

private:
    ManualTimers<qint64> m_timers;
};

class FakePlayer final : public CallSoundPlayer
{
public:
    void setVolume(double v) override { volume = v; }
    void play(const QString &f) override { ops << u"play " + f; }
    void playAsset(const QString &a) override { ops << u"asset " + a; }
    void stop() override { ops << QStringLiteral("stop"); }
    QStringList ops;
    // Stays at -1 until setVolume is called.
    double volume = -1;
};

class FakeDesktop final : public VoIPDesktop
{
public:
    void notify(const QString &title, const QString &body) override
    {
        notifications << title + u" / " + body;
    }
    QCoro::Task<> showWindow() override
    {
        ++shows;
        // With holdWindow set, the window seems to be still opening until the test clears the
        // flag. The limit of 5000 rounds ends the wait if the flag stays set; without the flag the
        // coroutine finishes without suspending.
        for (int i = 0; holdWindow && i < 5000; ++i)
            co_await QCoro::sleepFor(std::chrono::milliseconds(1));
    }
    // Hands the number out and leaves the field empty, so a second take yields nothing and a test
    // can see whether it was taken.
    std::optional<QString> takeInitialNumber() override { return std::exchange(initialNumber, {}); }
    void addDialHandler(DialHandler h) override { dial.push_back(std::move(h)); }
    void addSpyHandler(SpyHandler h) override { spy.push_back(std::move(h)); }

    QStringList notifications;
    int shows = 0;
    bool holdWindow = false;
    std::optional<QString> initialNumber;
    std::vector<DialHandler> dial;
    std::vector<SpyHandler> spy;
};

class FakeAuth final : public VoIPAuthentication
{
public:
    QCoro::Task<> logout(bool conflict) override
    {
        logouts << conflict;
        co_return;
    }
    QList<bool> logouts;
};

class FakeCrm final : public CallerCrmLookup
{
public:
    QCoro::Task<CRMCallData> getCallerDataFromCRM(QString number) override
    {
        // Noted before the possible throw, so a failed lookup can still be seen in asked.
        asked << number;
        if (fail)
            throw std::runtime_error("CRM down");
        co_return result;
    }
    QStringList asked;
    bool fail = false;
    CRMCallData result;
};

class FakeHistory final : public CallHistoryRefresher
{
public:
    void refreshCallHistory() override { ++refreshes; }
    int refreshes = 0;
};

class FakeDialer final : public PowerDialerLink
{
public:
    bool isPowerDialerStarted() const override { return started; }
    std::optional<Status> status() const override { return loaded; }
    void setPause(bool p) override
    {
        // Just noted: status() goes on returning what the test put in loaded.
        ops << (p ? QStringLiteral("pause") : QStringLiteral("resume"));
    }
    void callEnded() override { ops << QStringLiteral("callEnded"); }
    void start() override { ops << QStringLiteral("start"); }
    std::optional<bool> currentRowIsLastNumber() const override { return lastNumber; }

    bool started = false;
    std::optional<Status> loaded;
    std::optional<bool> lastNumber;
    QStringList ops;
};
