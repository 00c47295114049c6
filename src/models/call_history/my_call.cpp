/*
 * Builds a call of the user's own list on top of the shared reader, adding the talk time, and
 * judges its outcome and kind from the raw disposition and type.
 */
#include "call_history/my_call.h"

#include "helpers/transformer_helper.h"
#include "json/json_fields.h"
#include "json/json_type_error.h"

MyCall MyCall::fromJson(const nlohmann::ordered_json &json)
{
    MyCall call;
    readCommon(call, json, "caller");
    if (jsonfields::find(json, "billsec"))
        call.billsec = jsonfields::requireInt(json, "billsec");
    // An id of 0 stands for no contact, so it leaves the optional empty just as an absent or null
    // member does.
    if (jsonfields::find(json, "clvr_contact_id")) {
        const qint64 id = jsonfields::requireInt(json, "clvr_contact_id");
        if (id != 0)
            call.clvrContactId = id;
    }
    return call;
}

QString MyCall::getDuration() const
{
    return TransformerHelper::prettyDurationTransformer(billsec);
}

bool MyCall::isNotSuccessFullCall() const
{
    return disposition != u"ANSWERED" && disposition != u"PROPER" && disposition != u"REPEATED";
}

bool MyCall::isInternal() const
{
    return callType == u"internal";
}

bool MyCall::operator==(const MyCall &other) const
{
    return CallAbstract::operator==(other) && billsec == other.billsec;
}
