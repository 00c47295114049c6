/*
 * Decodes the frames of the account's notification channel and routes them by "eventid" to the
 * matching listener slot. onData parses the frame once and drops it if it is not JSON or has no
 * event id. The base class's forEachListener then runs the routing for the listeners in turn and
 * catches what it throws, so a bad payload is logged per listener and does not reach the socket
 * code.
 */
#include "notifications_wss_events_data_provider.h"

#include "config/app_config.h"
#include "logging/app_logs.h"
#include "json/json_fields.h"

namespace {
using Json = nlohmann::ordered_json;

// A member that must be a map.
const Json &object(const Json &parent, const char *key)
{
    // The reference points into parent, so it is valid just as long as parent is alive and
    // unchanged.
    const Json &value = jsonfields::requireMember(parent, key);
    jsonfields::requireObject(value, key);
    return value;
}

QString string(const Json &parent, const char *key)
{
    return jsonfields::requireString(parent, key);
}

QString channelBaseAddress()
{
    const AppStage &stage = appConfig->stage();
    // The port is written out even when it is 443, unlike in the messenger channel's address.
    return stage.eventsScheme + u"://" + stage.eventsHost + u':' + QString::number(stage.eventsPort)
           + u"/ws/";
}
} // namespace

NotificationsWSSEventsDataProvider::NotificationsWSSEventsDataProvider()
    : WSSEventsDataProvider(channelBaseAddress(), appConfig->stage().eventsHost)
{}

void NotificationsWSSEventsDataProvider::onData(const QString &frame)
{
    Json data;
    QString eventId;
    try {
        // Parsing and the event id share one try: without an id there is nothing to route by, so
        // the frame ends here and no listener is called.
        const std::string bytes = frame.toStdString();
        data = Json::parse(bytes);
        eventId = jsonfields::requireString(data, "eventid");
        appLogs->d(tag() + u"]:onData event:" + loggable(eventId) + u" listener:"
                   + QString::number(m_listeners.size()));
    } catch (...) {
        appLogs->e(tag() + u"]:onData data:" + loggable(frame), LogError::current());
        return;
    }

    const std::string id = eventId.toStdString();
    // The lambda borrows data and id by reference, which holds because the walk is finished before
    // onData returns.
    forEachListener(frame, [&](const EventsListener &l) {
        // An empty slot is skipped before anything of the payload is read.
        if (id == "new_dialog_nexa") {
            if (l.onNewDialogEvent)
                l.onNewDialogEvent();
        } else if (id == "dialog_taken_nexa") {
            if (l.onDialogTakenEvent)
                l.onDialogTakenEvent();
        } else if (id == "dialog_closed_nexa") {
            if (l.onDialogClosedEvent)
                l.onDialogClosedEvent();
        } else if (id == "call") {
            if (l.onCallEvent) {
                const Json &text = object(data, "text");
                // The three fields are read before the slot is entered, so a frame that lacks one
                // of them throws and the listener gets no partial call.
                l.onCallEvent(string(text, "clientId"), string(text, "caller"), string(text, "to"));
            }
        } else if (id == "outboundCall") {
            if (l.onOutBoundCallEvent) {
                const Json &text = object(data, "text");
                // The called side goes first here, while onCallEvent above takes the caller before
                // it; both are plain texts, so the compiler would not notice a swap.
                l.onOutBoundCallEvent(string(text, "to"), string(text, "from"));
            }
        } else if (id == "live") {
            // The id sits two levels down: {"text": {"data": {"clientId": "5"}}} gives "5".
            if (l.onLiveEvent)
                l.onLiveEvent(string(object(object(data, "text"), "data"), "clientId"));
        } else if (id == "crmData") {
            if (l.onCrmData) {
                const Json &text = object(data, "text");
                // The listener gets the whole "text" object, with the caller also pulled out as
                // its own argument.
                l.onCrmData(string(text, "caller"), text);
            }
        } else if (id == "transferCall") {
            if (l.onTransferCall) {
                const Json &text = object(data, "text");
                l.onTransferCall(string(text, "originClid"), string(text, "caller"));
            }
        } else if (id == "powerDialerHasNewNumbers") {
            // The power-dialer events carry "sipname" at the top level of the frame, not inside
            // "text".
            if (l.onPowerDialerHasNewNumbers)
                l.onPowerDialerHasNewNumbers(string(data, "sipname"));
        } else if (id == "staffWasAddedToPowerDialer") {
            if (l.onStaffWasAddedToPowerDialer)
                l.onStaffWasAddedToPowerDialer(string(data, "sipname"));
        } else if (id == "staffWasRemovedFromPowerDialer") {
            if (l.onStaffWasRemovedFromPowerDialer)
                l.onStaffWasRemovedFromPowerDialer(string(data, "sipname"));
        } else if (id == "contactsSyncedMiniCrm") {
            if (l.onContactsSyncedMiniCrm)
                l.onContactsSyncedMiniCrm();
        } else {
            appLogs->w(tag() + u"]:onData Unknown event:" + loggable(eventId));
        }
    });
}
