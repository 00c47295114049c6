#pragma once

#include "call/crm_call_data.h"

#include <nlohmann/json.hpp>

// The CRM's data on a caller as the event channel's "crmData" frame carries it: the client's
// name is the first name, patronymic and last name joined ("fullName" stands in for the first
// name). Throws on a member of the wrong type.
CRMCallData crmCallDataFromJson(const nlohmann::ordered_json &json);
