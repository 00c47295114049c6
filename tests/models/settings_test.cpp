/*
 * Tests how Settings are written to JSON and Base64 and read back, with two kinds of reading.
 * Settings::fromJson is strict and throws JsonTypeError on an unusable member, while
 * Settings::fromBase64 does not throw in the cases here: it gives full defaults for an unusable
 * copy, or replaces a single bad member by its default and logs it. Most cases take the JSON of
 * changedSettings, apply one edit and check the result, so the values set there are what the later
 * checks expect to survive.
 */
#include "log_capture.h"
#include "model_fixtures.h"
#include "printers.h"
#include "settings/settings.h"
#include "json/json_type_error.h"

#include <gtest/gtest.h>

namespace {

// The exact text of the default settings, compared as a string. Key order, the absence of spaces
// and the fraction in 400.0 are therefore part of the expectation, and the pieces must join
// without gaps.
const std::string defaultsText
    = R"({"accountsSettings":{"accounts":[]},)"
      R"("applicationSettings":{"alwaysOnTop":true,"lang":"en","appWidth":400.0,"appHeight":710.0},)"
      R"("notificationsAndSoundsSettings":{"ringtoneVolumeLevel":100.0,"ringtoneFileName":"ringtone.mp3",)"
      R"("isMessengerPushNotificationEnabled":true,"isMessengerSoundNotificationOnDialogueEnabled":true,)"
      R"("isMessengerSoundNotificationOnMessageEnabled":true,"audioInput":null,"audioOutput":null},)"
      R"("vantrelSettings":{"periodInDays":"7","sessionsLimit":"10","enabledGeneralInfo":true,)"
      R"("enabledTopPagesForPeriod":true,"enabledAllSessionsForPeriod":true},)"
      R"("callHistorySettings":{"periodInDays":"7","callsLimit":"25"},)"
      R"("voIPSettings":{"declineInbound":true,"userSTUNServer":""},)"
      R"("powerDialerSettings":{"timeoutBetweenCalls":"60","dialingDuration":"30","isPriority":false}})";

Settings changedSettings()
{
    Settings s = Settings::defaultState();
    s.accountsSettings.accounts = {Account::fromJson(accountAnswer())};
    // Filled by position: alwaysOnTop, lang, appWidth, appHeight. Reordering the members of the
    // struct would change what these values mean.
    s.applicationSettings = {false, QStringLiteral("uk"), 512.5, 640.0};
    s.notificationsAndSoundsSettings.ringtoneVolumeLevel = 35.0;
    // Cyrillic letters take non-ASCII text through the JSON and Base64 round trips.
    s.notificationsAndSoundsSettings.ringtoneFileName = QStringLiteral("мелодія.mp3");
    s.notificationsAndSoundsSettings.audioInput = AudioDevice{
        QStringLiteral("alsa_input.usb"), QStringLiteral("USB Mic"), AudioDeviceType::input};
    s.notificationsAndSoundsSettings.audioOutput = AudioDevice{
        QStringLiteral("sink-2"), QStringLiteral("Speakers"), AudioDeviceType::output};
    s.vantrelSettings.sessionsLimit = QStringLiteral("20");
    s.callHistorySettings.callsLimit = QStringLiteral("50");
    s.voIPSettings = {false, QStringLiteral("stun.example.test:3478")};
    s.powerDialerSettings = {QStringLiteral("15"), QStringLiteral("45"), true};
    return s;
}

} // namespace

TEST(Settings, DefaultsAreWrittenInOrderWithRealsAsFractions)
{
    const Settings defaults = Settings::defaultState();
    EXPECT_EQ(defaults.applicationSettings.appWidth, 400.0);
    EXPECT_EQ(defaults.applicationSettings.appHeight, 710.0);
    EXPECT_EQ(defaults.applicationSettings.lang, QStringLiteral("en"));
    EXPECT_EQ(defaults.notificationsAndSoundsSettings.ringtoneVolumeLevel, 100.0);
    EXPECT_EQ(defaults.notificationsAndSoundsSettings.ringtoneFileName,
              QStringLiteral("ringtone.mp3"));
    // Compares the dumped text and not the JSON values, since only the text shows member order and
    // that whole reals keep their ".0".
    EXPECT_EQ(defaults.toJson().dump(), defaultsText);
    EXPECT_EQ(Settings::fromJson(Json::parse(defaultsText)), defaults);
}

