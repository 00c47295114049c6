/*
 * Checks how an Account is read from JSON and written back, and which settings it ends up holding.
 * The tests start from the answer built by accountAnswer() and, where they need a variant, pass it
 * through changed() with an edit. The first tests look at whole accounts; the table at the end
 * edits a key or two per row, or replaces the whole value, and states whether the read must throw
 * or what it must give.
 */
#include "account/account.h"
#include "log_capture.h"
#include "model_fixtures.h"
#include "printers.h"
#include "settings/settings.h"
#include "json/json_type_error.h"

#include <gtest/gtest.h>

TEST(Account, ReadsTheSignInAnswer)
{
    const Account account = Account::fromJson(accountAnswer());
    EXPECT_EQ(account.id, 4021);
    EXPECT_EQ(account.nexaId, QStringLiteral("nx-77"));
    EXPECT_EQ(account.departments.size(), 2);
    EXPECT_EQ(account.departments[1], (AccountDepartment{2, QStringLiteral("Support")}));
    // A login given as a number reads as its decimal text.
    EXPECT_EQ(account.sipForTpx, (QStringList{QStringLiteral("acme_204"), QStringLiteral("101")}));
    EXPECT_FALSE(account.userSocialNetworkId.has_value());
    // Without an uploaded copy the account still holds settings: the defaults.
    ASSERT_NE(account.settings, nullptr);
    EXPECT_EQ(*account.settings, Settings::defaultState());
}

TEST(Account, WritesItsKeysInFieldOrderWithNullsAndWithoutSettings)
{
    // nexaId is set to null here so that the output below can show what becomes of a text without
    // a value: its key is still written, holding null.
    const Account account
        = Account::fromJson(changed(accountAnswer(), [](Json &j) { j["nexaId"] = nullptr; }));
    const Json json = account.toJson();
    // Comparing the full list of keys fixes both their order and what is left out: there is no
    // settings key.
    EXPECT_EQ(keysOf(json),
              (std::vector<std::string>{"id", "kongAuthKey", "tpxProductEnabled", "employeeFio",
                                        "nexaId", "extensionNumber", "staffId", "userId", "server",
                                        "registrationServer", "host", "departments", "sipForTpx",
                                        "apiToken", "userSocialNetworkId", "crmIntegrationExists",
                                        "crmIntegrationEnabled", "hasAccessToPowerDialer",
                                        "campaignsHasNumbersForPowerDialer"}));
    EXPECT_TRUE(json.at("nexaId").is_null());
    EXPECT_TRUE(json.at("userSocialNetworkId").is_null());
    EXPECT_EQ(json.at("departments").dump(),
              R"([{"id":1,"name":"Sales"},{"id":2,"name":"Support"}])");
    EXPECT_EQ(json.at("sipForTpx").dump(), R"(["acme_204","101"])");
    // What is written must be readable again, with the nulls coming back as missing values.
    EXPECT_EQ(Account::fromJson(json), account);
}

TEST(Account, TakesTheUploadedCopyOfTheSettings)
{
    // Sets fields by hand, so that the copy carries values of its own into the base64 text and
    // back.
    Settings copy = Settings::defaultState();
    copy.applicationSettings.lang = QStringLiteral("bg");
    copy.voIPSettings.declineInbound = false;
    const Account withCopy = Account::fromJson(
        changed(accountAnswer(), [&](Json &j) { j["settings"] = copy.toBase64().toStdString(); }));
    ASSERT_NE(withCopy.settings, nullptr);
    EXPECT_EQ(*withCopy.settings, copy);

    // Starts capturing only now, so the logged line checked below comes from the unreadable copy
    // and not from the good one.
    LogCapture log;
    // A text that does not decode costs only the settings: the account is still read, the defaults
    // step in and the failure is logged. A settings value that is not text at all fails the whole
    // read, as the SettingsAsNumber row shows.
    const Account broken = Account::fromJson(
        changed(accountAnswer(), [](Json &j) { j["settings"] = "this is no copy"; }));
    EXPECT_EQ(*broken.settings, Settings::defaultState());
    EXPECT_TRUE(log.has(QStringLiteral("Settings:fromBase64")));
    // Equality does not look at the settings.
    EXPECT_EQ(withCopy, broken);
}

