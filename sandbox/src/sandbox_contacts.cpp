/*
 * Plays the staff lists and the mini-CRM contact book for the sandbox's HTTP interface, plus
 * control requests that inspect or disturb them. Login turns an account's user id and API token
 * into a bearer token, which the contact requests must present together with a project of that
 * user. The book has two layers: stored JSON clients in m_clients and a large generated book kept
 * compact, with m_removed hiding deleted entries. Lookups try the stored layer first, so a changed
 * generated client replaces its original. reset() loads the staff and drops the tokens; the
 * clients are built by ensureSeeded(), which must run before the book is read.
 */
#include "sandbox_contacts.h"

#include "sandbox_api.h"
#include "sandbox_json.h"

#include <QFile>
#include <QRandomGenerator>
#include <QUrlQuery>
#include <memory>

namespace {
using Json = nlohmann::ordered_json;
using sandbox_json::sameText;
using sandbox_json::text;

const QString kBase = QStringLiteral("/mini-crm/api");

// Falls back to an empty object when the file can't be opened, is not valid JSON or holds
// something other than an object, so the caller can chain value() on the result without a check.
Json readSeed(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return Json::object();
    const QByteArray bytes = file.readAll();
    Json seed = Json::parse(bytes.constData(), bytes.constData() + bytes.size(), nullptr, false);
    return seed.is_object() ? seed : Json::object();
}

// Parses without exceptions: a malformed or empty body gives a discarded value, for which
// is_object() is false. Callers must test that before they read a member.
Json parsed(const QByteArray &body)
{
    return Json::parse(body.constData(), body.constData() + body.size(), nullptr, false);
}

SandboxHttpResponse message(int status, const char *text)
{
    return SandboxHttpResponse::json(Json{{"message", text}}, status);
}

// Wraps a result in a JSON-RPC 2.0 reply that echoes the request's id, or null when the request
// had none, so the caller can pair reply and request.
Json rpcResult(const Json &envelope, Json result)
{
    Json body = Json::object();
    body["jsonrpc"] = "2.0";
    body["id"] = envelope.value("id", Json());
    body["result"] = std::move(result);
    return body;
}

const char *const kFirstNames[] = {"Oleksandr", "Olena",   "Ivan",    "Nataliia", "Serhii",
                                   "Tetiana",   "Mykola",  "Oksana",  "Vasyl",    "Yuliia",
                                   "Bohdan",    "Halyna",  "Roman",   "Larysa",   "Viktor",
                                   "Anna",      "Yaroslav", "Liudmyla", "Ihor",   "Svitlana"};
const char *const kLastNames[] = {"Koval",     "Shevchenko", "Bondar",   "Tkachenko", "Kravets",
                                  "Oliinyk",   "Marchenko",  "Rudenko",  "Polishchuk", "Lysenko",
                                  "Savchuk",   "Kuzmenko",   "Pavlenko", "Levchenko", "Klymenko",
                                  "Harasym",   "Zinchenko",  "Boiko",    "Vovk",      "Ponomarenko",
                                  "Hrytsenko", "Fedorenko",  "Yurchenko", "Karpenko", "Tymoshenko"};
const char *const kOrganizations[] = {"Dnipro Steel", "Lviv Coffee", "Kyiv Logistics",
                                      "Odesa Port Services", "Karpaty Travel"};
} // namespace

