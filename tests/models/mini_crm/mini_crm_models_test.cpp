/*
 * Tests how client records, new and saved contact directions, access tokens and the contact book
 * read, write and change their data. The client cases that read JSON start from one complete
 * record built by a helper, alter it and hand it to Client::fromJson, which gives a Client or
 * throws. List edits return a changed value instead of working in place, so the tests compare the
 * result with the input. The table-driven suites take their data from row structs, whose name
 * member also becomes the test name.
 */
#include "contact_book/contact_book.h"
#include "json/json_type_error.h"
#include "logging/app_error.h"
#include "mini_crm/client.h"
#include "mini_crm/mini_crm_access.h"
#include "mini_crm/text_field_data.h"

#include <gtest/gtest.h>

using Json = nlohmann::ordered_json;

namespace {

// Parses a complete record, then swaps in the given directions, so a case can vary the list
// without restating the rest. Malformed JSON text in the argument throws here, before the reader
// under test runs.
Json clientJson(const char *directions = R"([])")
{
    Json c = Json::parse(R"({"@id":"/mini-crm/api/contacts/7","@type":"Contact","id":7,"projectId":4242,
        "fullName":"Olha","googleClientId":null,"contactDirections":[],"organizations":[]})");
    c["contactDirections"] = Json::parse(directions);
    return c;
}

// Id and value are the parameters; the name is fixed to "work", and members not set here, such as
// atId and isNew, keep their defaults. The value goes through fromLatin1, so keep it to Latin-1
// characters.
ClientContact phone(qint64 id, const char *value)
{
    ClientContact c;
    c.id = id;
    c.type = ClientContactType::phone;
    c.name = QStringLiteral("work");
    c.value = QString::fromLatin1(value);
    return c;
}

TEST(MiniCrmClient, DirectionTypesAreReadInAnyCaseAndUnknownOnesDropped)
{
    // Four directions go in and three come out: "PHONE" and "Phone" both land in phones, the email
    // in emails, and "unknown" is dropped without failing the record. The second entry also shows
    // that a null "deleted" and an absent "@id" are accepted.
    const Client client = Client::fromJson(clientJson(R"([
        {"@id":"/d/1","id":1,"type":"PHONE","name":"work","value":"380501112233"},
        {"id":2,"type":"Phone","name":"home","value":"380501112234","deleted":null},
        {"id":3,"type":"unknown","name":"x","value":"y"},
        {"id":4,"type":"email","name":"work","value":"a@b.test"}])"));
    // ASSERT rather than EXPECT, because the next line indexes the second phone and must not run
    // on a shorter list.
    ASSERT_EQ(client.contactDirections.phones.size(), 2);
    EXPECT_EQ(client.contactDirections.phones[1].value, u"380501112234");
    EXPECT_EQ(client.contactDirections.emails.size(), 1);
    EXPECT_TRUE(client.contactDirections.messengers.isEmpty());
    // With two phones and an email present, the main contact is the first phone.
    EXPECT_EQ(client.mainContact().value, u"380501112233");
    EXPECT_FALSE(client.contactDirections.phones[0].isNew);
    EXPECT_FALSE(client.googleClientId.has_value());
}

// One way to spoil the good record. The test applies directions first, then remove, then patch, so
// a patch has the last word on a member.
struct BadClientRow
{
    const char *name;
    const char *remove;            // member removed from a good client ("" none)
    const char *directions;        // replaces the directions
    bool typeError;                // JsonTypeError (else another failure)
    // The default leaves the record as it is, so rows that need no patch can stop at typeError.
    const char *patch = "{}";      // members set over the good client
};

class BadClient : public ::testing::TestWithParam<BadClientRow>
{};

TEST_P(BadClient, FailsTheWholeRecord)
{
    Json json = clientJson(GetParam().directions);
    // An empty string starts with its terminating zero, so this condition skips the erase for rows
    // that remove nothing.
    if (*GetParam().remove)
        json.erase(GetParam().remove);
    // The update replaces whole top-level members without merging nested ones:
    // {"contactDirections":{}} turns the list into an object.
    json.update(Json::parse(GetParam().patch));
    if (GetParam().typeError)
        EXPECT_THROW(Client::fromJson(json), JsonTypeError);
    else
        EXPECT_THROW(
            {
                try {
                    // EXPECT_THROW also accepts classes derived from the named one, so the inner
                    // try is what tells a JsonTypeError apart from another AppError.
                    Client::fromJson(json);
                } catch (const JsonTypeError &) {
                    ADD_FAILURE() << "a type error";
                    // Satisfies the outer EXPECT_THROW, so the failure added above is the one
                    // reported.
                    throw AppError(QStringLiteral("x"));
                }
            },
            AppError);
}

