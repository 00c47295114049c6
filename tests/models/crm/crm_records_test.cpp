/*
 * Reads records about site visitors from JSON: their past sessions with calls and page views, and
 * a visitor who is on the site. A session read also gets values that are not in the JSON, from
 * which the report link of a call event is built. The tests pin which keys may be missing, which
 * wrong types reject the whole answer, and how the titles and ages shown to the user are derived.
 */
#include "crm/client_on_site.h"
#include "crm/vantrel_info.h"
#include "json/json_type_error.h"
#include "logging/app_error.h"

#include <QRegularExpression>
#include <QUrlQuery>
#include <gtest/gtest.h>

namespace {

using Json = nlohmann::ordered_json;
using namespace Qt::StringLiterals;

// Ends with a slash, and the expected link has a single slash before call_log.
const QString kReports = u"https://reports.example.test/"_s;

// Supplies the three values that come from outside the JSON. In a link, 4242 becomes a path
// segment and GA1.2.111 the clientId member.
VantrelInfo read(const char *text)
{
    return VantrelInfo::fromJson(Json::parse(text), u"4242"_s, u"GA1.2.111"_s, kReports);
}

// The call stands before the page view although its date is later, which lets a test tell a search
// by type from taking the first event. The call has no duration or time and the summary has no
// device, so their defaults are covered too.
const char *const kSession = R"({"sessionData":[
    {"type":"call","date":1718000300,"caller":"380671112233","callee":"380441234567",
     "status":"ANSWERED","callId":"1718000300.123"},
    {"type":"pageview","date":1718000000,"title":"Sofas","time":120,"path":"shop.example.test/sofas"}],
  "summarySession":{"browser":"Chrome","dateOfSession":1718000000,"geostation":""},
  "utmSession":{"campaign":"spring","content":"","medium":"cpc","referral":"google.com","source":"google","term":"sofa"}})";

TEST(VantrelInfoTest, MissingTextsAndCountersTakeTheirDefaults)
{
    const VantrelInfo partial = read(R"({"city":"Kyiv","countryIso":"UA"})");
    EXPECT_EQ(partial.city, u"Kyiv"_s);
    EXPECT_EQ(partial.countryIso, u"UA"_s);
    EXPECT_EQ(partial.browser, QString());
    EXPECT_EQ(partial.totalCalls, 0);
    // One filled text is enough to count as data. A null text and an empty list, as in the last
    // check, count the same as missing keys.
    EXPECT_FALSE(partial.isEmptyData());
    EXPECT_TRUE(read("{}").isEmptyData());
    EXPECT_TRUE(read(R"({"city":null,"topPageviews":[]})").isEmptyData());
}

TEST(VantrelInfoTest, ReadsSessionsWithTheirCallLinks)
{
    Json json = Json::object();
    json["allSessions"] = Json::array({Json::parse(kSession)});
    json["topPageviews"] = Json::parse(
        R"([{"count":5,"lastIner":1718000000,"path":"shop.example.test/sofas","time":310,"title":"Sofas"}])");
    const VantrelInfo info = VantrelInfo::fromJson(json, u"4242"_s, u"GA1.2.111"_s, kReports);
    ASSERT_EQ(info.allSessions.size(), 1);
    const Session &session = info.allSessions.first();
    ASSERT_EQ(session.sessionData.size(), 2);
    const SessionData &call = session.sessionData[0];
    // A missing duration or time reads as -1, which keeps it apart from a real value of 0.
    EXPECT_EQ(call.duration, -1);
    EXPECT_EQ(call.time, -1);
    const QUrl link(call.link);
    EXPECT_EQ(link.toString(QUrl::RemoveQuery),
              u"https://reports.example.test/call_log/4242/client-card"_s);
    const QUrlQuery query(link);
    // The event's callId fills both uniqueId and linkedId, whereas clientId is the value passed to
    // the read.
    EXPECT_EQ(query.queryItemValue(u"uniqueId"_s), u"1718000300.123"_s);
    EXPECT_EQ(query.queryItemValue(u"linkedId"_s), u"1718000300.123"_s);
    EXPECT_EQ(query.queryItemValue(u"clientId"_s), u"GA1.2.111"_s);
    // A page view gets no link, even though the base address was passed for it as well.
    EXPECT_EQ(session.sessionData[1].link, QString());
    // The first page view, even though a call comes first.
    ASSERT_TRUE(session.getSessionDataByType());
    EXPECT_EQ(session.getSessionDataByType()->title, u"Sofas"_s);
    EXPECT_EQ(session.summarySession.device, QString());
    EXPECT_EQ(info.topPageviews.first().count, 5);
}

TEST(VantrelInfoTest, AClientIdFromOutsideCannotAddQueryMembers)
{
    // Both ids contain characters with a meaning in an address. Left unescaped, each & would begin
    // another query member and the # would cut off the rest as a fragment.
    Json json = Json::parse(R"({"type":"call","date":1,"callId":"1&clientId=evil"})");
    const SessionData d
        = SessionData::fromJson(json, u"4242"_s, u"GA1&uniqueId=x#frag"_s, kReports);
    const QUrlQuery query{QUrl(d.link)};
    // Exactly uniqueId, linkedId and clientId. The values are then compared fully decoded, so the
    // checks see the original texts and not their percent escapes.
    EXPECT_EQ(query.queryItems().size(), 3);
    EXPECT_EQ(query.queryItemValue(u"clientId"_s, QUrl::FullyDecoded), u"GA1&uniqueId=x#frag"_s);
    EXPECT_EQ(query.queryItemValue(u"uniqueId"_s, QUrl::FullyDecoded), u"1&clientId=evil"_s);
}

