#pragma once

#include <QList>
#include <QString>
#include <nlohmann/json.hpp>
#include <optional>

// The records of the service's own CRM (the mini-CRM): a client with its contact directions and
// organisations, and one page of a client search. Read from the service's JSON-LD answers; a
// required member missing or of another type fails the whole record (JsonTypeError), a direction
// type that names none of the four kinds fails it as an unexpected value.

enum class ClientContactType { phone, email, messenger, unknown };

// "phone", "email", "messenger", "unknown".
QString clientContactTypeName(ClientContactType type);
// The type whose name equals text lower-cased; throws AppError (not a type error) for any other.
ClientContactType clientContactTypeFromText(const QString &text);

struct ClientContact
{
    std::optional<QString> atId;
    qint64 id = 0;
    ClientContactType type = ClientContactType::phone;
    QString name;
    QString value;
    bool isNew = false;

    static ClientContact fromJson(const nlohmann::ordered_json &json);
    // A direction made in the application: labelled "work", a fresh id no other direction of the
    // process carries, marked new.
    static ClientContact makeNew(ClientContactType type, const QString &value = {});
    // A fresh negative id (the service's ids are positive).
    static qint64 freshId();

    friend bool operator==(const ClientContact &a, const ClientContact &b)
    {
        return a.type == b.type && a.name == b.name && a.value == b.value && a.id == b.id;
    }
};

struct ClientContacts
{
    QList<ClientContact> phones;
    QList<ClientContact> emails;
    QList<ClientContact> messengers;

    // Elements of type "unknown" are read and dropped.
    static ClientContacts fromJson(const nlohmann::ordered_json &list);
    static ClientContacts empty() { return {}; }
    // Copies without any direction of type whose id is id.
    static ClientContacts removeDirection(const ClientContacts &contacts, ClientContactType type,
                                          qint64 id);
    [[nodiscard]] ClientContacts copyWith(QList<ClientContact> phones, QList<ClientContact> emails,
                                          QList<ClientContact> messengers) const;
    // The list a direction of type belongs to (unknown: the messengers).
    [[nodiscard]] const QList<ClientContact> &listOf(ClientContactType type) const;
    QList<ClientContact> &listOf(ClientContactType type);

    friend bool operator==(const ClientContacts &, const ClientContacts &) = default;
};

struct Organization
{
    QString atType;
    QString atId;
    qint64 id = 0;
    qint64 projectId = 0;
    QString name;
    bool deleted = false;

    static Organization fromJson(const nlohmann::ordered_json &json);
    friend bool operator==(const Organization &, const Organization &) = default;
};

struct Organizations
{
    QList<Organization> items;

    static Organizations fromJson(const nlohmann::ordered_json &list);
    // The names joined with ", "; empty without organisations.
    [[nodiscard]] QString getNames() const;
    friend bool operator==(const Organizations &, const Organizations &) = default;
};

struct Client
{
    QString atId;
    QString atType;
    std::optional<qint64> id;
    qint64 projectId = 0;
    QString fullName;
    std::optional<QString> contactLink;
    std::optional<QString> leadLink;
    std::optional<QString> dealLink;
    std::optional<QString> responsible;
    std::optional<QString> externalId;
    std::optional<QString> leadId;
    std::optional<QString> staffId;
    std::optional<QString> googleClientId;
    std::optional<QString> origin;
    std::optional<QString> syncedAt;
    ClientContacts contactDirections;
    Organizations organizations;

    static Client fromJson(const nlohmann::ordered_json &json);

    [[nodiscard]] bool hasPhone() const { return !contactDirections.phones.isEmpty(); }
    [[nodiscard]] bool hasEmail() const { return !contactDirections.emails.isEmpty(); }
    [[nodiscard]] bool hasMessenger() const { return !contactDirections.messengers.isEmpty(); }
    [[nodiscard]] bool hasMainContact() const { return hasPhone() || hasEmail(); }
    [[nodiscard]] bool hasAnyContact() const { return hasMainContact() || hasMessenger(); }
    // The first phone, else the first e-mail; only where hasMainContact() holds.
    [[nodiscard]] const ClientContact &mainContact() const;

    [[nodiscard]] Client copyWith(ClientContacts contactDirections) const;
    // An unsaved client holding contact alone.
    static Client newClientFromTemplate(const ClientContact &contact, const QString &fullName,
                                        const std::optional<QString> &googleClientId,
                                        qint64 projectId);
    // client with contact appended to the list of type, unless that list already holds 5.
    static Client addNewContact(const Client &client, const ClientContact &contact,
                                ClientContactType type);

    friend bool operator==(const Client &, const Client &) = default;
};

// One page of a client search: nextPage equals currentPage when there is no further page.
struct ClientsData
{
    QList<Client> clients;
    qint64 totalItems = 0;
    qint64 currentPage = 1;
    qint64 nextPage = 1;

    [[nodiscard]] bool hasNextPage() const { return nextPage > currentPage; }
    friend bool operator==(const ClientsData &, const ClientsData &) = default;
};

// The most directions of one kind a client may have.
inline constexpr int kClientDirectionsLimit = 5;
