/*
 * Checks how a signed-in user is built from an account, copied with changes, and written to a JSON
 * record and read back. signedIn() supplies the user for the round-trip, key-order and copy tests,
 * while the parameterized rows take the record from userRecord(), edit it and expect either a
 * readable user or a JsonTypeError. Key names, key order and date formats are compared literally,
 * so a change to the stored form fails here. The last test switches the language of the shared
 * translator and leaves it at English.
 */
#include "i18n/translator.h"
#include "model_fixtures.h"
#include "printers.h"
#include "settings/settings.h"
#include "user/user.h"
#include "json/json_type_error.h"

#include <gtest/gtest.h>

namespace {

// The arguments go by position. The two flags after the CRM token are crmIntegrationExists and
// then crmIntegrationEnabled, so this user has the first set and the second cleared.
User signedIn()
{
    return User::fromAccount(
        Account::fromJson(accountAnswer()), AppStatus::online,
        QStringLiteral("anna@acme.example.test"), QStringLiteral("typed-password"),
        QStringLiteral("sip-password"), QStringLiteral("acme_204"), std::nullopt, std::nullopt,
        QStringLiteral("crm-token"), true, false, std::nullopt, LoginType::credentials);
}

} // namespace

TEST(User, WrittenAndReadBackIsEqual)
{
    User user = signedIn();
    user.appStatus = AppStatus::dnd1h;
    // The 250 milliseconds are there to be lost: a record that kept whole seconds only would read
    // back as 18:30:15.000 and compare unequal.
    user.dndUntil = QDateTime(QDate(2024, 5, 1), QTime(18, 30, 15, 250));
    user.projectStatusTime = QDateTime(QDate(2024, 5, 2), QTime(9, 0));
    user.miniCrmAccess
        = MiniCrmAccess{QStringLiteral("bearer-1"), QDateTime(QDate(2024, 5, 1), QTime(19, 0))};
    // Reading falls back to credentials when the key is absent, so a different login type is
    // needed to show that the value itself survives the round trip.
    user.loginType = LoginType::googleOauth;

    const Json json = user.toJson();
    EXPECT_EQ(User::fromJson(json), user);
    // Through the JSON text, as the store keeps it.
    EXPECT_EQ(User::fromJson(Json::parse(json.dump())), user);
    // The two absent values are treated differently: settings gets no key at all, while
    // userSocialNetworkId keeps its key with a null value.
    EXPECT_FALSE(json.contains("settings"));
    EXPECT_TRUE(json.at("userSocialNetworkId").is_null());
    // The status is stored as a number, dnd1h being 1, whereas the login type is stored by name.
    // Renumbering the enum would change the meaning of stored records.
    EXPECT_EQ(json.at("appStatus"), 1);
    EXPECT_EQ(json.at("loginType"), "googleOauth");
    EXPECT_EQ(json.at("dndUntil"), "2024-05-01T18:30:15.250");
    // The expiry has its own date format, with a blank and whole seconds, unlike the T and
    // three-digit milliseconds of dndUntil. Comparing the dumped text also pins the inner key
    // order, expired before token.
    EXPECT_EQ(json.at("miniCrmAccess").dump(),
              R"({"expired":"2024-05-01 19:00:00","token":"bearer-1"})");
}

TEST(User, RecordKeysComeInTheStoredOrder)
{
    // Comparing vectors pins the set of keys and their order at once. Empty values keep their
    // place: userSocialNetworkId is null in this user and is still listed.
    EXPECT_EQ(keysOf(signedIn().toJson()),
              (std::vector<std::string>{"appStatus",
                                        "username",
                                        "password",
                                        "tpxPassword",
                                        "tpxSip",
                                        "apiToken",
                                        "crmIntegrationExists",
                                        "loginType",
                                        "dndUntil",
                                        "projectStatusTime",
                                        "miniCrmAccess",
                                        "hasAccessToPowerDialer",
                                        "campaignsHasNumbersForPowerDialer",
                                        "id",
                                        "kongAuthKey",
                                        "tpxProductEnabled",
                                        "employeeFio",
                                        "nexaId",
                                        "extensionNumber",
                                        "staffId",
                                        "userId",
                                        "server",
                                        "registrationServer",
                                        "host",
                                        "departments",
                                        "sipForTpx",
                                        "userSocialNetworkId",
                                        "crmIntegrationEnabled"}));
}

