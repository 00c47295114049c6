#pragma once

#include "sandbox_http_message.h"

#include <QHash>
#include <QString>
#include <nlohmann/json.hpp>

class SandboxApi;
class SandboxEvents;

// The messaging service: a small dialog store (dialogs waiting in the queue, the managers' open
// dialogs, closed ones with their messages) behind every "/nexa/rpc" method and the two "/kmo"
// SMS methods, with the frames the service pushes ("new_dialog_nexa", "dialog_taken_nexa",
// "dialog_closed_nexa" on the account's channel, "message_from_nexa" on the manager's).
//
//   GET    /control/messenger              the store: dialogs with messages, managers' replies
//   POST   /control/messenger/client       {"dialogId"?, "text", "userName"?, "phone"?,
//                                           "integration"?}: the simulated client writes; a new
//                                           dialog joins the queue; answers {"dialogId"}
//   POST   /control/messenger/seed         the demo dialogs (replaces the store)
//   POST   /control/messenger/reset        an empty store
//   POST   /control/messenger/fail         {"method", "message", "times"?}: the next requests of
//                                           method answer with that service error (times -1:
//                                           until cleared; no message clears)
//   POST   /control/messenger/integrations {"list": [{integrationName, isEnabled, botName}]}
//   POST   /control/messenger/numbers      {"list": [{"n_alias", "integration"}]}
class SandboxMessenger
{
public:
    using Json = nlohmann::ordered_json;

    SandboxMessenger(SandboxApi &api, SandboxEvents &events);

    [[nodiscard]] static bool handles(const QString &path);
    SandboxHttpResponse handle(const SandboxHttpRequest &request);

    // The main window's selections (/control/core/dialogs): n generated dialogs in the queue and
    // the given open dialogs of the seeded manager; fail answers the counts with a service error.
    void replaceDialogs(int queue, const Json &opened);
    void setCountsFail(bool fail) { m_countsFail = fail; }
    [[nodiscard]] int queueSize() const;
    [[nodiscard]] Json openedOf(const QString &managerId) const;
    // Empties the store and fills it with the demo dialogs.
    void seedDemo();

private:
    struct Dialog
    {
        Json fields; // id, external_chat_id, userName, integrationName, googleClientId, fio, phone
        QString clientId;
        QString managerId; // empty: in the queue
        QString smsNumber;
        bool closed = false;
        Json messages = Json::array();
    };

    using Handler = SandboxHttpResponse (SandboxMessenger::*)(const Json &params);
    void install(const QString &path, const char *method, Handler handler);

    SandboxHttpResponse dialogsWithoutManager(const Json &p);
    SandboxHttpResponse openedDialogs(const Json &p);
    SandboxHttpResponse openedDialog(const Json &p);
    SandboxHttpResponse assignFree(const Json &p);
    SandboxHttpResponse requestPhone(const Json &p);
    SandboxHttpResponse transfer(const Json &p);
    SandboxHttpResponse close(const Json &p);
    SandboxHttpResponse send(const Json &p);
    SandboxHttpResponse history(const Json &p);
    SandboxHttpResponse initiateSms(const Json &p);
    SandboxHttpResponse integrations(const Json &p);
    SandboxHttpResponse numbers(const Json &p);
    SandboxHttpResponse fillUp(const Json &p);

    Dialog *find(const QString &id);
    Dialog &addDialog(const QString &userName, const QString &integration, const QString &phone,
                      const QString &managerId);
    void addMessage(Dialog &dialog, const QString &text, int direction, bool system = false);
    [[nodiscard]] Json listEntry(const Dialog &dialog) const;
    [[nodiscard]] QString accountChannelOf(const QString &managerId) const;
    void pushNotice(const QString &managerId, const char *eventId);
    void pushMessage(const Dialog &dialog);
    [[nodiscard]] Json store() const;

    SandboxApi &m_api;
    SandboxEvents &m_events;
    std::vector<Dialog> m_dialogs;
    int m_nextId = 1;
    int m_nextMessage = 1;
    bool m_countsFail = false;
    Json m_integrations;
    Json m_numbers;
    Json m_replies = Json::array(); // what the managers sent: {dialogId, managerId, text}
    struct Fault
    {
        QString message;
        int times = 0;
    };
    QHash<QString, Fault> m_faults; // by method
};
