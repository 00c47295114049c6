/*
 * Decodes the frames of the messenger channel and hands chat messages to the listeners. The base
 * class owns the socket and calls onData with text frames; the frame is parsed once, then
 * forEachListener walks the list.
 */
#include "messenger_wss_events_data_provider.h"

#include "config/app_config.h"
#include "logging/app_logs.h"
#include "json/json_fields.h"

namespace {
using Json = nlohmann::ordered_json;

QString channelBaseAddress()
{
    const AppStage &stage = appConfig->stage();
    const QString port
        = stage.eventsPort == 443 ? QString() : u':' + QString::number(stage.eventsPort);
    return stage.eventsScheme + u"://" + stage.eventsHost + port + u"/ws/";
}
} // namespace

MessengerWSSEventsDataProvider::MessengerWSSEventsDataProvider()
    : WSSEventsDataProvider(channelBaseAddress(), appConfig->stage().eventsHost)
{}

void MessengerWSSEventsDataProvider::onData(const QString &frame)
{
    Json data;
    QString eventId;
    try {
        const std::string bytes = frame.toStdString();
        data = Json::parse(bytes);
        eventId = jsonfields::requireString(data, "eventid");
        appLogs->d(tag() + u"]:onData event:" + loggable(eventId) + u" listenersCount:"
                   + QString::number(m_listeners.size()));
    } catch (...) {
        appLogs->e(tag() + u"]:onData data:" + loggable(frame), LogError::current());
        return;
    }

    const bool chatMessage = eventId == u"message_from_nexa";
    forEachListener(frame, [&](const EventsListener &l) {
        // Judged inside the walk, so an unknown event is logged once per listener and not at all
        // when there are none.
        if (!chatMessage) {
            appLogs->w(tag() + u"]:onData Unknown event:" + loggable(eventId));
            return;
        }
        if (!l.onChatMessage)
            return;
        // Read anew for each listener: a listener cannot change what the next one gets.
        l.onChatMessage(MessengerWSSDialogChat::fromJson(jsonfields::requireMember(data, "text")));
    });
}