// A wrong or absent JSON type is a JsonTypeError, while "fax" is proper text that names no known
// kind and fails with a plain AppError. Compare "unknown" in the first test, which is dropped
// quietly. Row names must be unique and valid in a gtest test name, so no spaces.
INSTANTIATE_TEST_SUITE_P(
    Rows, BadClient,
    ::testing::Values(BadClientRow{"NoOrganizations", "organizations", "[]", true},
                      BadClientRow{"NoDirections", "contactDirections", "[]", true},
                      BadClientRow{"NameNotText", "", R"([{"id":1,"type":"phone","name":5,"value":"1"}])", true},
                      BadClientRow{"UnknownKind", "", R"([{"id":1,"type":"fax","name":"w","value":"1"}])", false},
                      BadClientRow{"KindNotText", "", R"([{"id":1,"type":5,"name":"w","value":"1"}])", true},
                      BadClientRow{"DeletedNotBoolean", "", R"([{"id":1,"type":"phone","name":"w","value":"1","deleted":"no"}])", true},
                      BadClientRow{"DirectionsNotList", "", "[]", true, R"({"contactDirections":{}})"},
                      BadClientRow{"IdNotInteger", "", "[]", true, R"({"id":"7"})"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(MiniCrmClient, NullIdReadsAsAbsent)
{
    Json json = clientJson();
    // The key stays in the object with a null value. Null is allowed for the id, whereas the text
    // "7" in the table above is a type error.
    json["id"] = nullptr;
    EXPECT_FALSE(Client::fromJson(json).id.has_value());
}

TEST(MiniCrmClient, AddNewContactStopsAtFive)
{
    Client client = Client::fromJson(clientJson());
    // The result must be assigned back, since the new contact is in the returned client. Four
    // phones here and one more below reach the limit of five; the sixth, id 11, gives back an
    // equal client.
    for (int i = 0; i < 4; ++i)
        client = Client::addNewContact(client, phone(i, "380500000000"), ClientContactType::phone);
    client = Client::addNewContact(client, phone(10, "380500000010"), ClientContactType::phone);
    EXPECT_EQ(client.contactDirections.phones.size(), 5);
    const Client same
        = Client::addNewContact(client, phone(11, "380500000011"), ClientContactType::phone);
    EXPECT_EQ(same, client);
}

TEST(MiniCrmClient, RemoveDirectionRemovesEveryDirectionWithThatId)
{
    ClientContacts contacts;
    // Id 1 occurs twice on purpose: removing it must leave just "b", not stop at the first match.
    // An id that is not in the list, or the unknown type, leaves the contents equal.
    contacts.phones = {phone(1, "a"), phone(2, "b"), phone(1, "c")};
    const auto removed = ClientContacts::removeDirection(contacts, ClientContactType::phone, 1);
    ASSERT_EQ(removed.phones.size(), 1);
    EXPECT_EQ(removed.phones.first().value, u"b");
    EXPECT_EQ(ClientContacts::removeDirection(contacts, ClientContactType::phone, 9), contacts);
    EXPECT_EQ(ClientContacts::removeDirection(contacts, ClientContactType::unknown, 1), contacts);
}

TEST(MiniCrmClient, TemplatePutsTheContactInItsList)
{
    const ClientContact mail = ClientContact::makeNew(ClientContactType::email, QStringLiteral("a@b.c"));
    const Client client = Client::newClientFromTemplate(mail, {}, std::nullopt, 4242);
    EXPECT_FALSE(client.id.has_value());
    EXPECT_EQ(client.contactDirections.emails.size(), 1);
    // QString compares a null and an empty string as equal, so this check and the next accept
    // either.
    EXPECT_EQ(client.atId, QString());
    EXPECT_EQ(client.contactLink, QString());
    EXPECT_TRUE(mail.isNew);
    // Two unsaved contacts get different ids, which matters because removeDirection picks its
    // entries by id.
    EXPECT_NE(ClientContact::makeNew(ClientContactType::phone).id,
              ClientContact::makeNew(ClientContactType::phone).id);
}

TEST(MiniCrmClient, OrganizationNames)
{
    Organizations none;
    EXPECT_EQ(none.getNames(), QString());
    Organization one;
    one.name = QStringLiteral("Acme");
    Organizations single{{one}};
    EXPECT_EQ(single.getNames(), u"Acme");
    Organization two = one;
    two.name = QStringLiteral("Beta");
    EXPECT_EQ((Organizations{{one, two}}).getNames(), u"Acme, Beta");
}

// The saved flag chooses between a contact that has an atId and one from makeNew; text is then
// typed over the draft before it is written.
struct DraftRow
{
    const char *name;
    bool saved;
    const char *text;
    const char *expected;
};

class DraftJson : public ::testing::TestWithParam<DraftRow>
{};

TEST_P(DraftJson, SendsOnlyWhatTheServiceNeeds)
{
    ClientContact contact = phone(31, "380671234567");
    if (GetParam().saved)
        contact.atId = QStringLiteral("/mini-crm/api/contact_directions/31");
    else
        contact = ClientContact::makeNew(ClientContactType::phone, QStringLiteral("380671234567"));
    // The next line writes through draft.text, so fromContact must have filled it.
    TextFieldData draft = TextFieldData::fromContact(contact);
    *draft.text = QString::fromLatin1(GetParam().text);
    // ordered_json compares objects with their key order, so the order in the expected text counts
    // too.
    EXPECT_EQ(draft.toJson(), Json::parse(GetParam().expected));
}

// A saved contact sends its @id, plus the value if it differs from the saved one. A new one sends
// value, name and types even when the text is empty.
INSTANTIATE_TEST_SUITE_P(
    Rows, DraftJson,
    ::testing::Values(
        DraftRow{"SavedUnchanged", true, "380671234567",
                 R"({"@id":"/mini-crm/api/contact_directions/31"})"},
        DraftRow{"SavedChanged", true, "380671234500",
                 R"({"value":"380671234500","@id":"/mini-crm/api/contact_directions/31"})"},
        DraftRow{"NewEmpty", false, "",
                 R"({"value":"","name":"work","@type":"ContactDirections","type":"phone"})"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(MiniCrmAccessText, ExpiryTextIsNineteenCharacters)
{
    // Single-digit date and time parts show the zero padding: 10 characters of date, a space and 8
    // of time make 19. The text has no milliseconds, so the round trip below needs a time without
    // them.
    MiniCrmAccess access{QStringLiteral("t"), QDateTime(QDate(2031, 2, 3), QTime(4, 5, 6))};
    const std::string text = access.toJson()["expired"].get<std::string>();
    EXPECT_EQ(text, "2031-02-03 04:05:06");
    EXPECT_EQ(MiniCrmAccess::fromJson(access.toJson()), access);
}

Employee employee(const char *fio, const char *ext, const char *email, bool online,
                  QStringList departments)
{
    Employee e;
    e.fio = QString::fromLatin1(fio);
    e.extensionNumber = QString::fromLatin1(ext);
    e.email = QString::fromLatin1(email);
    e.status = online ? EmployeeStatus::online : EmployeeStatus::offline;
    e.departments = std::move(departments);
    return e;
}

TEST(ContactBookFilters, SearchOnlineAndDepartmentsNarrowInTheStoredOrder)
{
    ContactBook book;
    book.employeesFromStore = {employee("Ivan Petrenko", "101", "ivan@x.test", true, {QStringLiteral("1")}),
                               employee("olha shevchenko", "2102", "olha@x.test", false, {}),
                               employee("Taras", "303", "TARAS@x.test", true, {QStringLiteral("2")})};
    // Joins the names so that one comparison checks both which employees were found and their
    // order.
    auto names = [](const QList<Employee> &list) {
        QStringList n;
        for (const auto &e : list)
            n << e.fio;
        return n.join(u'|');
    };
    EXPECT_EQ(names(book.getEmployees(QStringLiteral("OLHA"))), u"olha shevchenko");
    // The search matches inside the extension number: "10" is in both "101" and "2102".
    EXPECT_EQ(names(book.getEmployees(QStringLiteral("10"))), u"Ivan Petrenko|olha shevchenko");
    EXPECT_EQ(names(book.getEmployees(QStringLiteral("taras@"))), u"Taras");
    EXPECT_EQ(names(book.getEmployees({}, true)), u"Ivan Petrenko|Taras");
    // The text "none" stands for employees without a department. Combined with a real id, as in
    // the next check, the result is the union of both, still in stored order.
    EXPECT_EQ(names(book.getEmployees({}, false, {QStringLiteral("none")})), u"olha shevchenko");
    EXPECT_EQ(names(book.getEmployees({}, false, {QStringLiteral("none"), QStringLiteral("2")})),
              u"olha shevchenko|Taras");
    // The search text is not trimmed: no field contains "olha" with a space before it.
    EXPECT_EQ(names(book.getEmployees(QStringLiteral(" olha"))), QString());

    book.departmentsFromStore = {{QStringLiteral("1"), QStringLiteral("Sales"), QStringLiteral("1"),
                                  QStringLiteral("500")},
                                 {QStringLiteral("2"), QStringLiteral("Support"),
                                  QStringLiteral("1"), QStringLiteral("501")}};
    // Departments match by name in any case and by part of their number: "50" is in both 500 and
    // 501.
    EXPECT_EQ(book.getDepartment(QStringLiteral("SUP")).size(), 1);
    EXPECT_EQ(book.getDepartment(QStringLiteral("50")).size(), 2);
    EXPECT_EQ(book.getDepartment().size(), 2);
}

} // namespace