// The handlers capture the shared pointer by value, so they all work on one book and one token
// table, and the object lives as long as any of them is registered.
void SandboxContacts::install(SandboxApi &api)
{
    const auto contacts = std::make_shared<SandboxContacts>(api);
    const QString staffPath = QStringLiteral("/tpx-api-v3");
    api.registerMethod(staffPath, QStringLiteral("getProjectStaffList"),
                       [contacts](const Json &e) { return contacts->staff(e, false); });
    api.registerMethod(staffPath, QStringLiteral("getDepartments"),
                       [contacts](const Json &e) { return contacts->staff(e, true); });
    api.registerRoute("POST", kBase + u"/login",
                      [contacts](const SandboxHttpRequest &r) { return contacts->login(r); });
    // The exact route serves the collection and the prefix route a single client. Both end in
    // contacts(), which tells them apart by the path, so a change to either address must be made
    // there too.
    for (const char *verb : {"GET", "POST", "PUT", "DELETE"}) {
        api.registerRoute(verb, kBase + u"/contacts",
                          [contacts](const SandboxHttpRequest &r) { return contacts->contacts(r); });
        api.registerPrefixRoute(
            verb, kBase + u"/contacts/",
            [contacts](const SandboxHttpRequest &r) { return contacts->contacts(r); });
    }
    // Both verbs reach control() for each path. Where the verb matters, control() checks it
    // itself: revoke and reset, for example, act on a GET as well.
    for (const char *verb : {"GET", "POST"})
        for (const char *path :
             {"/control/mini-crm", "/control/mini-crm/contact", "/control/mini-crm/token-life",
              "/control/mini-crm/revoke", "/control/mini-crm/reset", "/control/staff/status"})
            api.registerControl(verb, QString::fromLatin1(path), [contacts](const SandboxHttpRequest &r) {
                return contacts->control(r);
            });
}

SandboxContacts::SandboxContacts(SandboxApi &api)
    : m_api(api)
{
    reset();
}

// Brings back the starting state, including the staff's online flags, which are read anew from the
// seed. The old clients stay in m_clients until seedClients() clears them, so code that resets in
// the middle of a request must call ensureSeeded() before it touches the book.
void SandboxContacts::reset()
{
    m_staff = readSeed(QStringLiteral(":/sandbox/staff.json")).value("projects", Json::object());
    m_tokens.clear();
    m_tokenLife = 3600;
    m_seeded = false;
}

void SandboxContacts::ensureSeeded()
{
    // Made at the first mini-CRM request: most sandbox runs never ask for the book.
    if (!m_seeded)
        seedClients();
    m_seeded = true;
}

// Builds one phone, email or messenger entry of a client. The "@id" made here is what a later PUT
// sends back to say which entry it keeps, see applyBody().
Json SandboxContacts::direction(qint64 id, const QString &type, const QString &name,
                                const QString &value)
{
    Json d = Json::object();
    d["@id"] = QString(kBase + u"/contact_directions/" + QString::number(id)).toStdString();
    d["@type"] = "ContactDirections";
    d["id"] = id;
    d["type"] = type.toStdString();
    d["name"] = name.toStdString();
    d["value"] = value.toStdString();
    d["deleted"] = false;
    return d;
}

namespace {
// The common skeleton of hand-made, generated and posted clients. The optional members are present
// as null rather than left out, and the two arrays exist from the start: list() reads
// "contactDirections" through a const operator[], which requires the key to be there.
Json makeClient(qint64 id, qint64 projectId, const QString &name)
{
    Json c = Json::object();
    c["@id"] = QString(kBase + u"/contacts/" + QString::number(id)).toStdString();
    c["@type"] = "Contact";
    c["id"] = id;
    c["projectId"] = projectId;
    c["fullName"] = name.toStdString();
    for (const char *key : {"contactLink", "leadLink", "dealLink", "responsible", "externalId",
                            "leadId", "staffId", "googleClientId", "origin", "syncedAt"})
        c[key] = nullptr;
    c["contactDirections"] = Json::array();
    c["organizations"] = Json::array();
    return c;
}
} // namespace