TEST(Settings, WrittenAndReadBackIsEqual)
{
    const Settings settings = changedSettings();
    // Goes through dumped text instead of the JSON object, so number formatting and text encoding
    // take part in the round trip.
    EXPECT_EQ(Settings::fromJson(Json::parse(settings.toJson().dump())), settings);
    // Guards the check above: if both states were equal, a reader that ignored its input and
    // returned the defaults would pass.
    EXPECT_NE(settings, Settings::defaultState());
    // The stored accounts carry no settings of their own.
    EXPECT_FALSE(settings.toJson()["accountsSettings"]["accounts"][0].contains("settings"));
}

TEST(Settings, TheUploadedCopyIsStandardBase64OfTheJsonText)
{
    const Settings settings = changedSettings();
    const QString copy = settings.toBase64();
    EXPECT_EQ(copy,
              QString::fromLatin1(QByteArray::fromStdString(settings.toJson().dump()).toBase64()));
    EXPECT_TRUE(copy.endsWith(u'=') || copy.size() % 4 == 0);
    // These two characters belong to the URL-safe Base64 alphabet, which uses them in place of "+"
    // and "/".
    EXPECT_FALSE(copy.contains(u'-') || copy.contains(u'_'));
    // Created before the read so that it can catch what the read logs. An unusable copy would
    // leave a "Settings:fromBase64" entry.
    LogCapture log;
    EXPECT_EQ(Settings::fromBase64(copy), settings);
    EXPECT_FALSE(log.has(QStringLiteral("Settings:fromBase64")));
}

// One copy that must end in the default settings. The optional text keeps "no copy at all" apart
// from an empty copy: the first is normal and not logged, the second is logged as an error.
struct CopyCase
{
    const char *name;
    std::optional<QString> text;
    bool logged;
};
// GoogleTest finds this overload through the namespace of the type, so it has to stay next to the
// struct. Without it a failure message would show the raw bytes of the row.
void PrintTo(const CopyCase &c, std::ostream *os)
{
    *os << c.name;
}

class SettingsFromBase64 : public testing::TestWithParam<CopyCase>
{};

// The result is the same for every row; what differs is whether an error is logged.
TEST_P(SettingsFromBase64, GivesTheDefaults)
{
    LogCapture log;
    EXPECT_EQ(Settings::fromBase64(GetParam().text), Settings::defaultState());
    bool logged = false;
    // Level and message are checked on the same entry, so the right text at a lower level does not
    // count.
    for (const auto &e : log.entries())
        logged = logged || (e.level == LogLevel::Error && e.message == u"Settings:fromBase64");
    EXPECT_EQ(logged, GetParam().logged);
}

// Takes bytes and not a QString, so a row can carry a sequence that is not valid UTF-8.
QString base64(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toBase64());
}

// The rows fail at different stages: "NotBase64" in decoding, "NotUtf8" and "NotJson" in parsing,
// and "Array" because it is valid JSON but not an object. "OnlyEmptyAccounts" is a usable copy
// that happens to equal the defaults, hence no error.
INSTANTIATE_TEST_SUITE_P(
    Copies, SettingsFromBase64,
    testing::Values(CopyCase{"Null", std::nullopt, false}, CopyCase{"Empty", QString(), true},
                    CopyCase{"NotBase64", QStringLiteral("not base64 at all!"), true},
                    CopyCase{"Array", base64("[1,2,3]"), true},
                    CopyCase{"NotUtf8", base64("{\"a\":\"\xff\xfe\"}"), true},
                    // Groups left out keep their defaults.
                    CopyCase{"OnlyEmptyAccounts", base64(R"({"accountsSettings":{"accounts":[]}})"),
                             false},
                    CopyCase{"NotJson", base64("settings"), true}),
    [](const auto &info) { return std::string(info.param.name); });

// An edit of the JSON written from changedSettings, and what strict reading makes of it. When
// readable is false, a JsonTypeError is expected.
struct SettingsReading
{
    const char *name;
    std::function<void(Json &)> change;
    bool readable;
    // Empty by default, so rows that expect an exception can leave it out.
    std::function<void(const Settings &)> check = {};
};
void PrintTo(const SettingsReading &c, std::ostream *os)
{
    *os << c.name;
}

class SettingsReadingCases : public testing::TestWithParam<SettingsReading>
{};

TEST_P(SettingsReadingCases, FollowTheKeyRules)
{
    // The edit works on a copy made for this test, so no row sees the changes of another.
    const Json json = changed(changedSettings().toJson(), GetParam().change);
    if (!GetParam().readable) {
        EXPECT_THROW(Settings::fromJson(json), JsonTypeError);
        // Nothing was read, so there is no Settings value to check.
        return;
    }
    const Settings settings = Settings::fromJson(json);
    // Calling an empty std::function throws std::bad_function_call, hence the test before the
    // call.
    if (GetParam().check)
        GetParam().check(settings);
}

