/*
 * Reads call history records from JSON and checks what a history row shows of them: type, number,
 * time, duration. Two table-driven suites do most of the work. One passes a JSON text to MyCall or
 * MissedCall and expects either field values or a JsonTypeError, the other sets the type and
 * disposition of an own call and expects the derived values. The plain tests cover local time,
 * talk time and equality, with a fixed day passed in where the result depends on today.
 */
#include "call_history/call_history.h"
#include "printers.h"
#include "json/json_type_error.h"

#include <QDateTime>
#include <QTimeZone>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

using Json = nlohmann::ordered_json;

// How one record is read: the fields that matter for the case, or a failure.
struct ReadCase
{
    // Also becomes the last part of the test's name, so it has to be unique within the table and
    // made of characters GoogleTest accepts there, without spaces or dashes.
    const char *name;
    bool missed; // a MissedCall record, else a MyCall
    const char *json;
    // When true, the test returns after the throw check and the expected fields below are not
    // looked at.
    bool fails;
    QString clientId;
    QString caller;
    std::optional<qint64> contact;
    // Compared for MyCall alone; rows for missed calls carry 0 as a filler.
    qint64 billsec; // own calls only
};
// GoogleTest finds this overload by argument type and uses it when it reports a parameter. Without
// it the struct would be printed as raw bytes.
void PrintTo(const ReadCase &c, std::ostream *os)
{
    *os << c.name;
}

class RecordReading : public ::testing::TestWithParam<ReadCase>
{};

TEST_P(RecordReading, FollowsTheServicesShapes)
{
    const ReadCase &c = GetParam();
    // Parsed outside the throw checks, so a typing mistake in a row's JSON breaks the test instead
    // of passing as an expected failure.
    const Json json = Json::parse(c.json);
    if (c.fails) {
        if (c.missed)
            EXPECT_THROW(MissedCall::fromJson(json), JsonTypeError);
        else
            EXPECT_THROW(MyCall::fromJson(json), JsonTypeError);
        return;
    }
    // Points into whichever optional gets filled below. Both are declared outside the branches so
    // that the record is still alive when the shared fields are compared at the end.
    const CallAbstract *call = nullptr;
    std::optional<MyCall> mine;
    std::optional<MissedCall> missed;
    if (c.missed) {
        missed = MissedCall::fromJson(json);
        call = &*missed;
    } else {
        mine = MyCall::fromJson(json);
        call = &*mine;
        EXPECT_EQ(mine->billsec, c.billsec);
    }
    EXPECT_EQ(call->clientId, c.clientId);
    EXPECT_EQ(call->caller, c.caller);
    EXPECT_EQ(call->clvrContactId, c.contact);
}

