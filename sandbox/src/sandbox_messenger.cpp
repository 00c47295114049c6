/*
 * Plays a messenger service in memory: JSON-RPC methods act for managers, and control requests act
 * for clients and for the test. Both work on one list, m_dialogs, where a dialog without a manager
 * waits in the queue, one with a manager is open, and a closed one stays as history. New dialogs
 * are appended, and the look-ups of earlier conversations rely on that order. Changes are
 * announced through SandboxEvents, either as a short notice on the manager's account channel or as
 * a full message frame on the manager's own channel.
 */
#include "sandbox_messenger.h"

#include "sandbox_api.h"
#include "sandbox_events.h"
#include "sandbox_json.h"

#include <QDateTime>
#include <QLoggingCategory>
#include <QRegularExpression>

Q_LOGGING_CATEGORY(lcSandboxMessenger, "tpx.sandbox.messenger", QtInfoMsg)

namespace {

using Json = nlohmann::ordered_json;
using sandbox_json::text;

const QString kPrefix = QStringLiteral("/control/messenger");
// Demo dialogs and replaced open dialogs belong to this manager, who also gets the notices about
// dialogs still in the queue.
const QString kManager = QStringLiteral("mgr-77");

Json rpc(Json result)
{
    Json body = Json::object();
    body["id"] = "999";
    body["jsonrpc"] = "2.0";
    body["result"] = std::move(result);
    return body;
}

SandboxHttpResponse result(Json value)
{
    return SandboxHttpResponse::json(rpc(std::move(value)));
}

// A refused call still answers with HTTP status 200; the failure shows in the "error" member that
// takes the place of "result". Control requests differ and use badRequest with a real 400.
SandboxHttpResponse serviceError(const QString &message)
{
    Json body = Json::object();
    body["id"] = "999";
    body["jsonrpc"] = "2.0";
    body["error"] = Json{{"code", -32000}, {"message", message.toStdString()}};
    return SandboxHttpResponse::json(body);
}

SandboxHttpResponse badRequest(const char *message)
{
    return SandboxHttpResponse::json(Json{{"error", message}}, 400);
}

// A text id member as the service wants it: present and a JSON text, not a number.
bool textId(const Json &params, const char *key, QString *out)
{
    const auto it = params.find(key);
    // Leaves out untouched on failure, so a caller may read it after a true answer.
    if (it == params.end() || !it->is_string() || it->get<std::string>().empty())
        return false;
    *out = QString::fromStdString(it->get<std::string>());
    return true;
}

// Qt yields milliseconds, and the literal zeros pad them to six digits: 5.123 seconds is written
// as "05.123000".
Json stamp(const QDateTime &when)
{
    return Json{{"date", when.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz000"))
                             .toStdString()},
                {"timezone_type", 3},
                {"timezone", "UTC"}};
}

} // namespace

SandboxMessenger::SandboxMessenger(SandboxApi &api, SandboxEvents &events)
    : m_api(api)
    , m_events(events)
{
    // Starting tables for the SMS checks and the two list methods; the control requests
    // "/integrations" and "/numbers" replace them whole.
    m_integrations = Json::array({
        Json{{"integrationName", "telegram"}, {"isEnabled", true}, {"botName", "calvora_bot"}},
        Json{{"integrationName", "turbosms"}, {"isEnabled", true}, {"botName", "Calvora"}},
        Json{{"integrationName", "didww"}, {"isEnabled", true}, {"botName", ""}},
    });
    m_numbers = Json::array({Json{{"n_alias", "380441234567"}, {"integration", "didww"}}});
    const QString nexa = QStringLiteral("/nexa/rpc");
    install(nexa, "getDialogsWithOutManager", &SandboxMessenger::dialogsWithoutManager);
    install(nexa, "getOpenedDialogsByManager", &SandboxMessenger::openedDialogs);
    install(nexa, "getOpennedDialog", &SandboxMessenger::openedDialog);
    install(nexa, "assignFreeDialogToManager", &SandboxMessenger::assignFree);
    install(nexa, "requestPhoneNumber", &SandboxMessenger::requestPhone);
    install(nexa, "transferDialog", &SandboxMessenger::transfer);
    install(nexa, "closeDialog", &SandboxMessenger::close);
    install(nexa, "sendMessage", &SandboxMessenger::send);
    install(nexa, "getHistoryDialogsByClientId", &SandboxMessenger::history);
    install(nexa, "initiateNewSmsDialogByManager", &SandboxMessenger::initiateSms);
    install(nexa, "getActiveIntegrations", &SandboxMessenger::integrations);
    install(QStringLiteral("/kmo"), "getNumbersForSms", &SandboxMessenger::numbers);
    install(QStringLiteral("/kmo"), "fillUpMessengerData", &SandboxMessenger::fillUp);
}

