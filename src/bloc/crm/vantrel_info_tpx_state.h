#pragma once

#include "crm/vantrel_info.h"
#include "settings/vantrel_settings.h"

#include <QString>
#include <variant>

struct VantrelInfoTPXRequestEvent
{
    QString clientId;
    bool operator==(const VantrelInfoTPXRequestEvent &) const = default;
};
// A refresh while the visitor may be on the site; live: a "live" frame asked for it.
struct VantrelInfoTPXAddClientLiveInSiteEvent
{
    QString clientId;
    bool live = true;
    bool operator==(const VantrelInfoTPXAddClientLiveInSiteEvent &) const = default;
};
struct VantrelInfoTPXShowErrorMessageEvent
{
    QString clientId;
    QString message;
    bool showError = false;
    bool operator==(const VantrelInfoTPXShowErrorMessageEvent &) const = default;
};

using VantrelInfoTPXEvent = std::variant<VantrelInfoTPXRequestEvent,
                                         VantrelInfoTPXAddClientLiveInSiteEvent,
                                         VantrelInfoTPXShowErrorMessageEvent>;

struct VantrelInfoTPXEmptyState
{
    bool operator==(const VantrelInfoTPXEmptyState &) const = default;
};
struct VantrelInfoTPXLoadingState
{
    bool operator==(const VantrelInfoTPXLoadingState &) const = default;
};
struct VantrelInfoTPXLoadedState
{
    QString clientId;
    VantrelInfo info;
    VantrelSettings vantrelSettings;
    // The data came from a refresh that a "live" frame asked for: the visitor is on the site.
    bool isLive = false;
    qint64 liveTimeMs = 0;
    bool operator==(const VantrelInfoTPXLoadedState &) const = default;
};
struct VantrelInfoTPXErrorState
{
    QString message;
    bool showError = false;
    bool operator==(const VantrelInfoTPXErrorState &) const = default;
};

using VantrelInfoTPXState = std::variant<VantrelInfoTPXEmptyState, VantrelInfoTPXLoadingState,
                                         VantrelInfoTPXLoadedState, VantrelInfoTPXErrorState>;