// The two records take the contact id in opposite forms: an own call reads the number 17 and
// rejects the text "17", a missed call reads the text "42" and rejects the number 42. Zero means
// no contact in both. A missed call must have the key, though its text may be empty or not
// decimal, while an own call gets by with calldate alone. Text fields are more lenient: a numeric
// client_id of 17 becomes "17". The caller of a missed call comes from client, so 999 under caller
// is ignored.
INSTANTIATE_TEST_SUITE_P(
    CallHistory, RecordReading,
    ::testing::Values(
        ReadCase{
            "OwnCallInFull", false,
            R"({"client_id":"g-1","calldate":"2024-05-01 10:00:00","caller":"101","dst":"380501234567","disposition":"ANSWERED","billsec":65,"call_type":"out","client_name":"Ivan","clvr_contact_id":17})",
            false, u"g-1"_s, u"101"_s, 17, 65},
        ReadCase{"OwnCallWithOnlyTheDate",
                 false,
                 R"({"calldate":"2024-05-01 10:00:00"})",
                 false,
                 {},
                 {},
                 std::nullopt,
                 0},
        ReadCase{
            "NullsReadAsEmptyAndZero",
            false,
            R"({"client_id":null,"calldate":"2024-05-01 10:00:00","caller":null,"billsec":null,"clvr_contact_id":null})",
            false,
            {},
            {},
            std::nullopt,
            0},
        ReadCase{"NumbersBecomeTheirTextForm", false,
                 R"({"client_id":17,"calldate":"2024-05-01 10:00:00","caller":380501234567})",
                 false, u"17"_s, u"380501234567"_s, std::nullopt, 0},
        ReadCase{"OwnContactZeroIsNone",
                 false,
                 R"({"calldate":"2024-05-01 10:00:00","clvr_contact_id":0})",
                 false,
                 {},
                 {},
                 std::nullopt,
                 0},
        ReadCase{"OwnContactAsTextFails",
                 false,
                 R"({"calldate":"2024-05-01 10:00:00","clvr_contact_id":"17"})",
                 true,
                 {},
                 {},
                 std::nullopt,
                 0},
        ReadCase{"BillsecAsTextFails",
                 false,
                 R"({"calldate":"2024-05-01 10:00:00","billsec":"65"})",
                 true,
                 {},
                 {},
                 std::nullopt,
                 0},
        ReadCase{"BillsecWithAFractionFails",
                 false,
                 R"({"calldate":"2024-05-01 10:00:00","billsec":6.5})",
                 true,
                 {},
                 {},
                 std::nullopt,
                 0},
        ReadCase{
            "CalldateMissingFails", false, R"({"caller":"101"})", true, {}, {}, std::nullopt, 0},
        ReadCase{"CalldateNotTextFails",
                 false,
                 R"({"calldate":1714557600})",
                 true,
                 {},
                 {},
                 std::nullopt,
                 0},
        ReadCase{
            "NotAMapFails", false, R"(["2024-05-01 10:00:00"])", true, {}, {}, std::nullopt, 0},
        ReadCase{
            "MissedCallerComesFromClient",
            true,
            R"({"calldate":"2024-05-01 10:00:00","caller":"999","client":"380671112233","clvr_contact_id":"42"})",
            false,
            {},
            u"380671112233"_s,
            42,
            0},
        ReadCase{"MissedContactZeroIsNone",
                 true,
                 R"({"calldate":"2024-05-01 10:00:00","clvr_contact_id":"0"})",
                 false,
                 {},
                 {},
                 std::nullopt,
                 0},
        ReadCase{"MissedContactNotDecimalIsNone",
                 true,
                 R"({"calldate":"2024-05-01 10:00:00","clvr_contact_id":"4x2"})",
                 false,
                 {},
                 {},
                 std::nullopt,
                 0},
        ReadCase{"MissedContactEmptyIsNone",
                 true,
                 R"({"calldate":"2024-05-01 10:00:00","clvr_contact_id":""})",
                 false,
                 {},
                 {},
                 std::nullopt,
                 0},
        ReadCase{"MissedContactMissingFails",
                 true,
                 R"({"calldate":"2024-05-01 10:00:00"})",
                 true,
                 {},
                 {},
                 std::nullopt,
                 0},
        ReadCase{"MissedContactAsNumberFails",
                 true,
                 R"({"calldate":"2024-05-01 10:00:00","clvr_contact_id":42})",
                 true,
                 {},
                 {},
                 std::nullopt,
                 0}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(CallHistoryRecords, MissedCallKeepsItsSchemeName)
{
    // Both texts carry clvr_contact_id because a missed call cannot be read without it. The second
    // leaves out scheme_name, which is optional and reads as empty.
    const MissedCall call = MissedCall::fromJson(Json::parse(
        R"({"calldate":"2024-05-01 10:00:00","scheme_name":"Sales line","clvr_contact_id":"0"})"));
    EXPECT_EQ(call.schemeName, u"Sales line");
    EXPECT_EQ(MissedCall::fromJson(
                  Json::parse(R"({"calldate":"2024-05-01 10:00:00","clvr_contact_id":"0"})"))
                  .schemeName,
              QString());
}

// The display type, the number shown and called, and the two flags of own calls.
struct TypeCase
{
    const char *name;
    const char *callType;
    const char *disposition;
    QString shownType;
    QString number; // "caller" or "dst", whichever the call's direction shows
    // False for ANSWERED, PROPER and REPEATED in exactly this spelling. The other dispositions in
    // the table give true, and so does "answered" in small letters.
    bool notSuccessful;
    // Follows the raw call type, not the shown one: an empty type is shown as internal and still
    // gives false here.
    bool internal;
};
void PrintTo(const TypeCase &c, std::ostream *os)
{
    *os << c.name;
}

class CallTypes : public ::testing::TestWithParam<TypeCase>
{};

TEST_P(CallTypes, PickTheOtherPartysNumber)
{
    const TypeCase &c = GetParam();
    MyCall call;
    call.calldate = u"2024-05-01 10:00:00"_s;
    call.caller = u"380671112233"_s;
    // The leading *55* must come back unchanged when dst is the number shown. Caller and dst
    // differ, so a mixed-up direction cannot go unnoticed.
    call.dst = u"*55*380501234567"_s;
    call.callType = QString::fromLatin1(c.callType);
    call.disposition = QString::fromLatin1(c.disposition);
    EXPECT_EQ(call.getCallType(), c.shownType);
    EXPECT_EQ(call.getCallerNumber(), c.number);
    EXPECT_EQ(call.isNotSuccessFullCall(), c.notSuccessful);
    EXPECT_EQ(call.isInternal(), c.internal);
}

// Rows with out and transitout give dst; the others, callback and internal included, give the
// caller. A type that matches none of the known names, such as the empty one or OUT in capitals,
// falls back to the internal display and so to the caller's number too.
INSTANTIATE_TEST_SUITE_P(
    CallHistory, CallTypes,
    ::testing::Values(
        TypeCase{"In", "in", "ANSWERED", u"incoming"_s, u"380671112233"_s, false, false},
        TypeCase{"TransitIn", "transitin", "PROPER", u"incoming"_s, u"380671112233"_s, false,
                 false},
        TypeCase{"Out", "out", "REPEATED", u"outgoing"_s, u"*55*380501234567"_s, false, false},
        TypeCase{"TransitOut", "transitout", "NO ANSWER", u"outgoing"_s, u"*55*380501234567"_s,
                 true, false},
        TypeCase{"Callback", "callback", "BUSY", u"callback"_s, u"380671112233"_s, true, false},
        TypeCase{"Internal", "internal", "ANSWERED", u"internal"_s, u"380671112233"_s, false, true},
        // Shown with the internal icon, but not an internal call for the row's actions.
        TypeCase{"EmptyType", "", "FAILED", u"internal"_s, u"380671112233"_s, true, false},
        TypeCase{"CaseMatters", "OUT", "answered", u"internal"_s, u"380671112233"_s, true, false}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(CallHistoryRecords, CallTimeIsLocalAndShortForToday)
{
    // Passed to getCallTime as the current day, so the rows do not depend on the date of the run.
    const QDate today(2024, 5, 1);
    CallAbstract call;
    struct Row
    {
        QString calldate;
        QString shown;
    };
    // The expected text has to be worked out because it depends on the machine's zone. At UTC+3
    // this instant is 00:05 on May 1, which is today and gives the short form; on a machine in UTC
    // it stays at 21:05 on April 30 and needs the date in front.
    const QDateTime zoned
        = QDateTime(QDate(2024, 4, 30), QTime(21, 5, 9), QTimeZone::utc()).toLocalTime();
    // Seconds are cut off, not rounded: 10:07:33 gives 10:07 and 23:59:59 stays at 23:59. A T
    // between date and time and a fraction of a second are both accepted.
    const Row rows[] = {
        {u"2024-05-01 10:07:33"_s, u"10:07"_s},
        {u"2024-05-01T00:00:00"_s, u"00:00"_s},
        {u"2024-04-30 23:59:59"_s, u"2024-04-30 23:59"_s},
        {u"2023-12-31 08:05:00.250"_s, u"2023-12-31 08:05"_s},
        // A zone is converted to local time (whatever the machine's zone is).
        {u"2024-04-30T21:05:09Z"_s, zoned.date() == today ? zoned.toString(u"HH:mm"_s)
                                                          : zoned.toString(u"yyyy-MM-dd HH:mm"_s)},
        // Not a date and time: shown as it came.
        {u"yesterday"_s, u"yesterday"_s},
        {QString(), QString()},
    };
    for (const Row &row : rows) {
        call.calldate = row.calldate;
        EXPECT_EQ(call.getCallTime(today), row.shown) << row.calldate.toStdString();
    }
    call.calldate = QDateTime::currentDateTime().toString(u"yyyy-MM-dd HH:mm:ss"_s);
    // The clock part begins at index 11, after ten characters of date and a space, and HH:mm takes
    // five. This goes through the overload without a day, which must treat a call from just now as
    // today's.
    EXPECT_EQ(call.getCallTime(), call.calldate.mid(11, 5));
}

TEST(CallHistoryRecords, DurationOfACallWithoutTalkTime)
{
    const MyCall silent = MyCall::fromJson(Json::parse(R"({"calldate":"2024-05-01 10:00:00"})"));
    // A missing billsec reads as 0 and is shown as zero time, not as an empty text. The double
    // space and the trailing space belong to the expected format.
    EXPECT_EQ(silent.getDuration(), u"00 min  00 sec "_s);
    MyCall talked = silent;
    // 125 s is 2 minutes and 5 seconds, each padded to two digits.
    talked.billsec = 125;
    EXPECT_EQ(talked.getDuration(), u"02 min  05 sec "_s);
}

TEST(CallHistoryRecords, EqualityIgnoresTheContactId)
{
    const Json json = Json::parse(
        R"({"client_id":"g-1","calldate":"2024-05-01 10:00:00","caller":"101","dst":"380501234567","disposition":"ANSWERED","billsec":65,"call_type":"out","client_name":"Ivan","clvr_contact_id":17})");
    const MyCall a = MyCall::fromJson(json);
    MyCall b = a;
    // One record now has contact 17 and the other none, yet they must compare equal. Code that
    // compares records will therefore not notice a contact being added or removed.
    b.clvrContactId.reset();
    EXPECT_EQ(a, b);
    b.billsec = 66;
    EXPECT_NE(a, b);
    // Undoes the billsec change, so the next inequality can come from the client name alone.
    b = a;
    b.clientName = u"Petro"_s;
    EXPECT_NE(a, b);

    MissedCall m;
    m.calldate = a.calldate;
    MissedCall n = m;
    n.clvrContactId = 5;
    EXPECT_EQ(m, n);
    n.schemeName = u"Support"_s;
    EXPECT_NE(m, n);
    // Both lists take part in the comparison. Here the own calls differ in length; in the next
    // check the missed lists are equally long and differ in the scheme name that n was given
    // above.
    EXPECT_NE((CallHistory{{a}, {}}), (CallHistory{{}, {}}));
    EXPECT_NE((CallHistory{{}, {m}}), (CallHistory{{}, {n}}));
}

} // namespace