// Whether a key may be absent differs by member. The power dialer group and its keys, the window
// size and the audio devices may be missing or null in the ways shown, but the VoIP group, lang
// and the Vantrel flags must be there. A wrong type fails in every row that has one. That includes
// whole numbers for reals: the JSON library stores 400 as an integer and 400.0 as a float, and the
// reader keeps them apart.
INSTANTIATE_TEST_SUITE_P(
    Keys, SettingsReadingCases,
    testing::Values(
        SettingsReading{
            "WithoutPowerDialerGroup", [](Json &j) { j.erase("powerDialerSettings"); }, true,
            [](const Settings &s) { EXPECT_EQ(s.powerDialerSettings, PowerDialerSettings{}); }},
        SettingsReading{
            "PowerDialerKeysMissingOrNull",
            [](Json &j) { j["powerDialerSettings"] = Json::parse(R"({"dialingDuration":null})"); },
            true,
            [](const Settings &s) {
                // The edit replaced the whole group, so the 15, 45 and true of changedSettings are
                // gone. 60 and false come from absent keys, 30 from the null one.
                EXPECT_EQ(s.powerDialerSettings.timeoutBetweenCalls, QStringLiteral("60"));
                EXPECT_EQ(s.powerDialerSettings.dialingDuration, QStringLiteral("30"));
                EXPECT_FALSE(s.powerDialerSettings.isPriority);
            }},
        SettingsReading{"PowerDialerTimeoutAsNumber",
                        [](Json &j) { j["powerDialerSettings"]["timeoutBetweenCalls"] = 60; },
                        false},
        SettingsReading{"WithoutVoIPGroup", [](Json &j) { j.erase("voIPSettings"); }, false},
        SettingsReading{"AccountsGroupNull", [](Json &j) { j["accountsSettings"] = nullptr; },
                        false},
        SettingsReading{"AnUnreadableAccount",
                        [](Json &j) { j["accountsSettings"]["accounts"][0].erase("host"); }, false},
        SettingsReading{"WidthAsInteger",
                        [](Json &j) { j["applicationSettings"]["appWidth"] = 400; }, false},
        SettingsReading{
            "WidthMissing", [](Json &j) { j["applicationSettings"].erase("appWidth"); }, true,
            [](const Settings &s) { EXPECT_EQ(s.applicationSettings.appWidth, 400.0); }},
        SettingsReading{
            "HeightNull", [](Json &j) { j["applicationSettings"]["appHeight"] = nullptr; }, true,
            [](const Settings &s) { EXPECT_EQ(s.applicationSettings.appHeight, 710.0); }},
        SettingsReading{
            "VolumeAsInteger",
            [](Json &j) { j["notificationsAndSoundsSettings"]["ringtoneVolumeLevel"] = 100; },
            false},
        SettingsReading{"LangMissing", [](Json &j) { j["applicationSettings"].erase("lang"); },
                        false},
        SettingsReading{"AlwaysOnTopAsText",
                        [](Json &j) { j["applicationSettings"]["alwaysOnTop"] = "yes"; }, false},
        SettingsReading{"CallsLimitAsNumber",
                        [](Json &j) { j["callHistorySettings"]["callsLimit"] = 25; }, false},
        SettingsReading{"VantrelFlagMissing",
                        [](Json &j) { j["vantrelSettings"].erase("enabledGeneralInfo"); }, false},
        SettingsReading{"StunServerNull",
                        [](Json &j) { j["voIPSettings"]["userSTUNServer"] = nullptr; }, false},
        SettingsReading{"DevicesNull",
                        [](Json &j) {
                            // One device is set to null and the other key is removed, so both ways
                            // of saying "no device" are covered. changedSettings has both devices
                            // set, so neither result is left over from the start.
                            j["notificationsAndSoundsSettings"]["audioInput"] = nullptr;
                            j["notificationsAndSoundsSettings"].erase("audioOutput");
                        },
                        true,
                        [](const Settings &s) {
                            EXPECT_FALSE(s.notificationsAndSoundsSettings.audioInput.has_value());
                            EXPECT_FALSE(s.notificationsAndSoundsSettings.audioOutput.has_value());
                        }},
        SettingsReading{
            "DeviceWithoutType",
            [](Json &j) { j["notificationsAndSoundsSettings"]["audioInput"].erase("type"); }, true,
            [](const Settings &s) {
                // The device itself is kept, which is why audioInput can be dereferenced here. An
                // absent type reads as unknown, whereas the number 3 in the next row is refused.
                EXPECT_EQ(s.notificationsAndSoundsSettings.audioInput->type,
                          AudioDeviceType::unknown);
            }},
        SettingsReading{
            "DeviceTypeOutOfRange",
            [](Json &j) { j["notificationsAndSoundsSettings"]["audioInput"]["type"] = 3; }, false},
        SettingsReading{
            "DeviceWithoutLabel",
            [](Json &j) { j["notificationsAndSoundsSettings"]["audioOutput"].erase("label"); },
            false},
        SettingsReading{"RingtoneOutsideItsFolder",
                        [](Json &j) {
                            // A path is of the right type, so strict reading succeeds, but the
                            // value is not taken over: the name falls back to the default. This
                            // keeps a stored setting from pointing outside the ringtone folder.
                            j["notificationsAndSoundsSettings"]["ringtoneFileName"]
                                = "../.config/autostart/x.desktop";
                        },
                        true,
                        [](const Settings &s) {
                            EXPECT_EQ(s.notificationsAndSoundsSettings.ringtoneFileName,
                                      QStringLiteral("ringtone.mp3"));
                        }},
        SettingsReading{"NotAMap", [](Json &j) { j = "settings"; }, false}),
    [](const auto &info) { return std::string(info.param.name); });