namespace {
// One generated client in a compact form; its JSON is made when a page shows it.
struct Generated
{
    QString name;
    QString phone;
    QString email;
    QString googleClientId;
    // Index into kOrganizations; -1 means the client has no organization.
    int organization = -1;
    std::string haystack; // name and directions, lower case, for the search
};

// The project that owns the seeded and generated clients. Any other project starts with an empty
// book and sees just the clients posted to it.
constexpr qint64 kProject = 4242;
// Must equal the number of add() calls in seedClients(): generated ids start right after it, so
// the first book entry, index 0, is client 5. With a wrong count, ids would overlap or leave a
// gap.
constexpr qint64 kHandMade = 4;
// Generated clients' direction ids: 2 a client from here.
constexpr qint64 kGeneratedDirections = 1000;

// The same book on every start, made once per process.
const std::vector<Generated> &generatedBook()
{
    static const std::vector<Generated> book = [] {
        std::vector<Generated> out;
        out.reserve(SandboxContacts::kGeneratedClients);
        // The fixed seed makes the organizations come out the same in each process. Another draw
        // added before or between the existing ones would shift those that follow.
        QRandomGenerator random(20241);
        const int firsts = int(std::size(kFirstNames));
        const int lasts = int(std::size(kLastNames));
        for (int i = 0; i < SandboxContacts::kGeneratedClients; ++i) {
            Generated g;
            // The first name changes with each client and the last name after a full round of 20:
            // i = 0 gives "Oleksandr Koval 1", i = 20 gives "Oleksandr Shevchenko 21". The 500
            // pairs repeat after that, and the number at the end keeps the names distinct.
            g.name = QString::fromLatin1(kFirstNames[i % firsts]) + u' '
                     + QString::fromLatin1(kLastNames[(i / firsts) % lasts]) + u' '
                     + QString::number(i + 1);
            // The offset keeps the last part at seven digits, so a number has twelve: i = 1 gives
            // 1000000 + 7919, that is 380671007919.
            g.phone = u"38067"
                      + QString::number(1000000 + (i * 7919) % 9000000).rightJustified(7, u'0');
            if (i % 3 == 0)
                g.email = QString::fromLatin1(kFirstNames[i % firsts]).toLower() + u'.'
                          + QString::number(i + 1) + u"@client.test";
            if (i % 4 == 0)
                g.googleClientId = u"GA1.2." + QString::number(100000 + i);
            if (i % 5 == 0)
                g.organization = int(random.bounded(int(std::size(kOrganizations))));
            // The bars separate the fields, so a search for plain text can't match the end of one
            // field joined to the start of the next.
            g.haystack = (g.name + u'|' + g.phone + u'|' + g.email).toLower().toStdString();
            out.push_back(std::move(g));
        }
        return out;
    }();
    return book;
}

// The index is zero-based while the ids start at 1, so index 0 becomes organization 1, "Dnipro
// Steel".
Json organizationJson(int index)
{
    Json o = Json::object();
    o["@id"] = QString(kBase + u"/organizations/" + QString::number(index + 1)).toStdString();
    o["@type"] = "Organization";
    o["id"] = index + 1;
    o["projectId"] = kProject;
    o["name"] = kOrganizations[index];
    o["deleted"] = false;
    o["externalId"] = nullptr;
    o["origin"] = nullptr;
    return o;
}
} // namespace

