/*
 * Reads a CRM JSON payload into CRMCallData through its own fromJson().
 */
#include "core_crm_data.h"

CRMCallData crmCallDataFromJson(const nlohmann::ordered_json &json)
{
    return CRMCallData::fromJson(json);
}
