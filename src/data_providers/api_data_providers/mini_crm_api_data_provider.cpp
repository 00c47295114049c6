/*
 * Signs in to the CRM and reads, saves and removes its clients over HTTP. getAccess obtains the
 * token; the client requests then take it from the User they are given, through setAuthHeaders, so
 * the caller has to store the access in that User between the two steps. Answers are checked for
 * status before their content is turned into clients. The headers stay on the shared ApiClient,
 * while the page position and the token's expiry are returned to the caller and not kept here.
 */
#include "mini_crm_api_data_provider.h"

#include "api_url.h"
#include "error_response.h"
#include "helpers/transformer_helper.h"
#include "logging/app_error.h"
#include "json/json_fields.h"
#include "json/json_type_error.h"

#include <QUrl>

namespace {
const QString kBase = QStringLiteral("/mini-crm/api");

// Takes the number out of a page address supplied by the service. Text that is empty, not a number
// or too large for 64 bits throws; without the ok test it would pass for page 0.
qint64 pageOf(const QString &address)
{
    const QString text = TransformerHelper::getQueryParameterFromUri(address);
    bool ok = false;
    const qint64 page = text.toLongLong(&ok);
    if (!ok)
        throw AppError(QStringLiteral("a page address carries no page number"));
    return page;
}
} // namespace

// An empty now is replaced by the system clock here, so getAccess can call m_now without testing
// it; calling an empty std::function would throw.
MiniCrmAPIDataProvider::MiniCrmAPIDataProvider(std::unique_ptr<ApiClient> client,
                                               std::function<QDateTime()> now)
    : APIDataProvider(std::move(client))
    , m_now(now ? std::move(now) : [] { return QDateTime::currentDateTime(); })
{}

// For addresses without a query. getClientsList calls apiUrl itself because it has query
// parameters to pass.
QString MiniCrmAPIDataProvider::url(const QString &path) const
{
    return apiUrl(kBase + path);
}

// Called again before each client request, since the user, and with it the token and project, may
// differ from the last call. A user without access gives an empty token, and the request is not
// stopped here.
void MiniCrmAPIDataProvider::setAuthHeaders(const User &user)
{
    const QString token = user.miniCrmAccess ? user.miniCrmAccess->token : QString();
    client().setHeaders({{QByteArray("Authorization"), QByteArray("Bearer ") + token.toUtf8()},
                         {QByteArray("x-project-id"), QByteArray::number(user.id)}});
}

// A body that is not an object is let through, for the caller's own checks to judge. A message
// that is not text is kept as its JSON form: {"message": {"code": 5}} throws with the text
// {"code":5}.
void MiniCrmAPIDataProvider::throwIfMessage(const Json &body)
{
    if (!body.is_object())
        return;
    const Json *message = jsonfields::find(body, "message");
    if (!message)
        return;
    throw ErrorResponse(message->is_string() ? jsonfields::toQString(message->get<std::string>())
                                             : jsonfields::toQString(message->dump()));
}

QCoro::Task<MiniCrmAccess> MiniCrmAPIDataProvider::getAccess(QString userId, QString apiToken)
{
    const QString where = QStringLiteral("MiniCrmAPIDataProvider:getAccess");
    appLogs->d(where);
    try {
        Json body = Json::object();
        body["id"] = jsonfields::toStd(userId);
        body["apitoken"] = jsonfields::toStd(apiToken);
        const ApiResponse response = co_await client().post(url(QStringLiteral("/login")), body);
        response.throwIfError();
        const Json &data = response.data();
        throwIfMessage(data);
        jsonfields::requireObject(data, "the sign-in answer");
        MiniCrmAccess access;
        access.token = jsonfields::requireString(data, "token");
        // Kept to the second, as the stored text holds it.
        const QDateTime expiry = m_now().addSecs(3600);
        // Drops the milliseconds: an answer at 12:00:00.750 gives 13:00:00.750 after the added
        // hour, and 13:00:00.000 here. Rounding down means the token never counts as valid longer
        // than the hour.
        access.expired = expiry.addMSecs(-expiry.time().msec());
        co_return access;
    } catch (...) {
        rethrowAsApiException(where, LogLevel::Debug);
    }
}