void SandboxContacts::seedClients()
{
    m_clients.clear();
    m_removed.clear();
    m_nextClientId = 1;
    // Generated clients occupy two direction ids each from kGeneratedDirections, the last being
    // kGeneratedDirections + 2 * kGeneratedClients - 1. New directions start above that range,
    // while the hand-made ones count up from 1 and must stay below it.
    m_nextDirectionId = kGeneratedDirections + 2 * kGeneratedClients + 1;
    qint64 handMadeDirection = 1;
    // Returns a reference into m_clients. Each client below is completed before the next add(), so
    // no reference is used after a later insertion; keep that order when adding one.
    auto add = [&](const QString &name) -> Json & {
        const qint64 id = m_nextClientId++;
        return m_clients[id] = makeClient(id, kProject, name);
    };
    auto addDirection = [&](Json &client, const char *type, const QString &value) {
        client["contactDirections"].push_back(direction(
            handMadeDirection++, QString::fromLatin1(type), QStringLiteral("work"), value));
    };

    // Hand-made clients first: the far-end phone's numbers and the shapes a card must show.
    Json &farEnd = add(QStringLiteral("Andriy Far End"));
    addDirection(farEnd, "phone", QStringLiteral("380501112233"));
    addDirection(farEnd, "email", QStringLiteral("andriy@far-end.test"));
    addDirection(farEnd, "messenger", QStringLiteral("https://t.me/andriy_far_end"));
    farEnd["googleClientId"] = "GA1.2.1111.2222";
    farEnd["leadId"] = "L-17";
    farEnd["organizations"].push_back(organizationJson(0));
    Json &tone = add(QStringLiteral("Maria Tone"));
    addDirection(tone, "phone", QStringLiteral("380672223344"));
    tone["organizations"].push_back(organizationJson(1));
    tone["organizations"].push_back(organizationJson(2));
    Json &mailOnly = add(QStringLiteral("Sofiia Mail Only"));
    addDirection(mailOnly, "email", QStringLiteral("sofiia@mail-only.test"));
    Json &five = add(QStringLiteral("Ivan Five Phones"));
    for (int i = 0; i < 5; ++i)
        addDirection(five, "phone", u"38050000000" + QString::number(i));
    // The generated ones follow, made into JSON only when shown or changed.
    m_nextClientId = kHandMade + kGeneratedClients + 1;
}

// Looks up a client in either layer and returns a copy, so changes to it have no effect until the
// caller stores them in m_clients. An id that is unknown or deleted gives nullopt.
std::optional<SandboxContacts::Json> SandboxContacts::clientJson(qint64 id)
{
    ensureSeeded();
    // The stored layer must come first: after a PUT the book still holds the old data of a
    // generated client.
    if (const auto stored = m_clients.constFind(id); stored != m_clients.constEnd())
        return *stored;
    const qint64 index = id - kHandMade - 1;
    if (index < 0 || index >= kGeneratedClients || m_removed.contains(id))
        return std::nullopt;
    const Generated &g = generatedBook()[std::size_t(index)];
    Json c = makeClient(id, kProject, g.name);
    // Ids are computed from the position, so they are the same each time the JSON is made and a
    // PUT can refer to them. Index 9, client 14, has phone 1018 and email 1019; the second id
    // stays unused when there is no email.
    const qint64 directions = kGeneratedDirections + 2 * index;
    c["contactDirections"].push_back(
        direction(directions, QStringLiteral("phone"), QStringLiteral("work"), g.phone));
    if (!g.email.isEmpty())
        c["contactDirections"].push_back(
            direction(directions + 1, QStringLiteral("email"), QStringLiteral("work"), g.email));
    if (!g.googleClientId.isEmpty())
        c["googleClientId"] = g.googleClientId.toStdString();
    if (g.organization >= 0)
        c["organizations"].push_back(organizationJson(g.organization));
    return c;
}

// Answers both staff methods from m_staff, which reset() has loaded, so the contact book is not
// needed here. The request must name a known project, carry that account's key in the "auth-key"
// header and have a string "sip"; the value of "sip" is not compared with anything.
SandboxHttpResponse SandboxContacts::staff(const Json &envelope, bool departments)
{
    // The handler runs for the request recorded last.
    const SandboxHttpRequest &request = m_api.requests().last();
    const Json params = envelope.value("params", Json::object());
    const qint64 projectId = params.value("projectId", qint64(0));
    const Json *account = m_api.seed().account(projectId);
    if (!account || !params.contains("sip") || !params["sip"].is_string()
        || !sameText(text(account->value("kongAuthKey", Json())),
                     QString::fromUtf8(request.header("auth-key"))))
        return SandboxHttpResponse::json(
            Json{{"jsonrpc", "2.0"},
                 {"id", envelope.value("id", Json())},
                 {"error", {{"code", -32000}, {"message", "Access denied"}}}});
    // A project without staff data yields an empty object here, and so an empty list of
    // departments or staff rather than an error.
    const Json project = m_staff.value(std::to_string(projectId), Json::object());
    if (departments)
        return SandboxHttpResponse::json(
            rpcResult(envelope, project.value("departments", Json::array())));
    // Departments go out as an array, but the staff as an object keyed "member-" plus the staff
    // id. Two employees with the same id would therefore collapse into the later one.
    Json result = Json::object();
    for (const Json &employee : project.value("staff", Json::array()))
        result["member-" + employee.value("staffId", std::string())] = employee;
    return SandboxHttpResponse::json(rpcResult(envelope, std::move(result)));
}