// Wraps a handler so that a call passes three stages: the envelope check, then an injected fault,
// then the handler. Handlers can therefore take params to be an object, but must check its members
// themselves.
void SandboxMessenger::install(const QString &path, const char *method, Handler handler)
{
    const QString name = QString::fromLatin1(method);
    // This one method uses the plain envelope with id "1" and no "jsonrpc"; the others need id
    // "999" and "jsonrpc" "2.0", both as text.
    const bool plain = name == u"fillUpMessengerData";
    m_api.registerMethod(path, name, [this, name, plain, handler](const Json &e) {
        // The order matters: value() throws on something that is not an object, so is_object() has
        // to come first.
        const bool wellFormed
            = e.is_object() && e.contains("params") && e["params"].is_object()
              && (plain ? (e.value("id", Json()) == "1" && !e.contains("jsonrpc"))
                        : (e.value("id", Json()) == "999" && e.value("jsonrpc", Json()) == "2.0"));
        if (!wellFormed)
            return SandboxHttpResponse::json(
                Json{{"id", e.is_object() ? e.value("id", Json()) : Json()},
                     {"error", Json{{"code", -32600}, {"message", "Invalid Request"}}}});
        // A positive count is used up call by call, a negative one fails until it is removed, and
        // a spent entry at 0 lets calls through. With times 2, two well-formed calls fail and the
        // third reaches the handler. Malformed calls do not use up the count.
        if (auto fault = m_faults.find(name); fault != m_faults.end() && fault->times != 0) {
            const QString message = fault->message;
            if (fault->times > 0)
                --fault->times;
            return serviceError(message);
        }
        return (this->*handler)(e["params"]);
    });
}

// Returns the first dialog with this id, closed ones included, so callers check closed themselves.
// The pointer leads into m_dialogs and must not be kept across changes to the list.
SandboxMessenger::Dialog *SandboxMessenger::find(const QString &id)
{
    for (Dialog &d : m_dialogs)
        if (text(d.fields["id"]) == id)
            return &d;
    return nullptr;
}

// Appends an open dialog and returns a reference into m_dialogs; finish with it before the list
// changes again. An empty managerId puts the dialog in the queue.
SandboxMessenger::Dialog &SandboxMessenger::addDialog(const QString &userName,
                                                      const QString &integration,
                                                      const QString &phone,
                                                      const QString &managerId)
{
    // One number feeds three ids: 5 gives "d5", "c5" and "GA1.2.5".
    const std::string n = std::to_string(m_nextId++);
    Dialog d;
    d.fields = Json::object();
    d.fields["id"] = "d" + n;
    d.fields["external_chat_id"] = "c" + n;
    d.fields["userName"] = userName.toStdString();
    d.fields["integrationName"] = integration.toStdString();
    d.fields["googleClientId"] = "GA1.2." + n;
    d.fields["fio"] = "";
    d.fields["phone"] = phone.toStdString();
    // Built from the phone, or from the user name without one, so a later dialog with the same
    // person gets the same client id and finds its history.
    d.clientId = QStringLiteral("client-") + (phone.isEmpty() ? userName : phone);
    d.managerId = managerId;
    m_dialogs.push_back(std::move(d));
    return m_dialogs.back();
}

// Direction 1 marks the client's words and 0 the manager's side. Message ids come from one counter
// shared by the dialogs.
void SandboxMessenger::addMessage(Dialog &dialog, const QString &messageText, int direction,
                                  bool system)
{
    Json m = Json::object();
    m["id"] = m_nextMessage++;
    m["text"] = messageText.toStdString();
    m["system"] = system;
    m["timestamp"] = stamp(QDateTime::currentDateTimeUtc());
    m["direction"] = direction;
    dialog.messages.push_back(std::move(m));
}

