/*
 * Defines what the CRM caller card can be asked to do and what it can show. A request leads from
 * empty or loading to loaded or error, while pushed data can lead straight to loaded. Events and
 * states compare by value.
 */
#pragma once

#include "call/crm_call_data.h"

#include <QString>
#include <nlohmann/json.hpp>
#include <optional>
#include <variant>

struct VantrelInfoCRMRequestEvent
{
    QString number;
    // The three ids are optional hints handed to the look-up along with the number; a push leaves
    // them unset.
    std::optional<QString> id;
    std::optional<QString> leadId;
    std::optional<QString> externalId;
    // A pushed CRM payload to merge instead of a look-up.
    std::optional<nlohmann::ordered_json> webhookData;
    bool operator==(const VantrelInfoCRMRequestEvent &) const = default;
};

struct VantrelInfoCRMShowErrorMessageEvent
{
    QString message;
    // Off unless asked for, whereas a failed request sets it in the error state.
    bool showError = false;
    bool operator==(const VantrelInfoCRMShowErrorMessageEvent &) const = default;
};

using VantrelInfoCRMEvent
    = std::variant<VantrelInfoCRMRequestEvent, VantrelInfoCRMShowErrorMessageEvent>;

struct VantrelInfoCRMEmptyState
{
    bool operator==(const VantrelInfoCRMEmptyState &) const = default;
};
struct VantrelInfoCRMLoadingState
{
    bool operator==(const VantrelInfoCRMLoadingState &) const = default;
};
struct VantrelInfoCRMLoadedState
{
    QString number;
    CRMCallData data;
    bool operator==(const VantrelInfoCRMLoadedState &) const = default;
};
struct VantrelInfoCRMErrorState
{
    QString message;
    // Still to be shown as a snack bar.
    bool showError = false;
    // The flag counts, so the same message with showError turned off is a different state.
    bool operator==(const VantrelInfoCRMErrorState &) const = default;
};

using VantrelInfoCRMState = std::variant<VantrelInfoCRMEmptyState, VantrelInfoCRMLoadingState,
                                         VantrelInfoCRMLoadedState, VantrelInfoCRMErrorState>;