// Exchanges a user id and API token for a bearer token. Both must arrive as JSON strings, the id
// too, and they must belong to the same account in the seed.
SandboxHttpResponse SandboxContacts::login(const SandboxHttpRequest &request)
{
    ensureSeeded();
    const Json body = parsed(request.body);
    if (!body.is_object() || !body.contains("id") || !body["id"].is_string()
        || !body.contains("apitoken") || !body["apitoken"].is_string())
        return message(400, "Invalid request");
    bool numeric = false;
    const qint64 userId = text(body["id"]).toLongLong(&numeric);
    const QString apiToken = text(body["apitoken"]);
    bool known = false;
    for (const auto &user : m_api.seed().users())
        for (const Json &account : user.accounts)
            if (numeric && account.value("userId", qint64(0)) == userId
                && account.contains("apiToken") && account["apiToken"].is_string()
                && sameText(text(account["apiToken"]), apiToken))
                known = true;
    // No status is passed for either outcome, so a client tells a refused login from a good one by
    // the body: "message" instead of "token".
    if (!known)
        return SandboxHttpResponse::json(Json{{"message", "Invalid credentials"}});
    // 24 random bytes become 48 hex digits, which are plain Latin-1 and so pass through the header
    // unchanged. The buffer can start uninitialized because the loop fills each byte.
    QByteArray token(24, Qt::Uninitialized);
    for (char &c : token)
        c = char(QRandomGenerator::system()->bounded(256));
    const QString key = QString::fromLatin1(token.toHex());
    // The expiry is fixed at login. A later change of the token life affects new tokens, not those
    // already handed out.
    m_tokens.insert(key, Token{userId, m_api.now() + m_tokenLife});
    return SandboxHttpResponse::json(Json{{"token", key.toStdString()}});
}

// Returns the project the request may work on, or nullopt with refusal filled in. The token is
// checked before the project, so a bad token gives 401 whatever project is named, and a valid one
// with another user's project gives 403.
std::optional<qint64> SandboxContacts::authorise(const SandboxHttpRequest &request,
                                                 SandboxHttpResponse &refusal)
{
    const QByteArray authorization = request.header("Authorization");
    const QString token = authorization.startsWith("Bearer ")
                              ? QString::fromLatin1(authorization.mid(7))
                              : QString();
    const auto found = m_tokens.constFind(token);
    if (token.isEmpty() || found == m_tokens.constEnd()) {
        refusal = message(401, "Invalid JWT Token");
        return std::nullopt;
    }
    // A token is already expired at the moment of expiresAt, so a token life of 0 yields tokens
    // that are refused at once. Expired entries are not removed here, which keeps the answer
    // "Expired" instead of "Invalid" on repeated requests.
    if (found->expiresAt <= m_api.now()) {
        refusal = message(401, "Expired JWT Token");
        return std::nullopt;
    }
    bool numeric = false;
    const qint64 projectId = QString::fromLatin1(request.header("x-project-id")).toLongLong(&numeric);
    const Json *account = numeric ? m_api.seed().account(projectId) : nullptr;
    if (!account || account->value("userId", qint64(0)) != found->userId) {
        refusal = message(403, "Access denied");
        return std::nullopt;
    }
    return projectId;
}