// Adds the newest message that is not a system one, so a transfer note does not show as the last
// message. A dialog without such a message gets an empty text and direction 1.
Json SandboxMessenger::listEntry(const Dialog &dialog) const
{
    Json entry = dialog.fields;
    Json last;
    for (const Json &m : dialog.messages)
        if (!m.value("system", false))
            last = m;
    entry["lastMessage"] = last.is_null() ? Json("") : last["text"];
    entry["direction"] = last.is_null() ? Json(1) : last["direction"];
    return entry;
}

// Notices travel on the channel of the account, not of the manager, so the seed's users are
// searched for an account whose nexaId is this manager. Without a match the fixed channel below is
// used.
QString SandboxMessenger::accountChannelOf(const QString &managerId) const
{
    for (const auto &user : m_api.seed().users())
        for (const Json &account : user.accounts)
            if (account.is_object() && text(account.value("nexaId", Json())) == managerId
                && account.value("id", Json()).is_number_integer())
                return QString::number(account["id"].get<qint64>());
    return QStringLiteral("4242");
}

// The frame carries just the event id, so the receiver has to ask for the new state through the
// RPC methods.
void SandboxMessenger::pushNotice(const QString &managerId, const char *eventId)
{
    const QString channel = accountChannelOf(managerId.isEmpty() ? kManager : managerId);
    const Json frame{{"eventid", eventId}};
    qCInfo(lcSandboxMessenger).noquote() << "push" << eventId << "on" << channel;
    m_events.push(channel, QString::fromStdString(frame.dump()));
}

// Needs a dialog with a manager, because the manager id itself is the channel. The frame holds the
// whole conversation and not just the newest message.
void SandboxMessenger::pushMessage(const Dialog &dialog)
{
    Json text = Json::object();
    text["dialog_id"] = dialog.fields["id"];
    text["messages"] = dialog.messages;
    text["client"] = dialog.fields["userName"];
    const Json frame{{"eventid", "message_from_nexa"}, {"text", text}};
    m_events.push(dialog.managerId, QString::fromStdString(frame.dump()));
}

int SandboxMessenger::queueSize() const
{
    int n = 0;
    // The condition counts as 0 or 1, so this adds one for a dialog that is open and has no
    // manager.
    for (const Dialog &d : m_dialogs)
        n += !d.closed && d.managerId.isEmpty();
    return n;
}

nlohmann::ordered_json SandboxMessenger::openedOf(const QString &managerId) const
{
    Json list = Json::array();
    for (const Dialog &d : m_dialogs)
        if (!d.closed && d.managerId == managerId)
            list.push_back(listEntry(d));
    return list;
}

// The two parts work independently: a negative queue keeps the waiting dialogs and 0 empties the
// queue, while opened is ignored unless it is an array. Closed dialogs and those of other managers
// stay.
void SandboxMessenger::replaceDialogs(int queue, const Json &opened)
{
    if (queue >= 0) {
        std::erase_if(m_dialogs, [](const Dialog &d) { return !d.closed && d.managerId.isEmpty(); });
        // The name is formed before addDialog advances m_nextId, so "Visitor 7" is the dialog with
        // id "d7".
        for (int i = 0; i < queue; ++i)
            addMessage(addDialog(QStringLiteral("Visitor %1").arg(m_nextId), QStringLiteral("telegram"),
                                 {}, {}),
                       QStringLiteral("Hello, is anyone there?"), 1);
    }
    if (opened.is_array()) {
        std::erase_if(m_dialogs, [](const Dialog &d) { return !d.closed && d.managerId == kManager; });
        for (const Json &entry : opened) {
            Dialog d;
            d.fields = Json::object();
            // Values are taken over as given, whatever their type, and missing ones become empty
            // text. An entry whose id is not text is still listed, but find cannot reach it.
            for (const char *key : {"id", "external_chat_id", "userName", "integrationName",
                                    "googleClientId", "fio", "phone"})
                d.fields[key] = entry.is_object() ? entry.value(key, Json("")) : Json("");
            d.managerId = kManager;
            d.clientId = QStringLiteral("client-") + text(d.fields["id"]);
            // Becomes a single stored message, so that listEntry derives the same last message and
            // direction again.
            if (entry.is_object() && entry.contains("lastMessage")) {
                Json m = Json::object();
                m["id"] = m_nextMessage++;
                m["text"] = entry["lastMessage"];
                m["system"] = false;
                m["timestamp"] = stamp(QDateTime::currentDateTimeUtc());
                m["direction"] = entry.value("direction", Json(1));
                d.messages.push_back(std::move(m));
            }
            m_dialogs.push_back(std::move(d));
        }
    }
}