TEST(User, NeverHoldsSettingsOrTheSocialNetworkId)
{
    Json answer = accountAnswer();
    answer["userSocialNetworkId"] = "social-77";
    answer["settings"] = Settings::defaultState().toBase64().toStdString();
    const Account account = Account::fromJson(answer);
    // Without this the later expectation could pass for the wrong reason: the account has to hold
    // the id before fromAccount() can be shown to drop it.
    ASSERT_TRUE(account.userSocialNetworkId.has_value());

    const User made = User::fromAccount(
        account, AppStatus::online, QStringLiteral("u"), QStringLiteral("p"), QStringLiteral("s"),
        QStringLiteral("acme_204"), std::nullopt, std::nullopt, std::nullopt, false, false,
        std::nullopt, LoginType::credentials);
    EXPECT_EQ(made.settings, nullptr);
    EXPECT_FALSE(made.userSocialNetworkId.has_value());

    // The second way in is a stored record. Both keys carry values here, and fromJson() has to
    // ignore them without throwing.
    Json record = userRecord();
    record["userSocialNetworkId"] = "social-77";
    record["settings"] = Settings::defaultState().toBase64().toStdString();
    const User read = User::fromJson(record);
    EXPECT_EQ(read.settings, nullptr);
    EXPECT_FALSE(read.userSocialNetworkId.has_value());
}

TEST(User, FromAccountTakesTheGivenValuesOverTheAccounts)
{
    const Account account = Account::fromJson(accountAnswer());
    const User user
        = User::fromAccount(account, AppStatus::dnd, QStringLiteral("u"), QStringLiteral("p"),
                            QStringLiteral("s"), QStringLiteral("101"), std::nullopt, std::nullopt,
                            std::nullopt, false, true, std::nullopt, LoginType::appleOauth);
    // The cast names the id of the Account base, even if User were to declare a member that hides
    // it.
    EXPECT_EQ(static_cast<const Account &>(user).id, account.id);
    // An empty token that was passed in stays empty; it is not filled from the account.
    EXPECT_FALSE(user.apiToken.has_value());
    // The flags were passed as false and true. As they differ, swapping the two parameters would
    // fail both expectations.
    EXPECT_FALSE(user.crmIntegrationExists);
    EXPECT_TRUE(user.crmIntegrationEnabled);
    EXPECT_EQ(user.appStatus, AppStatus::dnd);
    EXPECT_EQ(user.loginType, LoginType::appleOauth);
}

TEST(User, CopyWithChangesOnlyTheGivenValues)
{
    const User user = signedIn();
    // A field left out of the braces means "keep the old value", so an empty set of changes has to
    // give an equal user.
    EXPECT_EQ(user.copyWith({}), user);

    const MiniCrmAccess access{QStringLiteral("bearer-2"),
                               QDateTime(QDate(2024, 6, 1), QTime(8, 0))};
    const User withAccess = user.copyWith({.miniCrmAccess = access});
    EXPECT_EQ(withAccess.miniCrmAccess, access);
    EXPECT_EQ(withAccess.hasAccessToPowerDialer, user.hasAccessToPowerDialer);

    // False is a given value here, not an omission. Designated initializers must follow the order
    // in which the fields are declared, so reordering those fields breaks calls like this one.
    const User flags = withAccess.copyWith(
        {.hasAccessToPowerDialer = false, .campaignsHasNumbersForPowerDialer = true});
    // The second copy starts from withAccess, so the access set in the first step has to be
    // carried along.
    EXPECT_EQ(flags.miniCrmAccess, access);
    EXPECT_FALSE(flags.hasAccessToPowerDialer);
    EXPECT_TRUE(flags.campaignsHasNumbersForPowerDialer);
    // The two users differ in the power dialer flags only, so this also shows that equality takes
    // at least one of them into account.
    EXPECT_NE(flags, withAccess);
}

// One row: an edit to the stored record and what reading the result must give. Rows with readable
// set to false expect a JsonTypeError and need no check.
struct UserReading
{
    const char *name;
    std::function<void(Json &)> change;
    bool readable;
    // Empty by default. The test body asks before calling it, because calling an empty
    // std::function throws std::bad_function_call.
    std::function<void(const User &)> check = {};
};
// GoogleTest finds this through argument-dependent lookup, so it has to stay in the namespace of
// UserReading. Otherwise failures would show the raw bytes of the row.
void PrintTo(const UserReading &c, std::ostream *os)
{
    *os << c.name;
}

class UserReadingCases : public testing::TestWithParam<UserReading>
{};

TEST_P(UserReadingCases, FollowTheKeyRules)
{
    const Json json = changed(userRecord(), GetParam().change);
    // The early return matters: the fromJson() call further down would throw out of the test body
    // for an unreadable row.
    if (!GetParam().readable) {
        EXPECT_THROW(User::fromJson(json), JsonTypeError);
        return;
    }
    const User user = User::fromJson(json);
    if (GetParam().check)
        GetParam().check(user);
}