// One edit of the sign-in answer and its outcome. With readable false the read must throw and
// check is not used.
struct AccountReading
{
    const char *name;
    std::function<void(Json &)> change;
    bool readable;
    // May be left empty where it is enough that the read succeeds.
    std::function<void(const Account &)> check = {};
};
// Makes GoogleTest print the row's name in its messages instead of the bytes of the struct.
void PrintTo(const AccountReading &c, std::ostream *os)
{
    *os << c.name;
}

class AccountReadingCases : public testing::TestWithParam<AccountReading>
{};

TEST_P(AccountReadingCases, FollowTheKeyRules)
{
    const Json json = changed(accountAnswer(), GetParam().change);
    // Leaves early because a refused answer gives no account to check.
    if (!GetParam().readable) {
        EXPECT_THROW(Account::fromJson(json), JsonTypeError);
        return;
    }
    const Account account = Account::fromJson(json);
    if (GetParam().check)
        GetParam().check(account);
}

// Some keys may be missing: those flags then read as false and those texts as having no value.
// Others, such as tpxProductEnabled, kongAuthKey and departments, end the read when they are
// missing. A wrong type is refused even for an optional key, as with nexaId given as 77, and
// numbers are not converted: 4021.0 is no id. An entry of sipForTpx may be a number, but not a
// map.
INSTANTIATE_TEST_SUITE_P(
    Keys, AccountReadingCases,
    testing::Values(
        AccountReading{"WithoutTpxProductEnabled", [](Json &j) { j.erase("tpxProductEnabled"); },
                       false},
        AccountReading{"WithoutCrmIntegrationExists",
                       [](Json &j) { j.erase("crmIntegrationExists"); }, true,
                       [](const Account &a) { EXPECT_FALSE(a.crmIntegrationExists); }},
        AccountReading{"PowerDialerFlagsNull",
                       [](Json &j) {
                           // One flag is null and the other is missing; both must read as false.
                           j["hasAccessToPowerDialer"] = nullptr;
                           j.erase("campaignsHasNumbersForPowerDialer");
                       },
                       true,
                       [](const Account &a) {
                           EXPECT_FALSE(a.hasAccessToPowerDialer);
                           EXPECT_FALSE(a.campaignsHasNumbersForPowerDialer);
                       }},
        AccountReading{"OptionalTextsMissing",
                       [](Json &j) {
                           j.erase("nexaId");
                           j.erase("apiToken");
                       },
                       true,
                       [](const Account &a) {
                           // A missing text stays without a value and does not turn into an empty
                           // string.
                           EXPECT_FALSE(a.nexaId.has_value());
                           EXPECT_FALSE(a.apiToken.has_value());
                       }},
        AccountReading{"IdNull", [](Json &j) { j["id"] = nullptr; }, false},
        AccountReading{"IdAsText", [](Json &j) { j["id"] = "4021"; }, false},
        AccountReading{"IdAsReal", [](Json &j) { j["id"] = 4021.0; }, false},
        AccountReading{"KongAuthKeyMissing", [](Json &j) { j.erase("kongAuthKey"); }, false},
        AccountReading{"HostAsNumber", [](Json &j) { j["host"] = 1; }, false},
        AccountReading{"DepartmentsMissing", [](Json &j) { j.erase("departments"); }, false},
        AccountReading{"DepartmentWithoutName", [](Json &j) { j["departments"][0].erase("name"); },
                       false},
        AccountReading{"SipForTpxNotAList", [](Json &j) { j["sipForTpx"] = "acme_204"; }, false},
        AccountReading{"SipForTpxWithAMap", [](Json &j) { j["sipForTpx"][1] = Json::object(); },
                       false},
        AccountReading{"NexaIdAsNumber", [](Json &j) { j["nexaId"] = 77; }, false},
        AccountReading{"CrmFlagAsText", [](Json &j) { j["crmIntegrationEnabled"] = "true"; },
                       false},
        AccountReading{"SettingsAsNumber", [](Json &j) { j["settings"] = 5; }, false},
        AccountReading{"NotAMap", [](Json &j) { j = Json::array(); }, false}),
    [](const auto &info) { return std::string(info.param.name); });