// Replaces the dialogs but leaves the replies, the faults and the counters, so seeding twice gives
// the dialogs new ids.
void SandboxMessenger::seedDemo()
{
    m_dialogs.clear();
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // A closed earlier conversation of Olena, then her open one.
    Dialog &old = addDialog(QStringLiteral("olena_k"), QStringLiteral("telegram"),
                            QStringLiteral("380671234567"), kManager);
    old.fields["fio"] = "Olena Koval";
    // Both of Olena's dialogs get this same client id; that match is what lets the open one find
    // the closed one.
    old.clientId = QStringLiteral("client-olena");
    addMessage(old, QStringLiteral("Do you deliver to Lviv?"), 1);
    addMessage(old, QStringLiteral("Yes, in two days."), 0);
    // The closed dialog has to stand ahead of the open one in the list, as the history look-ups
    // stop at the open one.
    old.closed = true;
    Dialog &olena = addDialog(QStringLiteral("olena_k"), QStringLiteral("telegram"),
                              QStringLiteral("380671234567"), kManager);
    olena.fields["fio"] = "Olena Koval";
    olena.clientId = QStringLiteral("client-olena");
    addMessage(olena, QStringLiteral("Hello! I ordered a lamp yesterday."), 1);
    addMessage(olena, QStringLiteral("Good afternoon, Olena. Let me check the order."), 0);
    addMessage(olena, QStringLiteral("Thank you, I am waiting."), 1);
    Dialog &viber = addDialog(QStringLiteral("max.p"), QStringLiteral("viber"), {}, kManager);
    addMessage(viber, QStringLiteral("What are your opening hours?"), 1);
    addMessage(viber, QStringLiteral("From 9 to 18 on weekdays."), 0);
    Dialog &sms = addDialog(QStringLiteral("380501112233"), QStringLiteral("didww"),
                            QStringLiteral("380501112233"), kManager);
    // Marks the dialog as an SMS one: openedDialog reports this number and send applies its length
    // limit.
    sms.smsNumber = QStringLiteral("380441234567");
    addMessage(sms, QStringLiteral("Your order 1042 is ready."), 0);
    addMessage(sms, QStringLiteral("Great, I will pick it up tomorrow."), 1);
    Dialog &waiting = addDialog(QStringLiteral("Visitor"), QStringLiteral("telegram"), {}, {});
    addMessage(waiting, QStringLiteral("Hi, can I pay by card?"), 1);
    Q_UNUSED(now);
}

// The manager id must be present but does not narrow the count, since the queue is common to the
// managers. With m_countsFail set, this method and openedDialogs both report the messenger as
// unavailable.
SandboxHttpResponse SandboxMessenger::dialogsWithoutManager(const Json &p)
{
    QString manager;
    if (!textId(p, "managerId", &manager))
        return serviceError(QStringLiteral("Manager not found"));
    if (m_countsFail)
        return serviceError(QStringLiteral("Messenger is not available"));
    return result(queueSize());
}

SandboxHttpResponse SandboxMessenger::openedDialogs(const Json &p)
{
    QString manager;
    if (!textId(p, "managerId", &manager))
        return serviceError(QStringLiteral("Manager not found"));
    if (m_countsFail)
        return serviceError(QStringLiteral("Messenger is not available"));
    return result(openedOf(manager));
}

// Shows a dialog to its own manager; one that is closed or belongs to someone else is answered
// like an unknown one.
SandboxHttpResponse SandboxMessenger::openedDialog(const Json &p)
{
    QString manager, id;
    if (!textId(p, "managerId", &manager) || !textId(p, "dialogId", &id)
        || p.value("showHistoryButton", Json()) != true)
        return serviceError(QStringLiteral("Validation error"));
    Dialog *d = find(id);
    if (!d || d->closed || d->managerId != manager)
        return serviceError(QStringLiteral("Dialog not found"));
    bool earlier = false;
    // Looks for a closed dialog of the same client ahead of this one, and the result tells the
    // caller whether history has something to return.
    for (const Dialog &o : m_dialogs) {
        if (&o == d)
            break;
        earlier = earlier || (o.closed && o.clientId == d->clientId);
    }
    Json r = Json::object();
    r["dialog_id"] = d->fields["id"];
    r["messages"] = d->messages;
    r["client"] = d->fields["userName"];
    r["clientId"] = d->clientId.toStdString();
    r["fio"] = d->fields["fio"];
    r["phone"] = d->fields["phone"];
    // Null, and not an empty text, for a dialog that has no SMS number.
    r["smsNumber"] = d->smsNumber.isEmpty() ? Json() : Json(d->smsNumber.toStdString());
    r["showHistoryButton"] = earlier;
    r["contactId"] = nullptr;
    return result(r);
}