// A missing or null appStatus reads as online, but a present one must be a known number: 4, -1 and
// the text "1" all throw. A login type that is absent, or appleOauth, reads as credentials. The
// password, the user name and the account keys have no fallback, so erasing one of them makes the
// record unreadable.
INSTANTIATE_TEST_SUITE_P(
    Keys, UserReadingCases,
    testing::Values(
        UserReading{"AsStored", [](Json &) {}, true,
                    [](const User &u) {
                        EXPECT_EQ(u.appStatus, AppStatus::dnd1d);
                        EXPECT_EQ(u.loginType, LoginType::googleOauth);
                        EXPECT_EQ(u.dndUntil, QDateTime(QDate(2024, 5, 1), QTime(18, 30)));
                        EXPECT_FALSE(u.projectStatusTime.has_value());
                        // ASSERT leaves this lambda when the access is missing, which keeps the
                        // next line from dereferencing an empty optional.
                        ASSERT_TRUE(u.miniCrmAccess.has_value());
                        EXPECT_EQ(u.miniCrmAccess->expired,
                                  QDateTime(QDate(2024, 5, 1), QTime(19, 0)));
                    }},
        UserReading{"WithoutAppStatus", [](Json &j) { j.erase("appStatus"); }, true,
                    [](const User &u) { EXPECT_EQ(u.appStatus, AppStatus::online); }},
        UserReading{"AppStatusNull", [](Json &j) { j["appStatus"] = nullptr; }, true,
                    [](const User &u) { EXPECT_EQ(u.appStatus, AppStatus::online); }},
        UserReading{"AppStatusFour", [](Json &j) { j["appStatus"] = 4; }, false},
        UserReading{"AppStatusNegative", [](Json &j) { j["appStatus"] = -1; }, false},
        UserReading{"AppStatusAsText", [](Json &j) { j["appStatus"] = "1"; }, false},
        UserReading{"LoginTypeApple", [](Json &j) { j["loginType"] = "appleOauth"; }, true,
                    [](const User &u) { EXPECT_EQ(u.loginType, LoginType::credentials); }},
        UserReading{"WithoutLoginType", [](Json &j) { j.erase("loginType"); }, true,
                    [](const User &u) { EXPECT_EQ(u.loginType, LoginType::credentials); }},
        UserReading{"DateWithoutMilliseconds",
                    [](Json &j) { j["dndUntil"] = "2024-05-01T18:30:00"; }, true,
                    [](const User &u) {
                        // The fraction is optional on reading: this text gives the same moment as
                        // one ending in .000.
                        EXPECT_EQ(u.dndUntil, QDateTime(QDate(2024, 5, 1), QTime(18, 30)));
                    }},
        UserReading{"DateInUtc", [](Json &j) { j["dndUntil"] = "2024-05-01T18:30:00.000Z"; }, true,
                    [](const User &u) {
                        // The trailing Z makes it a UTC time, while text without a zone is local.
                        // QDateTime compares moments, so where the local zone is UTC this row
                        // cannot tell the two apart.
                        EXPECT_EQ(u.dndUntil, QDateTime(QDate(2024, 5, 1), QTime(18, 30), Qt::UTC));
                    }},
        UserReading{"BadDate", [](Json &j) { j["projectStatusTime"] = "next tuesday"; }, false},
        UserReading{"DateAsNumber", [](Json &j) { j["dndUntil"] = 1714588200; }, false},
        UserReading{"MiniCrmAccessWithoutToken", [](Json &j) { j["miniCrmAccess"].erase("token"); },
                    false},
        UserReading{"MiniCrmAccessBadExpiry",
                    [](Json &j) { j["miniCrmAccess"]["expired"] = "soon"; }, false},
        UserReading{"MiniCrmAccessNull", [](Json &j) { j["miniCrmAccess"] = nullptr; }, true,
                    [](const User &u) { EXPECT_FALSE(u.miniCrmAccess.has_value()); }},
        UserReading{"WithoutPassword", [](Json &j) { j.erase("password"); }, false},
        UserReading{"TpxPasswordNull", [](Json &j) { j["tpxPassword"] = nullptr; }, false},
        UserReading{"TpxSipAsNumber", [](Json &j) { j["tpxSip"] = 204; }, false},
        UserReading{"WithoutUsername", [](Json &j) { j.erase("username"); }, false},
        UserReading{"WithoutAnAccountKey", [](Json &j) { j.erase("registrationServer"); }, false}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(AppStatus, DisplayTextsAreTranslated)
{
    ASSERT_TRUE(translator->setLanguage(QStringLiteral("en")));
    EXPECT_EQ(AppStatusExtension::text(AppStatus::online), QStringLiteral("Online"));
    EXPECT_EQ(AppStatusExtension::text(AppStatus::dnd1d), QStringLiteral("Do not disturb all day"));
    ASSERT_TRUE(translator->setLanguage(QStringLiteral("pl")));
    for (AppStatus s : {AppStatus::online, AppStatus::dnd1h, AppStatus::dnd1d, AppStatus::dnd}) {
        // text() answers in the current language, so each status is asked once in English and once
        // in Polish. A Polish text equal to the English one, as a fallback would give, fails the
        // comparison.
        translator->setLanguage(QStringLiteral("en"));
        const QString english = AppStatusExtension::text(s);
        translator->setLanguage(QStringLiteral("pl"));
        EXPECT_NE(AppStatusExtension::text(s), english);
    }
    // The translator outlives this test, so it is not left in Polish for the tests that run
    // afterwards.
    translator->setLanguage(QStringLiteral("en"));
}
