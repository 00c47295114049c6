/*
 * Checks how CRMCallData is read from JSON, which texts it derives and how two of them are merged.
 * The table covers fields that can come under alternative keys and the client name built from the
 * name parts. The tests after it read a full record, refuse wrong types and apply one object's
 * changes to another through copyWith.
 */
#include "call/crm_call_data.h"
#include "json/json_type_error.h"

#include <gtest/gtest.h>

namespace {

using Json = nlohmann::ordered_json;
using namespace Qt::StringLiterals;

// A complete organisation that reads without error; one holding nothing but a name is refused, as
// the wrong-type test shows.
const Json kOrganization = Json::parse(R"({"@type":"Organization","@id":"/o/7","id":7,
    "projectId":4242,"name":"Acme","deleted":false,"externalId":null})");

struct ReadCase
{
    const char *name;
    Json json;
    const char *first;
    const char *contact;
    const char *clientName; // nullptr: no name
};

class CrmCallDataReadTest : public ::testing::TestWithParam<ReadCase>
{};

TEST_P(CrmCallDataReadTest, ReadsTheFirstKeyThatIsNotNull)
{
    const ReadCase &c = GetParam();
    const CRMCallData data = CRMCallData::fromJson(c.json);
    EXPECT_EQ(data.firstName, QString::fromUtf8(c.first));
    EXPECT_EQ(data.contactLink, QString::fromUtf8(c.contact));
    if (c.clientName)
        EXPECT_EQ(data.getClientName(), QString::fromUtf8(c.clientName));
    else
        EXPECT_FALSE(data.getClientName());
}

// A null passes the choice on to the next key, but an empty text does not: an empty contact hides
// the contactLink behind it. firstName keeps its blanks as sent, while the client name drops empty
// parts and extra blanks, so "  Ivan ", "" and "  Petrenko" give "Ivan Petrenko". If nothing is
// left, there is no name at all.
INSTANTIATE_TEST_SUITE_P(
    Shapes, CrmCallDataReadTest,
    ::testing::Values(
        ReadCase{"Bridge", Json::parse(R"({"firstName":"Ivan","lastName":"Petrenko","contact":"https://c/1"})"),
                 "Ivan", "https://c/1", "Ivan Petrenko"},
        ReadCase{"MiniCrm", Json::parse(R"({"fullName":"Ann Lee","contactLink":"https://c/2"})"),
                 "Ann Lee", "https://c/2", "Ann Lee"},
        ReadCase{"NullFirstNameFallsBack", Json::parse(R"({"firstName":null,"fullName":"Ann"})"),
                 "Ann", "", "Ann"},
        ReadCase{"EmptyTextIsNotNull", Json::parse(R"({"contact":"","contactLink":"https://c/3"})"),
                 "", "", nullptr},
        ReadCase{"BlanksCollapse",
                 Json::parse(R"({"firstName":"  Ivan ","patronymic":"","lastName":"  Petrenko"})"),
                 "  Ivan ", "", "Ivan Petrenko"},
        ReadCase{"BareFirstName", Json::parse(R"({"firstName":" Ivan  "})"), " Ivan  ", "", "Ivan"},
        ReadCase{"Empty", Json::object(), "", "", nullptr}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(CrmCallDataTest, ReadsEveryFieldAndOrganisations)
{
    Json json = Json::parse(R"({"id":5012,"firstName":"Ivan","lastName":"Petrenko",
        "patronymic":"Olehovych","contact":"c","deal":"d","lead":"l","integrationIsActive":true,
        "crmDataIsPresent":true})");
    Json second = kOrganization;
    second["name"] = "Globex";
    json["organizations"] = Json::array({kOrganization, second});
    const CRMCallData data = CRMCallData::fromJson(json);
    EXPECT_EQ(data.id, 5012);
    // The patronymic goes between the first and last name, although it comes last in the JSON.
    EXPECT_EQ(data.getClientName(), u"Ivan Olehovych Petrenko"_s);
    EXPECT_EQ(data.dealLink, u"d"_s);
    EXPECT_EQ(data.leadLink, u"l"_s);
    EXPECT_TRUE(data.integrationIsActive);
    EXPECT_TRUE(data.crmDataIsPresent);
    EXPECT_EQ(data.getOrganizationsNamesText(), u"Acme, Globex"_s);
    // Without organisations the joined text is empty.
    EXPECT_EQ(CRMCallData::fromJson(Json::object()).getOrganizationsNamesText(), QString());
}

TEST(CrmCallDataTest, AWrongTypeFailsTheWholeRead)
{
    // One bad value is enough to refuse everything, also when it lies inside a list entry. The
    // last text is not a map at all.
    for (const char *text :
         {R"({"id":"5012"})", R"({"firstName":5})", R"({"integrationIsActive":"yes"})",
          R"({"organizations":{}})", R"({"organizations":[{"name":"Acme"}]})", R"([])"}) {
        SCOPED_TRACE(text);
        EXPECT_THROW(CRMCallData::fromJson(Json::parse(text)), JsonTypeError);
    }
}

TEST(CrmCallDataTest, CopyWithKeepsOldTextsForEmptyOnesAndAlwaysTakesTheFlags)
{
    CRMCallData loaded;
    loaded.firstName = u"Ivan"_s;
    loaded.lastName = u"Petrenko"_s;
    loaded.dealLink = u"https://d"_s;
    loaded.integrationIsActive = true;
    loaded.organizationsNames = {u"Acme"_s};
    // Sets only lastName. Its empty texts and empty organisation list leave the loaded ones alone,
    // but its flag, which is false, replaces the loaded true.
    CRMCallData pushed;
    pushed.lastName = u"Koval"_s;
    const CRMCallData merged = loaded.copyWith(pushed.asChanges());
    EXPECT_EQ(merged.firstName, u"Ivan"_s);
    EXPECT_EQ(merged.lastName, u"Koval"_s);
    EXPECT_EQ(merged.dealLink, u"https://d"_s);
    EXPECT_FALSE(merged.integrationIsActive);
    EXPECT_EQ(merged.organizationsNames, QStringList{u"Acme"_s});
}

} // namespace