// Takes the first waiting dialog in list order, which is the one added earliest, and announces it
// on the manager's account channel.
SandboxHttpResponse SandboxMessenger::assignFree(const Json &p)
{
    QString manager;
    if (!textId(p, "managerId", &manager))
        return serviceError(QStringLiteral("Manager not found"));
    for (Dialog &d : m_dialogs)
        if (!d.closed && d.managerId.isEmpty()) {
            d.managerId = manager;
            const Json id = d.fields["id"];
            pushNotice(manager, "dialog_taken_nexa");
            return result(Json{{"dialogId", id}});
        }
    return serviceError(QStringLiteral("No free dialogs"));
}

SandboxHttpResponse SandboxMessenger::requestPhone(const Json &p)
{
    QString manager, id, message;
    if (!textId(p, "managerId", &manager) || !textId(p, "dialogId", &id)
        || !textId(p, "text", &message))
        return serviceError(QStringLiteral("Validation error"));
    Dialog *d = find(id);
    if (!d || d->closed || d->managerId != manager)
        return serviceError(QStringLiteral("Dialog not found"));
    addMessage(*d, message, 0);
    // What managers write is also kept apart from the dialogs, so the control view can show it
    // even after the dialogs are replaced.
    m_replies.push_back(Json{{"dialogId", id.toStdString()},
                             {"managerId", manager.toStdString()},
                             {"text", message.toStdString()}});
    return result(true);
}

// The checks come before the first change, so a refused transfer leaves the dialog with its old
// manager.
SandboxHttpResponse SandboxMessenger::transfer(const Json &p)
{
    QString id, from, to;
    if (!p.contains("projectId") || !p["projectId"].is_number_integer()
        || !textId(p, "dialogId", &id) || !textId(p, "fromManagerId", &from)
        || !textId(p, "toManagerId", &to) || !p.contains("message") || !p["message"].is_string())
        return serviceError(QStringLiteral("Validation error"));
    Dialog *d = find(id);
    if (!d || d->closed || d->managerId != from)
        return serviceError(QStringLiteral("Dialog not found"));
    // No list of managers is kept here: an id such as "mgr-78" is accepted by its prefix alone.
    if (!to.startsWith(QStringLiteral("mgr-")))
        return serviceError(QStringLiteral("Manager not found"));
    d->managerId = to;
    // Stored as a system message, so it appears in the conversation but not as the last message in
    // the lists.
    addMessage(*d, QString::fromStdString(p["message"].get<std::string>()), 0, true);
    return result(true);
}

SandboxHttpResponse SandboxMessenger::close(const Json &p)
{
    QString manager, id;
    if (!textId(p, "managerId", &manager) || !textId(p, "dialogId", &id))
        return serviceError(QStringLiteral("Validation error"));
    Dialog *d = find(id);
    if (!d || d->closed || d->managerId != manager)
        return serviceError(QStringLiteral("Dialog not found"));
    // The dialog stays in the list, because history and openedDialog look for closed ones there.
    d->closed = true;
    pushNotice(manager, "dialog_closed_nexa");
    return result(true);
}

SandboxHttpResponse SandboxMessenger::send(const Json &p)
{
    QString manager, id, message;
    if (!textId(p, "managerId", &manager) || !textId(p, "dialogId", &id)
        || !textId(p, "msg", &message))
        return serviceError(QStringLiteral("Validation error"));
    Dialog *d = find(id);
    if (!d || d->closed || d->managerId != manager)
        return serviceError(QStringLiteral("Dialog not found"));
    // Applies to dialogs with an SMS number and counts UTF-16 units: 1000 pass and 1001 are
    // refused.
    if (d->smsNumber.size() > 0 && message.size() > 1000)
        return serviceError(QStringLiteral("Text too long"));
    addMessage(*d, message, 0);
    m_replies.push_back(Json{{"dialogId", id.toStdString()},
                             {"managerId", manager.toStdString()},
                             {"text", message.toStdString()}});
    qCInfo(lcSandboxMessenger).noquote() << "manager" << manager << "wrote into" << id;
    return result(true);
}