// Gives one page together with the numbers needed to ask for the next. The end of the list is
// shown by nextPage being equal to currentPage, so a caller that loads on must compare the two or
// it will fetch the same page again.
QCoro::Task<ClientsData> MiniCrmAPIDataProvider::getClientsList(qint64 page, QString search,
                                                                User user)
{
    const QString where = QStringLiteral("MiniCrmAPIDataProvider:getClientsList");
    appLogs->d(where);
    try {
        setAuthHeaders(user);
        QList<QPair<QString, QString>> query{
            {QStringLiteral("itemsPerPage"), QString::number(itemsPerPage)},
            {QStringLiteral("page"), QString::number(page)}};
        // Left out altogether when empty, so no blank filter is sent.
        if (!search.isEmpty())
            query << qMakePair(QStringLiteral("search"), search);
        const ApiResponse response = co_await client().get(apiUrl(kBase + u"/contacts", query));
        response.throwIfError();
        const Json &data = response.data();
        throwIfMessage(data);
        jsonfields::requireObject(data, "the client list");
        ClientsData clients;
        const Json *total = jsonfields::find(data, "hydra:totalItems");
        if (total && !total->is_number_integer())
            throw JsonTypeError(QStringLiteral("\"hydra:totalItems\" is not an integer"));
        // A missing total counts as 0 and does not fail the request, so totalItems can be 0 while
        // clients are present.
        clients.totalItems = total ? total->get<qint64>() : 0;
        const Json &members = jsonfields::requireMember(data, "hydra:member");
        if (!members.is_array())
            throw JsonTypeError(QStringLiteral("\"hydra:member\" is not a list"));
        clients.clients.reserve(qsizetype(members.size()));
        for (const Json &member : members)
            clients.clients << Client::fromJson(member);
        // Only a full page can have a successor. With 120 clients, pages 1 and 2 hold 50 each and
        // read their numbers from the view; page 3 holds 20, skips the view and reports 3 as both
        // current and next. A page of exactly 50 that is the last one has no "hydra:next" and ends
        // the same way.
        if (members.size() == std::size_t(itemsPerPage)) {
            const Json *view = jsonfields::find(data, "hydra:view");
            if (!view || !view->is_object())
                throw AppError(QStringLiteral("a full page has no view"));
            clients.currentPage = pageOf(jsonfields::requireString(*view, "@id"));
            const auto next = jsonfields::optionalString(*view, "hydra:next");
            clients.nextPage = next ? pageOf(*next) : clients.currentPage;
        } else {
            clients.currentPage = page;
            clients.nextPage = page;
        }
        co_return clients;
    } catch (...) {
        rethrowAsApiException(where);
    }
}

QCoro::Task<Client> MiniCrmAPIDataProvider::getClientById(QString id, User user)
{
    appLogs->d(u"MiniCrmAPIDataProvider: getClientById " + id);
    try {
        bool numeric = false;
        id.toLongLong(&numeric);
        // The id goes into the path: only a decimal number is taken.
        if (!numeric)
            throw AppError(QStringLiteral("a client id is not a number"));
        // Set only after the id has passed, so a refused id leaves the client's headers as they
        // were.
        setAuthHeaders(user);
        const ApiResponse response = co_await client().get(url(u"/contacts/" + id));
        response.throwIfError();
        throwIfMessage(response.data());
        co_return Client::fromJson(response.data());
    } catch (...) {
        rethrowAsApiException(QStringLiteral("MiniCrmAPIDataProvider: getClientById error"));
    }
}

QCoro::Task<Client> MiniCrmAPIDataProvider::saveClient(User user,
                                                       QList<std::optional<TextFieldData>> drafts,
                                                       std::optional<qint64> id, QString fullName)
{
    appLogs->d(QStringLiteral("MiniCrmAPIDataProvider: saveClient"));
    try {
        setAuthHeaders(user);
        // Adds to the two headers set just before, which the request still needs.
        client().setHeaders({{"Content-Type", "application/ld+json"}});
        Json directions = Json::array();
        // Empty slots in drafts are left out, not sent as null: two filled drafts around an empty
        // one give two entries, in their order.
        for (const auto &draft : drafts)
            if (draft)
                directions.push_back(draft->toJson());
        Json body = Json::object();
        body["fullName"] = jsonfields::toStd(fullName);
        body["contactDirections"] = std::move(directions);
        body["projectId"] = user.id;
        // Optional because the response comes from one of two requests; exactly one branch fills
        // it, so the dereferences below are valid.
        std::optional<ApiResponse> response;
        // The presence of id decides, not its value: an id of 0 is still an update.
        if (id)
            response.emplace(co_await client().put(url(u"/contacts/" + QString::number(*id)), body));
        else
            response.emplace(co_await client().post(url(QStringLiteral("/contacts")), body));
        response->throwIfError();
        co_return Client::fromJson(response->data());
    } catch (...) {
        rethrowAsApiException(QStringLiteral("MiniCrmAPIDataProvider: saveClient error"));
    }
}

QCoro::Task<> MiniCrmAPIDataProvider::removeClientContact(User user, qint64 id)
{
    const QString where = QStringLiteral("MiniCrmAPIDataProvider:removeClientContact");
    appLogs->d(where);
    try {
        setAuthHeaders(user);
        const ApiResponse response
            = co_await client().del(url(u"/contacts/" + QString::number(id)));
        response.throwIfError();
    } catch (...) {
        rethrowAsApiException(where, LogLevel::Debug);
    }
}
