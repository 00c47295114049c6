/*
 * Reads clients with their contacts and organisations from JSON and makes edited copies of them.
 * Client::fromJson passes the two nested lists to ClientContacts and Organizations, and a failure
 * in either fails the whole client. Contacts are sorted into one list per kind, and listOf maps a
 * type to its list for reading and editing alike. The editing methods work on copies and leave the
 * client or contact set they are given unchanged.
 */
#include "client.h"

#include "logging/app_error.h"
#include "json/json_fields.h"
#include "json/json_type_error.h"

#include <atomic>

using Json = nlohmann::ordered_json;

QString clientContactTypeName(ClientContactType type)
{
    // There is no default case, so a compiler that warns about unhandled enumerators points here
    // when a type is added.
    switch (type) {
    case ClientContactType::phone: return QStringLiteral("phone");
    case ClientContactType::email: return QStringLiteral("email");
    case ClientContactType::messenger: return QStringLiteral("messenger");
    case ClientContactType::unknown: break;
    }
    return QStringLiteral("unknown");
}

// Compares the lower-cased text with clientContactTypeName of each type, so the names are written
// in one place only: "Email" gives email, "unknown" gives unknown, and "fax" throws.
ClientContactType clientContactTypeFromText(const QString &text)
{
    const QString lower = text.toLower();
    for (const ClientContactType type : {ClientContactType::phone, ClientContactType::email,
                                         ClientContactType::messenger, ClientContactType::unknown})
        if (clientContactTypeName(type) == lower)
            return type;
    throw AppError(QStringLiteral("a contact direction type is not one of the four kinds"));
}

namespace {
ClientContactType readType(const Json &json)
{
    return clientContactTypeFromText(jsonfields::requireString(json, "type"));
}
} // namespace

ClientContact ClientContact::fromJson(const Json &json)
{
    jsonfields::requireObject(json, "a contact direction");
    ClientContact contact;
    contact.atId = jsonfields::optionalString(json, "@id");
    contact.id = jsonfields::requireInt(json, "id");
    contact.name = jsonfields::requireString(json, "name");
    contact.value = jsonfields::requireString(json, "value");
    contact.type = readType(json);
    // "@type" and "deleted" are read only for their type check: a value of another type fails the
    // contact, a fitting one is dropped.
    jsonfields::optionalString(json, "@type");
    (void)jsonfields::optionalBool(json, "deleted");
    contact.isNew = false;
    return contact;
}

// Gives -1, -2, -3 and so on, so new contacts differ from one another within a run and from
// received ones as long as those have no negative ids. The atomic decrement keeps the ids distinct
// across threads.
qint64 ClientContact::freshId()
{
    static std::atomic<qint64> next{0};
    return --next;
}

ClientContact ClientContact::makeNew(ClientContactType type, const QString &value)
{
    ClientContact contact;
    contact.id = freshId();
    contact.type = type;
    contact.name = QStringLiteral("work");
    contact.value = value;
    contact.isNew = true;
    return contact;
}

ClientContacts ClientContacts::fromJson(const Json &list)
{
    if (!list.is_array())
        throw JsonTypeError(QStringLiteral("the contact directions are not a list"));
    ClientContacts contacts;
    for (const Json &item : list) {
        jsonfields::requireObject(item, "a contact direction");
        // The type is read ahead of the rest so that an unknown contact is skipped before its
        // other members are checked: one of type "unknown" without an id is left out, while a type
        // outside the four kinds still throws.
        const ClientContactType type = readType(item);
        if (type == ClientContactType::unknown)
            continue;
        contacts.listOf(type) << ClientContact::fromJson(item);
    }
    return contacts;
}

ClientContacts ClientContacts::removeDirection(const ClientContacts &contacts,
                                               ClientContactType type, qint64 id)
{
    ClientContacts copy = contacts;
    // listOf gives the messenger list for unknown, so without this test an unknown type could
    // remove a messenger with the same id.
    if (type == ClientContactType::unknown)
        return copy;
    copy.listOf(type).removeIf([id](const ClientContact &c) { return c.id == id; });
    return copy;
}

// Takes all three lists from the arguments and none from this object, so the caller has to pass
// the unchanged ones too.
ClientContacts ClientContacts::copyWith(QList<ClientContact> phones, QList<ClientContact> emails,
                                        QList<ClientContact> messengers) const
{
    return ClientContacts{std::move(phones), std::move(emails), std::move(messengers)};
}

// Anything but phone and email, unknown included, falls to the messenger list; a caller that must
// not touch it for unknown has to test the type first.
const QList<ClientContact> &ClientContacts::listOf(ClientContactType type) const
{
    switch (type) {
    case ClientContactType::phone: return phones;
    case ClientContactType::email: return emails;
    default: return messengers;
    }
}