SandboxHttpResponse SandboxMessenger::history(const Json &p)
{
    QString manager, client, id;
    if (!textId(p, "managerId", &manager) || !textId(p, "clientId", &client)
        || !textId(p, "dialogId", &id))
        return serviceError(QStringLiteral("Validation error"));
    const Dialog *before = nullptr;
    // Walks up to the given dialog and keeps the last closed one of the client, which is the
    // nearest earlier one. With "d1" and "d3" closed and "d5" open, asking from "d5" gives "d3",
    // and asking from "d3" gives "d1", so a caller can page backwards.
    for (const Dialog &d : m_dialogs) {
        if (text(d.fields["id"]) == id)
            break;
        if (d.closed && d.clientId == client)
            before = &d;
    }
    if (!before)
        return serviceError(QStringLiteral("Closed dialog not found"));
    return result(Json{{"id", before->fields["id"]},
                       {"external_chat_id", before->fields["external_chat_id"]},
                       {"messages", before->messages}});
}

// Starts a dialog from the manager's side, without passing through the queue. The errors name the
// member at fault, and nothing is stored until the sender has been matched.
SandboxHttpResponse SandboxMessenger::initiateSms(const Json &p)
{
    QString manager, from, to, message, transport;
    if (!p.contains("projectId") || !p["projectId"].is_number_integer()
        || !textId(p, "managerId", &manager))
        return serviceError(QStringLiteral("Validation error"));
    if (!textId(p, "from", &from))
        return serviceError(QStringLiteral("Invalid from"));
    // Digits alone, 7 to 15 of them: "380501112233" passes, "+380501112233" does not.
    if (!textId(p, "to", &to) || !QRegularExpression(QStringLiteral("^\\d{7,15}$")).match(to).hasMatch())
        return serviceError(QStringLiteral("Invalid to"));
    if (!textId(p, "text", &message) || !textId(p, "transport", &transport))
        return serviceError(QStringLiteral("Validation error"));
    // Sender and transport must match within one entry, either a number or a bot name. By the
    // starting tables "380441234567" goes with "didww" and "Calvora" with "turbosms", but
    // "Calvora" with "didww" is refused.
    bool known = false;
    for (const Json &n : m_numbers)
        known = known || (text(n.value("n_alias", Json())) == from
                          && text(n.value("integration", Json())) == transport);
    for (const Json &i : m_integrations)
        known = known || (text(i.value("botName", Json())) == from
                          && text(i.value("integrationName", Json())) == transport);
    if (!known)
        return serviceError(QStringLiteral("This number does not exist or does not support sms"));
    // The recipient's number serves as user name and phone, so the client id follows the number
    // and repeated dialogs with it share their history.
    Dialog &d = addDialog(to, transport, to, manager);
    d.smsNumber = from;
    addMessage(d, message, 0);
    m_replies.push_back(Json{{"dialogId", d.fields["id"]},
                             {"managerId", manager.toStdString()},
                             {"text", message.toStdString()}});
    return result(Json{{"dialogId", d.fields["id"]}});
}

SandboxHttpResponse SandboxMessenger::integrations(const Json &p)
{
    if (!p.contains("projectId") || !p["projectId"].is_number_integer())
        return serviceError(QStringLiteral("Validation error"));
    return result(m_integrations);
}

SandboxHttpResponse SandboxMessenger::numbers(const Json &p)
{
    QString manager;
    if (!p.contains("projectId") || !p["projectId"].is_number_integer()
        || !textId(p, "managerId", &manager))
        return serviceError(QStringLiteral("Validation error"));
    return result(m_numbers);
}

// Checks the members and confirms in the plain envelope, without storing anything.
SandboxHttpResponse SandboxMessenger::fillUp(const Json &p)
{
    if (!p.contains("projectId") || !p["projectId"].is_number_integer() || !p.contains("staffId")
        || !p["staffId"].is_number_integer() || p.value("type", Json()) != "messenger")
        return serviceError(QStringLiteral("Validation error"));
    return SandboxHttpResponse::json(Json{{"id", "1"}, {"result", "ok"}});
}