// A bare name has no folder part. The rule refuses the empty name, the two dot entries and names
// with a slash or a backslash, the latter on every platform. A leading dot alone is fine, as
// ".hidden" shows.
TEST(NotificationsAndSoundsSettings, OnlyBareFileNamesNameTheRingtone)
{
    // The literals are read as UTF-8 because one name is Cyrillic. Streaming the name into the
    // assertion tells which entry of the loop failed.
    for (const char *good : {"ringtone.mp3", "my tune.wav", "мелодія.mp3", ".hidden"})
        EXPECT_TRUE(NotificationsAndSoundsSettings::isBareFileName(QString::fromUtf8(good)))
            << good;
    for (const char *bad :
         {"", ".", "..", "../x.mp3", "/etc/passwd", "a/b.mp3", "..\\x.mp3", "C:\\x.mp3"})
        EXPECT_FALSE(NotificationsAndSoundsSettings::isBareFileName(QString::fromUtf8(bad))) << bad;
}

// The service's copy may come from another machine or version: a member of a wrong type or out
// of range falls back to its default alone, with one log line naming it, and nothing else is lost.
struct ServiceCopyCase
{
    // Shown as the test name, so it must be unique and free of spaces.
    const char *name;
    std::function<void(Json &)> change;
    const char *member; // the one member that falls back
    // Every row has to set this: unlike SettingsReadingCases, the test calls it without looking
    // whether it is empty.
    std::function<void(const Settings &)> check;
};
void PrintTo(const ServiceCopyCase &c, std::ostream *os)
{
    *os << c.name;
}
class SettingsFromService : public testing::TestWithParam<ServiceCopyCase>
{};

// Sends an edited copy through fromBase64 and not fromJson. The same edit can end differently
// there: "yes" for alwaysOnTop makes fromJson throw, but here it costs that one member.
TEST_P(SettingsFromService, FallsBackFieldByField)
{
    const ServiceCopyCase &c = GetParam();
    const Settings good = changedSettings();
    // The helper takes its JSON by value, and good itself is not touched, so it can serve as the
    // reference below.
    const Json json = changed(good.toJson(), c.change);
    // Has to exist before the read, or the fallback line would be missed.
    LogCapture log;
    const Settings read = Settings::fromBase64(
        QString::fromLatin1(QByteArray::fromStdString(json.dump()).toBase64()));
    c.check(read);
    // Everything else is kept.
    EXPECT_EQ(read.accountsSettings, good.accountsSettings);
    // In the volume row this member sits in the same group as the bad one, so it shows that a
    // group is not dropped as a whole.
    EXPECT_EQ(read.notificationsAndSoundsSettings.audioInput,
              good.notificationsAndSoundsSettings.audioInput);
    // True is the changed value and false the default, so this also proves that the group survives
    // a bad timeout.
    EXPECT_EQ(read.powerDialerSettings.isPriority, true);
    // The count must be exactly one: zero would mean a silent fallback, two that the member was
    // reported twice.
    EXPECT_EQ(log.count(u"Settings:fromService: "_qs + QString::fromLatin1(c.member)
                        + u" is not usable, the default stays"),
              1);
    // That entry belongs to a copy that is unusable as a whole, and would mean everything had gone
    // back to the defaults.
    EXPECT_FALSE(log.has(QStringLiteral("Settings:fromBase64")));
}