QList<ClientContact> &ClientContacts::listOf(ClientContactType type)
{
    // std::as_const picks the const overload; without it this method would call itself without
    // end. Casting const away is permitted because *this is not const here.
    return const_cast<QList<ClientContact> &>(std::as_const(*this).listOf(type));
}

Organization Organization::fromJson(const Json &json)
{
    jsonfields::requireObject(json, "an organisation");
    Organization organization;
    organization.atId = jsonfields::requireString(json, "@id");
    organization.atType = jsonfields::requireString(json, "@type");
    organization.id = jsonfields::requireInt(json, "id");
    organization.projectId = jsonfields::requireInt(json, "projectId");
    organization.name = jsonfields::requireString(json, "name");
    organization.deleted = jsonfields::requireBool(json, "deleted");
    // "externalId" and "origin" may be missing or null, but a value that is not a string fails the
    // organisation; neither is stored.
    jsonfields::optionalString(json, "externalId");
    jsonfields::optionalString(json, "origin");
    return organization;
}

Organizations Organizations::fromJson(const Json &list)
{
    if (!list.is_array())
        throw JsonTypeError(QStringLiteral("the organisations are not a list"));
    Organizations organizations;
    for (const Json &item : list)
        organizations.items << Organization::fromJson(item);
    return organizations;
}

// Keeps the list order: organisations A and B give "A, B", and an empty list gives an empty text.
QString Organizations::getNames() const
{
    QStringList names;
    for (const Organization &organization : items)
        names << organization.name;
    return names.join(QStringLiteral(", "));
}

Client Client::fromJson(const Json &json)
{
    jsonfields::requireObject(json, "a client");
    Client client;
    client.atId = jsonfields::requireString(json, "@id");
    client.atType = jsonfields::requireString(json, "@type");
    // A client may come without an id, unlike its contacts and organisations, where a missing id
    // throws.
    client.id = jsonfields::optionalInt(json, "id");
    client.projectId = jsonfields::requireInt(json, "projectId");
    client.fullName = jsonfields::requireString(json, "fullName");
    client.contactLink = jsonfields::optionalString(json, "contactLink");
    client.leadLink = jsonfields::optionalString(json, "leadLink");
    client.dealLink = jsonfields::optionalString(json, "dealLink");
    client.responsible = jsonfields::optionalString(json, "responsible");
    client.externalId = jsonfields::optionalString(json, "externalId");
    client.leadId = jsonfields::optionalString(json, "leadId");
    client.staffId = jsonfields::optionalString(json, "staffId");
    client.googleClientId = jsonfields::optionalString(json, "googleClientId");
    client.origin = jsonfields::optionalString(json, "origin");
    client.syncedAt = jsonfields::optionalString(json, "syncedAt");
    client.contactDirections = ClientContacts::fromJson(jsonfields::requireList(json, "contactDirections"));
    client.organizations = Organizations::fromJson(jsonfields::requireList(json, "organizations"));
    return client;
}

// The first phone goes before the first email. The client must have one of the two, because
// QList::first() requires a non-empty list. The reference points into this client and must not
// outlive it.
const ClientContact &Client::mainContact() const
{
    return hasPhone() ? contactDirections.phones.first() : contactDirections.emails.first();
}

Client Client::copyWith(ClientContacts directions) const
{
    Client copy = *this;
    copy.contactDirections = std::move(directions);
    return copy;
}

// Starts a client from a single contact, which goes into the list of its own type. No id is
// assigned here, and the three links are set to empty text rather than left without a value.
Client Client::newClientFromTemplate(const ClientContact &contact, const QString &fullName,
                                     const std::optional<QString> &googleClientId,
                                     qint64 projectId)
{
    Client client;
    client.contactLink = QString();
    client.leadLink = QString();
    client.dealLink = QString();
    client.projectId = projectId;
    client.fullName = fullName;
    client.googleClientId = googleClientId;
    client.contactDirections.listOf(contact.type) << contact;
    return client;
}

Client Client::addNewContact(const Client &client, const ClientContact &contact,
                             ClientContactType type)
{
    Client copy = client;
    // The type argument picks the list, not contact.type, so the caller has to keep the two in
    // agreement.
    QList<ClientContact> &list = copy.contactDirections.listOf(type);
    // A list already holding kClientDirectionsLimit contacts is left as it is and no error is
    // raised; the caller can tell by the unchanged list size.
    if (list.size() < kClientDirectionsLimit)
        list << contact;
    return copy;
}