// The slash keeps out paths that merely begin alike: "/control/messenger/seed" matches,
// "/control/messengers" does not.
bool SandboxMessenger::handles(const QString &path)
{
    return path == kPrefix || path.startsWith(kPrefix + u'/');
}

// Shows also what the service methods do not list, such as closed dialogs and the manager of each
// one.
nlohmann::ordered_json SandboxMessenger::store() const
{
    Json dialogs = Json::array();
    for (const Dialog &d : m_dialogs) {
        Json entry = d.fields;
        entry["clientId"] = d.clientId.toStdString();
        entry["managerId"] = d.managerId.toStdString();
        entry["smsNumber"] = d.smsNumber.toStdString();
        entry["closed"] = d.closed;
        entry["messages"] = d.messages;
        dialogs.push_back(std::move(entry));
    }
    return Json{{"queue", queueSize()}, {"dialogs", dialogs}, {"replies", m_replies}};
}

// Expects a path that handles() accepted, as the prefix is cut off by length alone.
// "/control/messenger/seed" leaves "/seed".
SandboxHttpResponse SandboxMessenger::handle(const SandboxHttpRequest &request)
{
    const QString action = request.path.mid(kPrefix.size());
    if (request.method == "GET" && action.isEmpty())
        return SandboxHttpResponse::json(store());
    if (request.method != "POST")
        return SandboxHttpResponse::json(Json{{"error", "unknown control request"}}, 404);
    // An empty body counts as an empty object. Parsing runs without exceptions, so broken JSON
    // yields a discarded value that the object check below turns into a 400.
    const Json body = request.body.isEmpty()
                          ? Json::object()
                          : Json::parse(request.body.constData(),
                                        request.body.constData() + request.body.size(), nullptr,
                                        false);
    if (!body.is_object())
        return badRequest("the body must be a JSON object");
    if (action == u"/client") {
        const QString message = text(body.value("text", Json()));
        if (message.isEmpty())
            return badRequest("text is required");
        const QString id = text(body.value("dialogId", Json()));
        // A given id must name an open dialog; without one, the client starts a new dialog that
        // waits in the queue.
        Dialog *d = id.isEmpty() ? nullptr : find(id);
        if (!id.isEmpty() && (!d || d->closed))
            return badRequest("no open dialog with this id");
        if (!d) {
            QString user = text(body.value("userName", Json()));
            QString integration = text(body.value("integration", Json()));
            d = &addDialog(user.isEmpty() ? QStringLiteral("Visitor") : user,
                           integration.isEmpty() ? QStringLiteral("telegram") : integration,
                           text(body.value("phone", Json())), {});
        }
        addMessage(*d, message, 1);
        // While nobody owns the dialog, even a further message sends just the notice; once a
        // manager has it, the conversation goes to that manager's channel.
        if (d->managerId.isEmpty())
            pushNotice(kManager, "new_dialog_nexa");
        else
            pushMessage(*d);
        return SandboxHttpResponse::json(Json{{"dialogId", d->fields["id"]}});
    }
    if (action == u"/seed") {
        seedDemo();
        return SandboxHttpResponse::json(Json{{"ok", true}});
    }
    // Clears dialogs, replies and faults; the integrations, the numbers and the id counters stay
    // as they are.
    if (action == u"/reset") {
        m_dialogs.clear();
        m_replies = Json::array();
        m_faults.clear();
        return SandboxHttpResponse::json(Json{{"ok", true}});
    }
    if (action == u"/fail") {
        const QString method = text(body.value("method", Json()));
        if (method.isEmpty())
            return badRequest("method is required");
        const QString message = text(body.value("message", Json()));
        // An empty or absent message removes the fault; otherwise it fails one call unless "times"
        // says more, or a negative count for a lasting failure.
        if (message.isEmpty())
            m_faults.remove(method);
        else
            m_faults.insert(method, Fault{message, body.value("times", 1)});
        return SandboxHttpResponse::json(Json{{"ok", true}});
    }
    if (action == u"/integrations" || action == u"/numbers") {
        // The list is stored without a look at its entries and is later served to clients as
        // given.
        if (!body.contains("list") || !body["list"].is_array())
            return badRequest("list is required");
        (action == u"/integrations" ? m_integrations : m_numbers) = body["list"];
        return SandboxHttpResponse::json(Json{{"ok", true}});
    }
    return SandboxHttpResponse::json(Json{{"error", "unknown control request"}}, 404);
}