TEST(VantrelInfoTest, EventsEqualWhateverTheirTitle)
{
    const auto event = [](const char *title) {
        Json json = Json::parse(R"({"type":"pageview","date":5,"path":"a/b"})");
        json["title"] = title;
        return SessionData::fromJson(json, u"1"_s, u"c"_s, kReports);
    };
    // The two events share type, date and path and differ in title alone, which equality leaves
    // out.
    EXPECT_EQ(event("One"), event("Two"));
}

TEST(VantrelInfoTest, AnIncompleteOrIllTypedAnswerFailsAsAWhole)
{
    // The texts in turn have a session summary without dateOfSession, a top page without title, a
    // total given as text, a city given as a number and a numeric callId. A fault deep in a nested
    // list must fail the read as a whole, not drop one entry.
    for (const char *text :
         {R"({"allSessions":[{"sessionData":[],"summarySession":{"geostation":""},"utmSession":{"campaign":"","content":"","medium":"","referral":"","source":"","term":""}}]})",
          R"({"topPageviews":[{"count":1,"lastIner":1,"path":"p","time":1}]})",
          R"({"totalCalls":"2"})", R"({"city":5})",
          R"({"allSessions":[{"sessionData":[{"type":"call","date":1,"callId":7}],"summarySession":{"dateOfSession":1,"geostation":""},"utmSession":{"campaign":"","content":"","medium":"","referral":"","source":"","term":""}}]})"}) {
        SCOPED_TRACE(text);
        EXPECT_THROW(read(text), JsonTypeError);
    }
}

struct AgeCase
{
    const char *name;
    // May be negative: -500 puts the session 500 s in the future, as when this machine's clock
    // runs behind.
    qint64 secondsAgo;
    const char *words;
};

class SessionAgeTest : public ::testing::TestWithParam<AgeCase>
{};

TEST_P(SessionAgeTest, ReadsHowLongAgo)
{
    const qint64 now = 1'718'000'000;
    SessionData d;
    d.date = now - GetParam().secondsAgo;
    EXPECT_EQ(d.whenSessionStarted(now), QString::fromUtf8(GetParam().words));
}

// The rows fall well inside their ranges: 7200 s is below a day of 86400 s, three days are 259200
// s and below a week of 604800 s, and thirty days lie beyond it. A negative age takes the shortest
// wording.
INSTANTIATE_TEST_SUITE_P(
    Ages, SessionAgeTest,
    ::testing::Values(AgeCase{"ThirtySeconds", 30, "Less than minute ago"},
                      AgeCase{"ClockBehind", -500, "Less than minute ago"},
                      AgeCase{"TwoHours", 7200, "Less than day ago"},
                      AgeCase{"ThreeDays", 3 * 86400, "Less than week ago"},
                      AgeCase{"AMonth", 30 * 86400, "More than week ago"}),
    [](const auto &info) { return std::string(info.param.name); });

ClientOnSite visitor(const char *text)
{
    return ClientOnSite::fromJson(Json::parse(text));
}

TEST(ClientOnSiteTest, ReadsAVisitorAndItsTitle)
{
    // With fio null the title falls back to fullName. The counters differ in type:
    // session_duration is a number, while pages and calldate arrive as text.
    const ClientOnSite named = visitor(R"({"fio":null,"fullName":"Olha","userfield":"380505550000",
        "current_page":"https://s/","client_id":"GA3","session_duration":610,"clvrContactId":9,
        "pages":"5","calldate":"1718000000"})");
    EXPECT_EQ(named.getClientTitle(), u"Olha"_s);
    EXPECT_EQ(named.clvrContactId, 9);
    EXPECT_EQ(named.getClearedPhoneNumber(), u"380505550000"_s);
    const ClientOnSite anonymous = visitor(R"({"userfield":"+38 (067) 222-33-44",
        "current_page":"https://s/","client_id":"GA2","session_duration":40,"pages":"1",
        "calldate":"1718000000"})");
    EXPECT_FALSE(anonymous.clvrContactId);
    EXPECT_NE(anonymous.getClientTitle(), QString());
    // Stripping everything but digits leaves the exact punctuation of the title open while still
    // requiring the full phone number in it.
    EXPECT_EQ(anonymous.getClientTitle().remove(QRegularExpression(u"\\D"_s)), u"380672223344"_s);
}

TEST(ClientOnSiteTest, ABadCalldateIsUnexpectedAMissingPagesAFailedTypeCheck)
{
    // Left without its closing brace; every check below appends the remaining keys and closes the
    // object.
    const char *base = R"({"userfield":"1","current_page":"p","client_id":"c","session_duration":1)";
    EXPECT_THROW(visitor((std::string(base) + R"(,"pages":"1","calldate":"yesterday"})").c_str()),
                 AppError);
    // EXPECT_THROW also accepts types derived from the one it names, so the check above cannot
    // rule out a JsonTypeError. The more specific handler has to come first here, or the general
    // one could catch that case as well.
    try {
        visitor((std::string(base) + R"(,"pages":"1","calldate":"yesterday"})").c_str());
    } catch (const JsonTypeError &) {
        ADD_FAILURE() << "a bad calldate is not a failed type check";
    } catch (const AppError &) {
    }
    EXPECT_THROW(visitor((std::string(base) + R"(,"calldate":"1"})").c_str()), JsonTypeError);
    EXPECT_THROW(visitor((std::string(base) + R"(,"pages":1,"calldate":"1"})").c_str()),
                 JsonTypeError);
}

} // namespace