// Collects the ids of all matching clients first, in rising order, and makes JSON just for the
// requested page. The direction filter and the search must both hold when both are given.
SandboxHttpResponse SandboxContacts::list(qint64 projectId, const SandboxHttpRequest &request)
{
    const QUrlQuery &query = request.query;
    // A missing or unreadable number reads as 0 and is raised to the lower bound, so without
    // parameters the answer is page 1 with one client.
    const int perPage
        = qBound(1, query.queryItemValue(QStringLiteral("itemsPerPage")).toInt(), 100);
    const qint64 page = qMax<qint64>(1, query.queryItemValue(QStringLiteral("page")).toLongLong());
    const QString search
        = query.queryItemValue(QStringLiteral("search"), QUrl::FullyDecoded).toLower();
    const std::string needle = search.toStdString();
    auto lower = [](std::string text) {
        for (char &c : text)
            c = char(std::tolower(static_cast<unsigned char>(c)));
        return text;
    };
    // The caller lookup asks for the clients one of whose directions is exactly this value.
    const std::string direction
        = query.queryItemValue(QStringLiteral("contactDirections.value"), QUrl::FullyDecoded)
              .toStdString();
    auto hasDirection = [&direction](const Json &client) {
        for (const Json &d : client["contactDirections"])
            if (d.value("value", std::string()) == direction)
                return true;
        return false;
    };
    QList<qint64> matches;
    const auto &book = generatedBook();
    for (qint64 id = 1; id < m_nextClientId; ++id) {
        // A stored client is judged by its current JSON and the loop moves on, so a changed
        // generated client is neither matched by its old data nor listed twice.
        if (const auto stored = m_clients.constFind(id); stored != m_clients.constEnd()) {
            const Json &client = *stored;
            if (client.value("projectId", qint64(0)) != projectId)
                continue;
            if (!direction.empty() && !hasDirection(client))
                continue;
            bool match = needle.empty()
                         || lower(client.value("fullName", std::string())).find(needle)
                                != std::string::npos;
            for (const Json &d : client["contactDirections"])
                match = match
                        || lower(d.value("value", std::string())).find(needle) != std::string::npos;
            if (match)
                matches << id;
            continue;
        }
        const qint64 index = id - kHandMade - 1;
        if (projectId != kProject || index < 0 || index >= kGeneratedClients
            || m_removed.contains(id))
            continue;
        // The haystack is a cheap first test that spares building JSON for most entries. It misses
        // no exact match, since generated phones and emails are already lower case. It can let too
        // much through: "38067" occurs in each generated phone, so hasDirection() still has to
        // compare the whole value.
        if (!direction.empty()) {
            const auto client = book[std::size_t(index)].haystack.find(direction) != std::string::npos
                                    ? clientJson(id)
                                    : std::nullopt;
            if (!client || !hasDirection(*client))
                continue;
        }
        if (needle.empty() || book[std::size_t(index)].haystack.find(needle) != std::string::npos)
            matches << id;
    }
    Json members = Json::array();
    // With 30 per page, page 2 covers matches 30 to 59. A page past the end gives an empty member
    // list.
    const qint64 first = (page - 1) * perPage;
    for (qint64 i = first; i < matches.size() && i < first + perPage; ++i)
        if (auto client = clientJson(matches[i]))
            members.push_back(std::move(*client));
    auto address = [&](qint64 n) {
        QString a = kBase + u"/contacts?itemsPerPage=" + QString::number(perPage) + u"&page="
                    + QString::number(n);
        // The search is percent-encoded again because it was decoded on reading; a space or "&" in
        // it would otherwise break the link.
        if (!search.isEmpty())
            a += u"&search=" + QString::fromLatin1(QUrl::toPercentEncoding(search));
        return a.toStdString();
    };
    Json body = Json::object();
    body["@context"] = QString(kBase + u"/contexts/Contact").toStdString();
    body["@id"] = QString(kBase + u"/contacts").toStdString();
    body["@type"] = "hydra:Collection";
    body["hydra:totalItems"] = matches.size();
    body["hydra:member"] = std::move(members);
    Json view = Json::object();
    view["@id"] = address(page);
    view["@type"] = "hydra:PartialCollectionView";
    // The next link appears only while matches remain: with 60 matches and 30 per page, page 1 has
    // it and page 2 does not, as 60 < 60 fails. A client can follow it until it is absent.
    if (first + perPage < matches.size())
        view["hydra:next"] = address(page + 1);
    body["hydra:view"] = std::move(view);
    return SandboxHttpResponse::json(body);
}

