/*
 * Defines the messages the main state holder can be sent, one small struct per event, gathered in
 * the CoreEvent variant. The type itself says what happened; fields exist only where an event
 * carries data. The structs have no constructors, so they stay aggregates that can be
 * brace-initialised with their values or left at the defaults. Each compares by value, which also
 * makes two CoreEvent variants comparable: they are equal when they hold the same type with equal
 * fields.
 */
#pragma once

#include "audio_device/audio_device.h"
#include "core/new_version_severity.h"
#include "user/app_status.h"

#include <QSizeF>
#include <QString>
#include <optional>
#include <variant>

// The events of the main state holder, in the order their handlers are registered.
struct NavigatePageCoreEvent
{
    // Tab index as in coreTabTitleKey(); the default 2 is the dialer, which is also where
    // CoreState starts.
    int index = 2;
    bool operator==(const NavigatePageCoreEvent &) const = default;
};
struct InternetAvailableEvent
{
    // With no fields to compare, two events of this type are always equal; the same holds for the
    // other empty events below.
    bool operator==(const InternetAvailableEvent &) const = default;
};
struct InternetNotAvailableEvent
{
    bool operator==(const InternetNotAvailableEvent &) const = default;
};
struct NewerVersionIsAvailableEvent
{
    // The default none matches CoreState, so a default event names no newer version.
    NewVersionSeverity severity = NewVersionSeverity::none;
    bool operator==(const NewerVersionIsAvailableEvent &) const = default;
};
struct UserSetAppStatusCoreEvent
{
    // Same default as CoreState::appStatus.
    AppStatus status = AppStatus::online;
    bool operator==(const UserSetAppStatusCoreEvent &) const = default;
};
struct DialogsWSSCoreEvent
{
    bool operator==(const DialogsWSSCoreEvent &) const = default;
};
struct CloseAppEvent
{
    bool operator==(const CloseAppEvent &) const = default;
};
struct CancelCloseAppEvent
{
    bool operator==(const CancelCloseAppEvent &) const = default;
};
struct ConfirmCloseAppEvent
{
    bool operator==(const ConfirmCloseAppEvent &) const = default;
};
struct CheckProjectStatusEvent
{
    bool operator==(const CheckProjectStatusEvent &) const = default;
};
struct SetTPXCallStatisticRedisEvent
{
    bool operator==(const SetTPXCallStatisticRedisEvent &) const = default;
};
struct ApplyAppSettingsEvent
{
    bool operator==(const ApplyAppSettingsEvent &) const = default;
};
struct CheckVersionEvent
{
    bool operator==(const CheckVersionEvent &) const = default;
};
struct CoreSaveSettingsToCloudEvent
{
    // Show the success too (the settings menu's back action); a failure is always shown.
    bool isNeedShowReport = false;
    // The flag counts: a save that reports success and one that does not are different events.
    bool operator==(const CoreSaveSettingsToCloudEvent &) const = default;
};
struct CoreResetSaveSettingsToCloudSuccessEvent
{
    bool operator==(const CoreResetSaveSettingsToCloudSuccessEvent &) const = default;
};
struct CoreChangeCurrentPageEvent
{
    std::optional<QString> routeName; // none or empty: an unnamed route, the name stays
    bool operator==(const CoreChangeCurrentPageEvent &) const = default;
};
struct CoreChangeAudioDeviceEvent
{
    bool operator==(const CoreChangeAudioDeviceEvent &) const = default;
};
struct CoreInitAudioDeviceEvent
{
    bool operator==(const CoreInitAudioDeviceEvent &) const = default;
};
struct CoreUpdateAudioInputEvent
{
    AudioDevice device;
    bool operator==(const CoreUpdateAudioInputEvent &) const = default;
};
// Same payload as the input event; only the type tells the two directions apart, so a device put
// in the wrong struct still compiles.
struct CoreUpdateAudioOutputEvent
{
    AudioDevice device;
    bool operator==(const CoreUpdateAudioOutputEvent &) const = default;
};
struct CoreSelectAudioDeviceErrorEvent
{
    bool operator==(const CoreSelectAudioDeviceErrorEvent &) const = default;
};
struct CoreScreenSizeChangedEvent
{
    // A default QSizeF is invalid (-1 by -1), unlike the 0 by 0 that CoreState starts with, so
    // give the size when building the event.
    QSizeF size;
    bool operator==(const CoreScreenSizeChangedEvent &) const = default;
};
struct CoreCheckInternetConnectionEvent
{
    bool operator==(const CoreCheckInternetConnectionEvent &) const = default;
};

using CoreEvent
    = std::variant<NavigatePageCoreEvent, InternetAvailableEvent, InternetNotAvailableEvent,
                   NewerVersionIsAvailableEvent, UserSetAppStatusCoreEvent, DialogsWSSCoreEvent,
                   CloseAppEvent, CancelCloseAppEvent, ConfirmCloseAppEvent,
                   CheckProjectStatusEvent, SetTPXCallStatisticRedisEvent, ApplyAppSettingsEvent,
                   CheckVersionEvent, CoreSaveSettingsToCloudEvent,
                   CoreResetSaveSettingsToCloudSuccessEvent, CoreChangeCurrentPageEvent,
                   CoreChangeAudioDeviceEvent, CoreInitAudioDeviceEvent, CoreUpdateAudioInputEvent,
                   CoreUpdateAudioOutputEvent, CoreSelectAudioDeviceErrorEvent,
                   CoreScreenSizeChangedEvent, CoreCheckInternetConnectionEvent>;
