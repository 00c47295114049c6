// The settings screens' state holders against the real settings store (over memory storage):
// each change is stored at once over a fresh read, the STUN rule, and the ringtone copies in a
// temporary folder.
#include "application_settings/application_settings_bloc.h"
#include "await_sync.h"
#include "log_capture.h"
#include "settings/call_history_settings_bloc.h"
#include "settings/notifications_and_sounds_settings_bloc.h"
#include "settings/power_dialer_settings_bloc.h"
#include "settings/vantrel_settings_bloc.h"
#include "settings/voip_settings_bloc.h"
#include "storage/local_storage.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace {
// Keeps settings in a map for the life of one test. Its coroutines never suspend, so a write is in
// the map as soon as set returns.
class MemoryStore final : public LocalStorage
{
public:
    QCoro::Task<> init() override { co_return; }
    std::optional<Map> get(const QString &key) override
    {
        // The contains check matters because operator[] on a non-const QMap would insert an empty
        // entry for a missing key.
        return values.contains(key) ? std::optional<Map>(values[key]) : std::nullopt;
    }
    QCoro::Task<> set(QString key, Map value) override
    {
        values[key] = std::move(value);
        co_return;
    }
    QCoro::Task<> remove(QString key) override
    {
        values.remove(key);
        co_return;
    }
    QMap<QString, Map> values;
};

// Waits for one bloc only, since each counts its own handlers. The short wait lets a queued event
// start; otherwise the count could be zero before any work began. A timeout is not reported here
// and shows up in the expectations that follow.
template <typename B>
void settle(B &bloc)
{
    QTest::qWait(1);
    (void)QTest::qWaitFor([&] { return bloc.runningHandlers() == 0; }, 2000);
}

class SettingsScreens : public ::testing::Test
{
protected:
    // Reads through the provider, not from a bloc's state, and falls back to the defaults when
    // nothing has been stored.
    Settings stored() const { return settings->getSettings().value_or(Settings::defaultState()); }
    std::shared_ptr<MemoryStore> storage = std::make_shared<MemoryStore>();
    // Built from storage, so it must stay declared after it.
    std::shared_ptr<SettingsDataProvider> settings = std::make_shared<SettingsDataProvider>(storage);
};
} // namespace

// Three holders write the same store in quick succession: each reads afresh, so none brings back
// an older copy of another's field.
TEST_F(SettingsScreens, HoldersNeverUndoEachOthersChanges)
{
    auto period = createBloc<ApplicationSettingsBloc>(settings);
    auto history = createBloc<CallHistorySettingsBloc>(settings);
    auto dialer = createBloc<PowerDialerSettingsBloc>(settings);
    auto vantrel = createBloc<VantrelSettingsBloc>(settings);
    // All four were created from the defaults and hold that copy in their states.
    period->add(ApplicationSettingsUpdateAppSizeEvent{512, 640});
    // Nothing settles between the seven events, and the holders take turns. When history writes
    // "60", its state still dates from before the priority flag was set; saving a whole Settings
    // from that copy would turn isPriority off again.
    history->add(CallHistorySettingsUpdateCallsLimitEvent{QStringLiteral("100")});
    dialer->add(PowerDialerSettingsUpdateisPriorityEvent{true});
    vantrel->add(VantrelSettingsUpdateGeneralInfoLimitEvent{false});
    history->add(CallHistorySettingsUpdatePeriodInDaysEvent{QStringLiteral("60")});
    dialer->add(PowerDialerSettingsUpdateTimeoutBetweenCallsEvent{QStringLiteral("1")});
    vantrel->add(VantrelSettingsUpdateSessionsLimitEvent{QStringLiteral("25")});
    settle(*period);
    settle(*history);
    settle(*dialer);
    settle(*vantrel);

    const Settings s = stored();
    EXPECT_EQ(s.applicationSettings.appWidth, 512);
    EXPECT_EQ(s.applicationSettings.appHeight, 640);
    EXPECT_EQ(s.callHistorySettings.callsLimit, u"100");
    EXPECT_EQ(s.callHistorySettings.periodInDays, u"60");
    EXPECT_TRUE(s.powerDialerSettings.isPriority);
    EXPECT_EQ(s.powerDialerSettings.timeoutBetweenCalls, u"1");
    EXPECT_FALSE(s.vantrelSettings.enabledGeneralInfo);
    EXPECT_EQ(s.vantrelSettings.sessionsLimit, u"25");
    // The second history event must also keep the first one's value in the holder's own state, not
    // just in the store.
    EXPECT_EQ(history->state(), (CallHistorySettingsState{QStringLiteral("60"), QStringLiteral("100")}));
    EXPECT_EQ(dialer->state().timeoutBetweenCalls, u"1");

    // A screen opened again starts from what the last visit stored.
    auto again = createBloc<VantrelSettingsBloc>(settings);
    // This bloc is created after the writes, so its values can only come from the store.
    EXPECT_EQ(again->state().sessionsLimit, u"25");
    EXPECT_FALSE(again->state().enabledGeneralInfo);
    awaitSync(period->close());
    awaitSync(history->close());
    awaitSync(dialer->close());
    awaitSync(vantrel->close());
    awaitSync(again->close());
}