// Checks a POST or PUT body and applies it to client. The client is written only after all checks
// have passed; on false it is unchanged and error holds the text for the 422 reply. Direction ids
// taken before a failure are not given back, which leaves gaps but no duplicates.
bool SandboxContacts::applyBody(Json &client, const Json &body, qint64 projectId, QString &error)
{
    if (!body.is_object() || !body.contains("fullName") || !body["fullName"].is_string()
        || text(body["fullName"]).trimmed().isEmpty() || !body.contains("contactDirections")
        || !body["contactDirections"].is_array()) {
        error = QStringLiteral("fullName: This value should not be blank.");
        return false;
    }
    // Compared as JSON values, so the number must match the authorised project and the string
    // "4242" is refused. A missing projectId becomes null and is refused too.
    if (body.value("projectId", Json()) != Json(projectId)) {
        error = QStringLiteral("projectId: This value is not valid.");
        return false;
    }
    // The body's list replaces the old one: directions it leaves out are dropped. An item with
    // "@id" keeps an existing entry and may change just its value; one without becomes a new
    // entry. On a POST the client has no directions yet, so an item with "@id" is refused.
    Json kept = Json::array();
    for (const Json &item : body["contactDirections"]) {
        if (!item.is_object()) {
            error = QStringLiteral("contactDirections: This value is not valid.");
            return false;
        }
        if (item.contains("@id")) {
            const Json *existing = nullptr;
            for (const Json &d : client["contactDirections"])
                if (d.value("@id", Json()) == item["@id"])
                    existing = &d;
            if (!existing) {
                error = QStringLiteral("contactDirections: Item not found.");
                return false;
            }
            Json d = *existing;
            if (item.contains("value") && item["value"].is_string())
                d["value"] = item["value"];
            kept.push_back(std::move(d));
            continue;
        }
        const QString type = text(item.value("type", Json())).toLower();
        if (type != u"phone" && type != u"email" && type != u"messenger") {
            error = QStringLiteral("contactDirections.type: This value is not valid.");
            return false;
        }
        const QString name = item.contains("name") ? text(item["name"]) : QStringLiteral("work");
        kept.push_back(direction(m_nextDirectionId++, type, name, text(item.value("value", Json()))));
    }
    client["fullName"] = body["fullName"];
    client["contactDirections"] = std::move(kept);
    return true;
}

// Serves the collection and single clients. Seeding comes first because the paths below read the
// book, and authorisation comes before any look at the path or method.
SandboxHttpResponse SandboxContacts::contacts(const SandboxHttpRequest &request)
{
    ensureSeeded();
    SandboxHttpResponse refusal;
    const auto projectId = authorise(request, refusal);
    if (!projectId)
        return refusal;
    const QString prefix = kBase + u"/contacts/";
    const bool withId = request.path.startsWith(prefix);
    bool numeric = false;
    const qint64 id = withId ? request.path.mid(prefix.size()).toLongLong(&numeric) : 0;
    if (!withId) {
        if (request.method == "GET")
            return list(*projectId, request);
        if (request.method != "POST")
            return message(405, "Method not allowed");
        // The id is used up only once the body is accepted, so a refused POST leaves no gap in the
        // client ids.
        const qint64 newId = m_nextClientId;
        Json client = makeClient(newId, *projectId, QString());
        QString error;
        if (!applyBody(client, parsed(request.body), *projectId, error))
            return SandboxHttpResponse::json(Json{{"message", error.toStdString()}}, 422);
        ++m_nextClientId;
        m_clients.insert(newId, client);
        return SandboxHttpResponse::json(client, 201);
    }
    // A client of another project gets the same 404 as one that doesn't exist. An empty or
    // non-numeric id ends here as well.
    std::optional<Json> found = numeric ? clientJson(id) : std::nullopt;
    if (!found || found->value("projectId", qint64(0)) != *projectId)
        return message(404, "Not Found");
    if (request.method == "GET")
        return SandboxHttpResponse::json(*found);
    if (request.method == "DELETE") {
        // Both steps are needed: the first drops a stored copy, the second hides the book entry
        // that clientJson() would otherwise find again. The set also feeds the client count in
        // control().
        m_clients.remove(id);
        m_removed.insert(id);
        SandboxHttpResponse gone;
        gone.status = 204;
        return gone;
    }
    if (request.method != "PUT")
        return message(405, "Method not allowed");
    Json client = *found;
    QString error;
    if (!applyBody(client, parsed(request.body), *projectId, error))
        return SandboxHttpResponse::json(Json{{"message", error.toStdString()}}, 422);
    // Storing the copy moves a generated client into the stored layer, where lookups and lists
    // find it before its book entry.
    m_clients.insert(id, client);
    return SandboxHttpResponse::json(client);
}

