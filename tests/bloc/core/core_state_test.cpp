// The main window's state: equality over every value, the one-shot rules of copies, the badge
// copies, and the severity names.
#include "core/core_state.h"
#include "core/new_version_severity.h"

#include <gtest/gtest.h>

namespace {

// One field of the state with a way to alter it. GoogleTest takes the name into the test's own
// name, so it must be unique and use only letters, digits and underscores.
struct FieldCase
{
    const char *name;
    // Has to move the field away from its default value. Setting the value it already has would
    // leave both states equal and fail the case.
    std::function<void(CoreState &)> change;
};

class CoreStateEquality : public ::testing::TestWithParam<FieldCase>
{};

// Compares a default state with a copy that differs in one field, so a field left out of the
// comparison fails under its own name. Nothing here notices a field without a case, so a new one
// in CoreState needs a line in the list below.
TEST_P(CoreStateEquality, EveryFieldTakesPart)
{
    const CoreState base;
    CoreState changed = base;
    GetParam().change(changed);
    EXPECT_FALSE(base == changed) << GetParam().name;
    // Guards the other direction: an equality that is always false would pass the check above but
    // fail here.
    EXPECT_TRUE(changed == changed);
}

// Also serves as the selected output below, although its type is input, because that case only
// needs a value unlike the default.
const AudioDevice kMic{u"m"_qs, u"Mic"_qs, AudioDeviceType::input};

// Some values look like defaults but must not be: index 0, an empty output list and a false cloud
// result pass only if the default state holds something else. The last argument names the runs,
// giving for example Fields/CoreStateEquality.EveryFieldTakesPart/pageTitle.
INSTANTIATE_TEST_SUITE_P(
    Fields, CoreStateEquality,
    ::testing::Values(
        FieldCase{"pageTitle", [](CoreState &s) { s.pageTitle = u"x"_qs; }},
        FieldCase{"navigationIndex", [](CoreState &s) { s.navigationIndex = 0; }},
        FieldCase{"navigationMenuNotifyValues",
                  [](CoreState &s) { s.navigationMenuNotifyValues.insert(0, 1); }},
        FieldCase{"isInternetAvailable", [](CoreState &s) { s.isInternetAvailable = false; }},
        FieldCase{"appStatus", [](CoreState &s) { s.appStatus = AppStatus::dnd; }},
        FieldCase{"profileName", [](CoreState &s) { s.profileName = u"p"_qs; }},
        FieldCase{"newVersionSeverity",
                  [](CoreState &s) { s.newVersionSeverity = NewVersionSeverity::minor; }},
        FieldCase{"closeWindows", [](CoreState &s) { s.closeWindows = true; }},
        FieldCase{"confirmedCloseWindows", [](CoreState &s) { s.confirmedCloseWindows = true; }},
        FieldCase{"lang", [](CoreState &s) { s.lang = u"uk"_qs; }},
        FieldCase{"lastCheckVersionTime",
                  [](CoreState &s) { s.lastCheckVersionTime = QDateTime::fromSecsSinceEpoch(5); }},
        FieldCase{"isSaveSettingsToCloudSuccess",
                  [](CoreState &s) { s.isSaveSettingsToCloudSuccess = false; }},
        FieldCase{"currentPageName", [](CoreState &s) { s.currentPageName = u"A"_qs; }},
        FieldCase{"mediaDeviceAccessError", [](CoreState &s) { s.mediaDeviceAccessError = true; }},
        FieldCase{"listAudioOutputDevices",
                  [](CoreState &s) { s.listAudioOutputDevices = QList<AudioDevice>{}; }},
        FieldCase{"listAudioInputDevices",
                  [](CoreState &s) { s.listAudioInputDevices = QList<AudioDevice>{kMic}; }},
        FieldCase{"selectedAudioInput", [](CoreState &s) { s.selectedAudioInput = kMic; }},
        FieldCase{"selectedAudioOutput", [](CoreState &s) { s.selectedAudioOutput = kMic; }},
        FieldCase{"isAudioDevicesListChanged",
                  [](CoreState &s) { s.isAudioDevicesListChanged = true; }},
        FieldCase{"isSelectAudioDeviceError",
                  [](CoreState &s) { s.isSelectAudioDeviceError = true; }},
        FieldCase{"screenSize", [](CoreState &s) { s.screenSize = QSizeF(400, 700); }}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(CoreState, OneShotFlagsLastOneCopyAndOtherFieldsStay)
{
    CoreState s;
    s.currentPageName = u"SettingsView"_qs;
    s.selectedAudioInput = kMic;
    // Designated initializers must follow the order in which the fields are declared, so keep that
    // order when adding one.
    s = s.copyWith({.isSaveSettingsToCloudSuccess = true, .isSelectAudioDeviceError = true});
    EXPECT_EQ(s.isSaveSettingsToCloudSuccess, true);
    EXPECT_TRUE(s.isSelectAudioDeviceError);

    // Names neither of the two flags, so they must fall back although s still has them set. The
    // cloud result returns to no value rather than false, which would read as a failed save.
    const CoreState next = s.copyWith({.closeWindows = true});
    EXPECT_EQ(next.isSaveSettingsToCloudSuccess, std::nullopt);
    EXPECT_FALSE(next.isSelectAudioDeviceError);
    EXPECT_EQ(next.currentPageName, u"SettingsView"_qs);
    EXPECT_EQ(next.selectedAudioInput, kMic);

    // A selected device can be cleared; not naming it keeps it.
    EXPECT_EQ(s.copyWith({.selectedAudioInput = std::optional<AudioDevice>()}).selectedAudioInput,
              std::nullopt);
}

TEST(CoreState, BadgeCopiesTouchOnlyTheMessengerTab)
{
    CoreState s;
    // An entry under another key, there to show that adding and removing leave the rest of the map
    // alone.
    s.navigationMenuNotifyValues.insert(3, 4);
    // The argument is the stored value, not the key: 12 ends up under key 0.
    const CoreState with = s.addNavigationMenuNotifyIndex(12);
    EXPECT_EQ(with.navigationMenuNotifyValues, (QMap<int, int>{{0, 12}, {3, 4}}));
    // Removal takes key 0 out altogether instead of leaving it with a count of zero.
    EXPECT_EQ(with.removeNavigationMenuNotifyIndex().navigationMenuNotifyValues,
              (QMap<int, int>{{3, 4}}));
}

// Names match exactly, including case, so "Critical" is not read as critical. Unknown text gives
// no value, which keeps it apart from the real severity none.
TEST(NewVersionSeverity, ReadByValueName)
{
    EXPECT_EQ(newVersionSeverityFromName(u"none"_qs), NewVersionSeverity::none);
    EXPECT_EQ(newVersionSeverityFromName(u"minor"_qs), NewVersionSeverity::minor);
    EXPECT_EQ(newVersionSeverityFromName(u"major"_qs), NewVersionSeverity::major);
    EXPECT_EQ(newVersionSeverityFromName(u"critical"_qs), NewVersionSeverity::critical);
    EXPECT_EQ(newVersionSeverityFromName(u"Critical"_qs), std::nullopt);
    EXPECT_EQ(newVersionSeverityFromName(u"urgent"_qs), std::nullopt);
}

} // namespace