// Each row spoils one member by type, range or content. Most checks also look at a neighbour in
// the same group, whose value must still be the one from changedSettings and not the default.
INSTANTIATE_TEST_SUITE_P(
    Copies, SettingsFromService,
    testing::Values(
        ServiceCopyCase{"LangNotOffered", [](Json &j) { j["applicationSettings"]["lang"] = "xx"; },
                        "applicationSettings.lang",
                        [](const Settings &s) {
                            // "xx" is text but not a language on offer, so lang goes from "uk" to
                            // the default "en". The next two values are those of changedSettings,
                            // where the defaults would be true and 400.0.
                            EXPECT_EQ(s.applicationSettings.lang, u"en");
                            EXPECT_FALSE(s.applicationSettings.alwaysOnTop);
                            EXPECT_EQ(s.applicationSettings.appWidth, 512.5);
                        }},
        ServiceCopyCase{"AlwaysOnTopAsText",
                        [](Json &j) { j["applicationSettings"]["alwaysOnTop"] = "yes"; },
                        "applicationSettings.alwaysOnTop",
                        [](const Settings &s) {
                            // True is the default; changedSettings holds false, so the value
                            // cannot have been carried over.
                            EXPECT_TRUE(s.applicationSettings.alwaysOnTop);
                            EXPECT_EQ(s.applicationSettings.lang, u"uk");
                        }},
        ServiceCopyCase{"NegativeWidth", [](Json &j) { j["applicationSettings"]["appWidth"] = -5; },
                        "applicationSettings.appWidth",
                        [](const Settings &s) {
                            // The width returns to 400.0 while the height stays at 640.0 and not
                            // its default of 710.0.
                            EXPECT_EQ(s.applicationSettings.appWidth, 400.0);
                            EXPECT_EQ(s.applicationSettings.appHeight, 640.0);
                        }},
        ServiceCopyCase{"VolumeAbove100",
                        [](Json &j) { j["notificationsAndSoundsSettings"]["ringtoneVolumeLevel"] = 250; },
                        "notificationsAndSoundsSettings.ringtoneVolumeLevel",
                        [](const Settings &s) {
                            // Clamping 250 to the top of the range would give 100.0 as well. The
                            // log line counted in the test is what shows that the default was
                            // used.
                            EXPECT_EQ(s.notificationsAndSoundsSettings.ringtoneVolumeLevel, 100.0);
                            EXPECT_EQ(s.notificationsAndSoundsSettings.ringtoneFileName, u"мелодія.mp3");
                        }},
        ServiceCopyCase{"CallsLimitNotANumber",
                        [](Json &j) { j["callHistorySettings"]["callsLimit"] = "many"; },
                        "callHistorySettings.callsLimit",
                        [](const Settings &s) {
                            // The limit is stored as text, so "many" has the right type and is
                            // refused for its content. The result is the default 25, not the 50
                            // from before.
                            EXPECT_EQ(s.callHistorySettings.callsLimit, u"25");
                        }},
        ServiceCopyCase{"DialerTimeoutAsObject",
                        [](Json &j) { j["powerDialerSettings"]["timeoutBetweenCalls"] = Json::object(); },
                        "powerDialerSettings.timeoutBetweenCalls",
                        [](const Settings &s) {
                            // The timeout goes from 15 back to 60, while dialingDuration keeps its
                            // 45 where the default is 30.
                            EXPECT_EQ(s.powerDialerSettings.timeoutBetweenCalls, u"60");
                            EXPECT_EQ(s.powerDialerSettings.dialingDuration, u"45");
                        }},
        ServiceCopyCase{"StunWithRemark",
                        [](Json &j) { j["voIPSettings"]["userSTUNServer"] = "stun.a.test:70000"; },
                        "voIPSettings.userSTUNServer",
                        [](const Settings &s) {
                            // Port 70000 is above 65535, the highest possible port, so the whole
                            // address falls back and not just its port. The false below is the
                            // changed value, so the rest of the group is kept.
                            EXPECT_EQ(s.voIPSettings.userSTUNServer, u"");
                            EXPECT_FALSE(s.voIPSettings.declineInbound);
                        }},
        ServiceCopyCase{"VantrelGroupNotAnObject", [](Json &j) { j["vantrelSettings"] = 7; },
                        "vantrelSettings",
                        [](const Settings &s) { EXPECT_EQ(s.vantrelSettings, VantrelSettings{}); }}),
    [](const auto &info) { return std::string(info.param.name); });