// ---- STUN -----------------------------------------------------------------------------------

struct StunCase
{
    // Becomes the test's name suffix, so it must be unique and made of letters, digits or
    // underscores.
    const char *name;
    const char *typed;
    FormSubmissionStatus status;
    const char *stored; // what the store holds afterwards
};
// GoogleTest finds this by argument lookup and prints the case name in failures instead of the
// struct's raw bytes.
void PrintTo(const StunCase &c, std::ostream *os)
{
    *os << c.name;
}
// Adds only the parameter interface, because SettingsScreens already derives from ::testing::Test.
class StunRule : public SettingsScreens, public ::testing::WithParamInterface<StunCase>
{};

TEST_P(StunRule, OnlyAUsableAddressIsStored)
{
    const StunCase &c = GetParam();
    Settings before;
    // An address stored beforehand tells the outcomes apart: a refused entry leaves it in place,
    // an accepted one replaces or clears it.
    before.voIPSettings.userSTUNServer = QStringLiteral("old.stun.lan:3478");
    settings->setSettings(before);
    auto bloc = createBloc<VoIPSettingsBloc>(settings);
    EXPECT_EQ(bloc->state().formStatus, FormSubmissionStatus::initial);
    EXPECT_EQ(bloc->state().stunServer.value(), u"old.stun.lan:3478");

    bloc->add(VoIPSettingsUpdateUserSTUNServerEvent{QString::fromUtf8(c.typed)});
    settle(*bloc);
    EXPECT_EQ(bloc->state().formStatus, c.status);
    // The form keeps the text exactly as typed, even when it is refused or stored in a shorter
    // form. For " stun.mine.lan:3478 backup" the form still shows the blank and the remark, while
    // the store holds "stun.mine.lan:3478".
    EXPECT_EQ(bloc->state().stunServer.value(), QString::fromUtf8(c.typed));
    EXPECT_EQ(stored().voIPSettings.userSTUNServer, QString::fromUtf8(c.stored));

    // "Apply changes now" brings the form back to the stored value.
    bloc->add(ResetUserSTUNServerFormEvent{});
    settle(*bloc);
    EXPECT_EQ(bloc->state().formStatus, FormSubmissionStatus::initial);
    // After the reset the two agree: a refused "stun.mine.lan:99999" gives way to
    // "old.stun.lan:3478".
    EXPECT_EQ(bloc->state().stunServer.value(), QString::fromUtf8(c.stored));
    awaitSync(bloc->close());
}

