/*
 * Builds changed copies of the main window's state and compares states by value. A state is never
 * edited in place here: copyWith() starts from a full copy and lays the given changes over it, and
 * the two badge helpers go through it as well. Each such copy therefore also drops the one-shot
 * results it was not given.
 */
#include "core_state.h"

#include <tuple>

namespace {

// The values compared, in their order (the check time comes before the language).
auto values(const CoreState &s)
{
    // Ties references, not copies, so the result is good only while s lives. A field missing here
    // would let states that differ only in it compare equal, so a new CoreState field belongs here
    // and, if it may change, in Changes and copyWith().
    return std::tie(s.pageTitle, s.navigationIndex, s.navigationMenuNotifyValues,
                    s.isInternetAvailable, s.appStatus, s.profileName, s.newVersionSeverity,
                    s.closeWindows, s.confirmedCloseWindows, s.lastCheckVersionTime, s.lang,
                    s.isSaveSettingsToCloudSuccess, s.currentPageName, s.mediaDeviceAccessError,
                    s.listAudioOutputDevices, s.listAudioInputDevices, s.selectedAudioInput,
                    s.selectedAudioOutput, s.isAudioDevicesListChanged, s.isSelectAudioDeviceError,
                    s.screenSize);
}

} // namespace

CoreState CoreState::copyWith(const Changes &c) const
{
    // The full copy carries over what Changes cannot name, such as profileName.
    CoreState next = *this;
    next.pageTitle = c.pageTitle.value_or(pageTitle);
    next.navigationIndex = c.navigationIndex.value_or(navigationIndex);
    next.navigationMenuNotifyValues
        = c.navigationMenuNotifyValues.value_or(navigationMenuNotifyValues);
    next.isInternetAvailable = c.isInternetAvailable.value_or(isInternetAvailable);
    next.appStatus = c.appStatus.value_or(appStatus);
    next.newVersionSeverity = c.newVersionSeverity.value_or(newVersionSeverity);
    next.closeWindows = c.closeWindows.value_or(closeWindows);
    next.confirmedCloseWindows = c.confirmedCloseWindows.value_or(confirmedCloseWindows);
    next.lang = c.lang.value_or(lang);
    next.lastCheckVersionTime = c.lastCheckVersionTime.value_or(lastCheckVersionTime);
    // No value_or() here: a success reported in one state is gone in the next copy unless given
    // again.
    next.isSaveSettingsToCloudSuccess = c.isSaveSettingsToCloudSuccess;
    // Not given keeps the old name, so a copy can replace the name but not clear it; the two
    // device lists work the same way, though an empty list can be given.
    if (c.currentPageName)
        next.currentPageName = c.currentPageName;
    next.mediaDeviceAccessError = c.mediaDeviceAccessError.value_or(mediaDeviceAccessError);
    if (c.listAudioOutputDevices)
        next.listAudioOutputDevices = c.listAudioOutputDevices;
    if (c.listAudioInputDevices)
        next.listAudioInputDevices = c.listAudioInputDevices;
    // Two levels: an outer none keeps the device, an outer value holding an inner none clears it.
    if (c.selectedAudioInput)
        next.selectedAudioInput = *c.selectedAudioInput;
    if (c.selectedAudioOutput)
        next.selectedAudioOutput = *c.selectedAudioOutput;
    next.isAudioDevicesListChanged = c.isAudioDevicesListChanged.value_or(isAudioDevicesListChanged);
    next.isSelectAudioDeviceError = c.isSelectAudioDeviceError.value_or(false);
    next.screenSize = c.screenSize.value_or(screenSize);
    return next;
}

CoreState CoreState::removeNavigationMenuNotifyIndex() const
{
    QMap<int, int> values = navigationMenuNotifyValues;
    values.remove(kMessengerTabIndex);
    return copyWith({.navigationMenuNotifyValues = values});
}

CoreState CoreState::addNavigationMenuNotifyIndex(int n) const
{
    QMap<int, int> values = navigationMenuNotifyValues;
    // Replaces the old count rather than adding to it: a badge of 3 with n = 5 becomes 5. With n =
    // 0 the entry stays, holding 0.
    values.insert(kMessengerTabIndex, n);
    return copyWith({.navigationMenuNotifyValues = values});
}

bool operator==(const CoreState &a, const CoreState &b)
{
    return values(a) == values(b);
}