// Inspects and steers the sandbox without a bearer token. A command whose body lacks the expected
// member or type falls through to the 400 at the end, except on the contact path, which then just
// shows the client.
SandboxHttpResponse SandboxContacts::control(const SandboxHttpRequest &request)
{
    ensureSeeded();
    const Json body = parsed(request.body);
    if (request.path == u"/control/mini-crm/contact") {
        const qint64 id = request.query.queryItemValue(QStringLiteral("id")).toLongLong();
        // A hand-made client renamed, for the shapes of names a view must show.
        if (request.method == "POST" && body.is_object() && body.value("fullName", Json()).is_string()) {
            // Renaming works on stored clients alone. A generated client that no PUT has changed
            // gets 404 here, though the lookup below can show it.
            if (!m_clients.contains(id))
                return message(404, "Not Found");
            m_clients[id]["fullName"] = body["fullName"];
        }
        const auto found = clientJson(id);
        return found ? SandboxHttpResponse::json(*found) : message(404, "Not Found");
    }
    if (request.path == u"/control/mini-crm/token-life" && body.is_object()
        && body.value("seconds", Json()).is_number_integer()) {
        m_tokenLife = body["seconds"].get<qint64>();
        return SandboxHttpResponse::json(Json{{"tokenLife", m_tokenLife}});
    }
    if (request.path == u"/control/mini-crm/revoke") {
        m_tokens.clear();
        return SandboxHttpResponse::json(Json{{"revoked", true}});
    }
    // Seeds again at once, because the reply reads m_nextClientId, which seedClients() sets.
    if (request.path == u"/control/mini-crm/reset") {
        reset();
        ensureSeeded();
        return SandboxHttpResponse::json(Json{{"clients", m_nextClientId - 1}});
    }
    if (request.path == u"/control/staff/status" && body.is_object()) {
        const std::string staffId = body.value("staffId", std::string());
        // Sets the flag in each project that lists this staff id. A missing "online" counts as
        // false, and an unknown id changes nothing yet gets the same reply.
        for (auto &[project, data] : m_staff.items())
            for (Json &employee : data["staff"])
                if (employee.value("staffId", std::string()) == staffId)
                    employee["status"] = body.value("online", false);
        return SandboxHttpResponse::json(Json{{"staffId", staffId}});
    }
    if (request.path == u"/control/mini-crm" && request.method == "GET") {
        Json state = Json::object();
        // Ids are handed out without gaps and not reused, so the ids given so far minus the
        // deleted ones is the number of clients, over all projects.
        state["clients"] = m_nextClientId - 1 - m_removed.size();
        state["tokens"] = m_tokens.size();
        state["tokenLife"] = m_tokenLife;
        state["nextId"] = m_nextClientId;
        return SandboxHttpResponse::json(state);
    }
    return message(400, "Unknown command");
}
