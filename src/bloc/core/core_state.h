#pragma once

#include "audio_device/audio_device.h"
#include "core/new_version_severity.h"
#include "user/app_status.h"

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QSizeF>
#include <QString>
#include <optional>

// The main window's state in the signed-in period.
struct CoreState
{
    QString pageTitle;
    int navigationIndex = 2;
    // Badge count per tab index; only the messenger tab (0) is ever set.
    QMap<int, int> navigationMenuNotifyValues;
    bool isInternetAvailable = true;
    AppStatus appStatus = AppStatus::online;
    QString profileName; // fixed once built
    NewVersionSeverity newVersionSeverity = NewVersionSeverity::none;
    bool closeWindows = false;
    bool confirmedCloseWindows = false;
    QString lang;
    QDateTime lastCheckVersionTime;
    // One-shot result of a settings upload (none: nothing to show).
    std::optional<bool> isSaveSettingsToCloudSuccess;
    // Route name of the navigator's top named page.
    std::optional<QString> currentPageName;
    bool mediaDeviceAccessError = false;
    std::optional<QList<AudioDevice>> listAudioOutputDevices;
    std::optional<QList<AudioDevice>> listAudioInputDevices;
    std::optional<AudioDevice> selectedAudioInput;
    std::optional<AudioDevice> selectedAudioOutput;
    bool isAudioDevicesListChanged = false;
    // One-shot flag: an audio-device operation failed.
    bool isSelectAudioDeviceError = false;
    QSizeF screenSize{0, 0};

    // What a copy changes; a value not given keeps the old one, except the two one-shot flags:
    // isSaveSettingsToCloudSuccess takes exactly the given value (not given: cleared) and
    // isSelectAudioDeviceError is false unless given. The selected devices take an inner none
    // to clear them.
    struct Changes
    {
        std::optional<QString> pageTitle = std::nullopt;
        std::optional<int> navigationIndex = std::nullopt;
        std::optional<QMap<int, int>> navigationMenuNotifyValues = std::nullopt;
        std::optional<bool> isInternetAvailable = std::nullopt;
        std::optional<AppStatus> appStatus = std::nullopt;
        std::optional<NewVersionSeverity> newVersionSeverity = std::nullopt;
        std::optional<bool> closeWindows = std::nullopt;
        std::optional<bool> confirmedCloseWindows = std::nullopt;
        std::optional<QString> lang = std::nullopt;
        std::optional<QDateTime> lastCheckVersionTime = std::nullopt;
        std::optional<bool> isSaveSettingsToCloudSuccess = std::nullopt;
        std::optional<QString> currentPageName = std::nullopt;
        std::optional<bool> mediaDeviceAccessError = std::nullopt;
        std::optional<QList<AudioDevice>> listAudioOutputDevices = std::nullopt;
        std::optional<QList<AudioDevice>> listAudioInputDevices = std::nullopt;
        std::optional<std::optional<AudioDevice>> selectedAudioInput = std::nullopt;
        std::optional<std::optional<AudioDevice>> selectedAudioOutput = std::nullopt;
        std::optional<bool> isAudioDevicesListChanged = std::nullopt;
        std::optional<bool> isSelectAudioDeviceError = std::nullopt;
        std::optional<QSizeF> screenSize = std::nullopt;
    };
    [[nodiscard]] CoreState copyWith(const Changes &changes) const;

    // A copy without the messenger tab's badge / with it set to n (other one-shot rules as
    // copyWith without changes).
    [[nodiscard]] CoreState removeNavigationMenuNotifyIndex() const;
    [[nodiscard]] CoreState addNavigationMenuNotifyIndex(int n) const;

    friend bool operator==(const CoreState &a, const CoreState &b);
};

// The tab index of the messenger list, the only one with a badge.
inline constexpr int kMessengerTabIndex = 0;