// A port is required and must fit the range up to 65535, so 99999 and a bare host are both
// canceled. Empty text counts as success, because it is the way to remove the address.
INSTANTIATE_TEST_SUITE_P(
    VoIPSettingsBloc, StunRule,
    ::testing::Values(
        StunCase{"Valid", "stun.mine.lan:3478", FormSubmissionStatus::success, "stun.mine.lan:3478"},
        StunCase{"WithRemarkAndBlanks", " stun.mine.lan:3478 backup",
                 FormSubmissionStatus::success, "stun.mine.lan:3478"},
        StunCase{"PortOutOfRange", "stun.mine.lan:99999", FormSubmissionStatus::canceled,
                 "old.stun.lan:3478"},
        StunCase{"NoPort", "stun.mine.lan", FormSubmissionStatus::canceled, "old.stun.lan:3478"},
        StunCase{"EmptyRemovesIt", "", FormSubmissionStatus::success, ""}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(SettingsScreens, DeclineFlagIsStoredAtOnce)
{
    auto bloc = createBloc<VoIPSettingsBloc>(settings);
    // The flag starts as true, so sending false is a visible change in both the state and the
    // store.
    EXPECT_TRUE(bloc->state().declineInbound);
    bloc->add(VoIPSettingsUpdateDeclineInboundEvent{false});
    settle(*bloc);
    EXPECT_FALSE(bloc->state().declineInbound);
    EXPECT_FALSE(stored().voIPSettings.declineInbound);
    awaitSync(bloc->close());
}

// ---- Ringtone -------------------------------------------------------------------------------

namespace {
// Two temporary folders keep the roles apart: picked stands for the user's own files, appDir for
// the application's copies.
class Ringtones : public SettingsScreens
{
protected:
    Ringtones()
    {
        QDir(picked.path()).mkpath(QStringLiteral("."));
        // The callback captures this and reads appDir, so the bloc must not outlive the fixture's
        // members.
        bloc = createBloc<NotificationsAndSoundsSettingsBloc>(
            settings, nullptr, [this]() -> std::optional<QString> { return folder(); });
    }
    // Closing is awaited here, while appDir and the rest of the fixture are still alive.
    ~Ringtones() override { awaitSync(bloc->close()); }

    // Only a path: the fixture does not create this folder, so an upload from elsewhere has to
    // cope with it being absent.
    QString folder() const { return appDir.path() + u"/Ringtones"; }
    QString makeFile(const QString &dir, const QString &name, const QByteArray &bytes)
    {
        QDir().mkpath(dir);
        QFile f(dir + u'/' + name);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        // The file closes when f goes out of scope, which flushes the bytes before an upload reads
        // them.
        return f.fileName();
    }
    static QByteArray read(const QString &path)
    {
        QFile f(path);
        // A missing file and an empty one both read as empty, so the tests write non-empty
        // contents to tell them apart.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    void upload(std::optional<QString> file)
    {
        bloc->add(UploadRingtoneEvent{std::move(file)});
        settle(*bloc);
    }

    QTemporaryDir appDir;
    QTemporaryDir picked;
    std::unique_ptr<NotificationsAndSoundsSettingsBloc> bloc;
};
} // namespace

TEST_F(Ringtones, CancelledPickerChangesNothing)
{
    const auto before = bloc->state();
    // No file is how the picker reports a cancel; the whole state is compared, so an error message
    // would fail the test too.
    upload(std::nullopt);
    EXPECT_EQ(bloc->state(), before);
    EXPECT_EQ(stored().notificationsAndSoundsSettings.ringtoneFileName, u"ringtone.mp3");
}

TEST_F(Ringtones, CopiesIntoOwnFolderAndKeepsEarlierCopies)
{
    const QString song = makeFile(picked.path(), QStringLiteral("song.mp3"), "song");
    upload(song);
    EXPECT_EQ(bloc->state().ringtoneFileName, u"song.mp3");
    EXPECT_EQ(stored().notificationsAndSoundsSettings.ringtoneFileName, u"song.mp3");
    EXPECT_EQ(read(folder() + u"/song.mp3"), "song");
    EXPECT_EQ(read(song), "song") << "the user's own file stays where it was";

    // A second upload changes the selected name but must leave the first copy on disk.
    upload(makeFile(picked.path(), QStringLiteral("tune.wav"), "tune"));
    EXPECT_EQ(bloc->state().ringtoneFileName, u"tune.wav");
    EXPECT_EQ(read(folder() + u"/song.mp3"), "song");
    EXPECT_EQ(read(folder() + u"/tune.wav"), "tune");
}

TEST_F(Ringtones, AFilePickedFromTheFolderItselfIsKept)
{
    // Source and target are the same path here. Clearing the target before copying would destroy
    // the only copy, so the contents are checked as well as the name.
    const QString inside = makeFile(folder(), QStringLiteral("mine.mp3"), "mine");
    upload(inside);
    EXPECT_EQ(bloc->state().ringtoneFileName, u"mine.mp3");
    EXPECT_EQ(read(inside), "mine");
    EXPECT_TRUE(bloc->state().errorMessage.isEmpty());
}

TEST_F(Ringtones, ACustomFileNamedLikeTheDefaultStaysResettable)
{
    upload(makeFile(picked.path(), QStringLiteral("ringtone.mp3"), "custom"));
    const QString name = bloc->state().ringtoneFileName;
    // The default name also marks that no custom ringtone is chosen, so the copy needs another
    // one. The test reads that name from the state instead of fixing it, and later uses it to
    // check that the reset deletes the copy.
    EXPECT_NE(name, u"ringtone.mp3");
    EXPECT_EQ(read(folder() + u'/' + name), "custom");

    bloc->add(UseDefaultRingtoneEvent{});
    settle(*bloc);
    EXPECT_EQ(bloc->state().ringtoneFileName, u"ringtone.mp3");
    EXPECT_EQ(stored().notificationsAndSoundsSettings.ringtoneFileName, u"ringtone.mp3");
    EXPECT_FALSE(QFile::exists(folder() + u'/' + name));
}

TEST_F(Ringtones, ResetRemovesOnlyTheCopyNeverTheUsersFile)
{
    const QString song = makeFile(picked.path(), QStringLiteral("song.mp3"), "song");
    upload(song);
    bloc->add(UseDefaultRingtoneEvent{});
    settle(*bloc);
    // The copy and the original share a file name, so deletion must go by the application's
    // folder, not by the name alone.
    EXPECT_FALSE(QFile::exists(folder() + u"/song.mp3"));
    EXPECT_EQ(read(song), "song");
}

TEST_F(Ringtones, AFailedCopyStoresNothingAndReportsOnce)
{
    LogCapture logs;
    // This path was never created, so the copy fails at its source.
    upload(picked.path() + u"/missing.mp3");
    EXPECT_FALSE(bloc->state().errorMessage.isEmpty());
    EXPECT_EQ(bloc->state().ringtoneFileName, u"ringtone.mp3");
    EXPECT_EQ(stored().notificationsAndSoundsSettings.ringtoneFileName, u"ringtone.mp3");
    EXPECT_TRUE(logs.has(QStringLiteral("NotificationsAndSoundsSettingsBloc:_uploadRingtoneEvent")));
    // The next change clears the message, so it is not shown again.
    bloc->add(ChangeMessengerPushNotificationEvent{false});
    settle(*bloc);
    EXPECT_TRUE(bloc->state().errorMessage.isEmpty());
    // A failed upload must not block later changes: this one still reaches the store.
    EXPECT_FALSE(stored().notificationsAndSoundsSettings.isMessengerPushNotificationEnabled);
}

TEST_F(Ringtones, VolumeIsStoredAtOnce)
{
    bloc->add(ChangeRingtoneVolumeLevelEvent{50});
    settle(*bloc);
    EXPECT_EQ(bloc->state().ringtoneVolumeLevel, 50);
    // State and store are checked separately, since a new level could be shown without being
    // saved.
    EXPECT_EQ(stored().notificationsAndSoundsSettings.ringtoneVolumeLevel, 50);
}
