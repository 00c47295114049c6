/*
 * Drives the error reporter against a local HTTP sink and checks which events go out, what they
 * carry and how a stored report reaches the next start. Two parameterised suites cover the filter
 * and the address check on their own. The fixture suite points a reporter at the sink's port and,
 * since sending is asynchronous, runs the Qt event loop until the expected number of requests has
 * arrived. Where a test calls init, it sets the outbox path first.
 */
#include "http_sink.h"
#include "printers.h"
#include "reporting/error_reporter.h"

#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace {

using Event = ErrorReporter::Event;

// Builds exception.values as an array with one entry. Event::array spells the list out, so the
// result does not depend on how a braced list with a single element is read.
Event eventWith(const char *type, const char *value)
{
    Event e;
    e["exception"]["values"] = Event::array({Event{{"type", type}, {"value", value}}});
    return e;
}

struct FilterCase
{
    // Becomes the suffix of the test name, so it must be unique within the suite and use only
    // letters, digits and underscores.
    const char *name;
    Event event;
    bool kept;
};
// GoogleTest finds this through the argument's namespace and prints the case name in failures
// instead of the raw bytes of the struct.
void PrintTo(const FilterCase &c, std::ostream *os)
{
    *os << c.name;
}
class BeforeSendCases : public ::testing::TestWithParam<FilterCase>
{};

TEST_P(BeforeSendCases, DropsOnlyExpectedFailures)
{
    const auto &c = GetParam();
    // The filter answers with an optional: an empty one means the event is dropped.
    EXPECT_EQ(beforeSendFilter(c.event).has_value(), c.kept);
}

// An event is kept unless it has both a type and a value to judge: ConnectTimeout without a value
// passes, with "x" it is dropped. Types are compared whole, so ConnectTimeoutX passes too. The
// reason phrase is matched inside the text in any letter case.
INSTANTIATE_TEST_SUITE_P(
    ErrorReporter, BeforeSendCases,
    ::testing::Values(FilterCase{"NoException", Event{{"message", "x"}}, true},
                      FilterCase{"NoValue", Event{{"exception", {{"values", Event::array({Event{{"type", "ConnectTimeout"}}})}}}}, true},
                      FilterCase{"InvalidReasonPhraseAnyCase", eventWith("StateError", "Invalid REASON_phrase in 200"), false},
                      FilterCase{"RequestTimeout", eventWith("RequestTimeout", "x"), false},
                      FilterCase{"ConnectTimeout", eventWith("ConnectTimeout", "x"), false},
                      FilterCase{"NoInternetConnection", eventWith("NoInternetConnection", "x"), false},
                      FilterCase{"UnexpectedError", eventWith("UnexpectedError", "x"), false},
                      FilterCase{"ReceiveTimeout", eventWith("ReceiveTimeout", "x"), false},
                      FilterCase{"SubclassNameIsNotExact", eventWith("ConnectTimeoutX", "x"), true},
                      FilterCase{"OtherError", eventWith("StateError", "boom"), true}),
    [](const auto &info) { return std::string(info.param.name); });

struct AddressCase
{
    const char *name;
    const char *address;
    bool enabled;
};
void PrintTo(const AddressCase &c, std::ostream *os)
{
    *os << c.name;
}
class AddressCases : public ::testing::TestWithParam<AddressCase>
{};

TEST_P(AddressCases, EnabledOnlyForAWellFormedAddress)
{
    ErrorReporter r;
    r.setOutboxPath({});
    // The return value of init and isEnabled must agree, so both are held against the same flag.
    EXPECT_EQ(r.init(QString::fromUtf8(GetParam().address), 1.0, beforeSendFilter), GetParam().enabled);
    EXPECT_EQ(r.isEnabled(), GetParam().enabled);
}

// The refused rows lack a key before the @, lack a project after the last slash, or use a scheme
// other than HTTP.
INSTANTIATE_TEST_SUITE_P(
    ErrorReporter, AddressCases,
    ::testing::Values(AddressCase{"Empty", "", false},
                      AddressCase{"NoKey", "https://ingest.example/1", false},
                      AddressCase{"NoProject", "https://abc@ingest.example/", false},
                      AddressCase{"OtherScheme", "ftp://abc@ingest.example/1", false},
                      AddressCase{"WellFormed", "https://0123456789abcdef0123456789abcdef@127.0.0.1/7", true}),
    [](const auto &info) { return std::string(info.param.name); });

// GoogleTest builds a new fixture for each test, so the request count starts at zero. Reporters
// are locals of the test bodies and are gone before the sink is destroyed.
class ErrorReporterTest : public ::testing::Test
{
protected:
    QString address() const
    {
        return u"http://0123456789abcdef0123456789abcdef@127.0.0.1:" + QString::number(sink.port()) + u"/7";
    }
    // Request i must already have arrived, so callers wait for the count first. A body that is not
    // JSON makes parse throw.
    Event receivedEvent(int i) const
    {
        return Event::parse(sink.requests().at(i).body.toStdString());
    }
    HttpSink sink;
    QTemporaryDir dir;
};

TEST_F(ErrorReporterTest, UncaughtErrorCarriesVersionContextUserAndNoSecret)
{
    ErrorReporter r;
    r.setOutboxPath({});
    ASSERT_TRUE(r.init(address(), 1.0, beforeSendFilter));
    r.setContext(QStringLiteral("version"), Event{{"name", "Calvora"}, {"version", "1.0.0"}});
    r.setUser({QStringLiteral("17"), QStringLiteral("anna"), QStringLiteral("sip100")});
    // The type is expected back as "runtime_error", without the std:: prefix, and the auth-key
    // value in the text must not appear anywhere in the raw body.
    r.captureUncaught(std::make_exception_ptr(std::runtime_error("GET /x?auth-key=SECRET failed")),
                      QStringLiteral("VoIPBloc:handler"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return sink.requests().size() == 1; }, 5000));
    EXPECT_EQ(sink.requests()[0].method, "POST");
    EXPECT_FALSE(sink.requests()[0].body.contains("SECRET"));
    const Event e = receivedEvent(0);
    EXPECT_EQ(e["contexts"]["version"]["name"], "Calvora");
    EXPECT_EQ(e["user"]["id"], "17");
    EXPECT_EQ(e["user"]["username"], "anna");
    EXPECT_EQ(e["user"]["data"]["sip"], "sip100");
    EXPECT_EQ(e["exception"]["values"][0]["type"], "runtime_error");

    // Clearing the user affects later events only, so the check reads the second request, index 1.
    r.clearUser();
    r.captureError(LogError(QStringLiteral("StateError"), QStringLiteral("after sign-out")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return sink.requests().size() == 2; }, 5000));
    EXPECT_FALSE(receivedEvent(1).contains("user"));
}

TEST_F(ErrorReporterTest, FilteredEventIsNotSent)
{
    ErrorReporter r;
    r.setOutboxPath({});
    ASSERT_TRUE(r.init(address(), 1.0, beforeSendFilter));
    int sent = 0;
    QObject::connect(&r, &ErrorReporter::sent, [&] { ++sent; });
    // The first error is dropped for its type, the second for its text, although StateError itself
    // is a kept type.
    r.captureError(LogError(QStringLiteral("ConnectTimeout"), QStringLiteral("x")));
    r.captureError(LogError(QStringLiteral("StateError"), QStringLiteral("Invalid Reason_Phrase")));
    EXPECT_EQ(sent, 0);
}

TEST_F(ErrorReporterTest, ReportKeptAtTerminationIsSentAtNextStart)
{
    const QString outbox = dir.filePath(QStringLiteral("pending.json"));
    {
        ErrorReporter dying;
        dying.setOutboxPath(outbox);
        // This reporter never ran init, so storing a report needs no address. The file must be on
        // disk by the time the call and the scope end.
        dying.storeForNextStart(LogError(QStringLiteral("logic_error"), QStringLiteral("fatal thing")));
    }
    ASSERT_TRUE(QFile::exists(outbox));
    // The report may hold user data, so neither the group nor others may read it.
    EXPECT_EQ(QFile::permissions(outbox) & (QFile::ReadOther | QFile::ReadGroup), 0);
    ErrorReporter next;
    next.setOutboxPath(outbox);
    ASSERT_TRUE(next.init(address(), 1.0, beforeSendFilter));
    ASSERT_TRUE(QTest::qWaitFor([&] { return sink.requests().size() == 1; }, 5000));
    EXPECT_EQ(receivedEvent(0)["level"], "fatal");
    EXPECT_EQ(receivedEvent(0)["exception"]["values"][0]["value"], "fatal thing");
    // Once sent, the report leaves the disk; otherwise each later start would send it again.
    EXPECT_FALSE(QFile::exists(outbox));
}

TEST_F(ErrorReporterTest, DisabledReporterSendsNothing)
{
    ErrorReporter r;
    r.setOutboxPath({});
    EXPECT_FALSE(r.init(QString(), 1.0, beforeSendFilter));
    int sent = 0;
    QObject::connect(&r, &ErrorReporter::sent, [&] { ++sent; });
    // Capturing after a refused init must be harmless: no exception and no sent signal.
    r.captureError(LogError(QStringLiteral("StateError"), QStringLiteral("x")));
    EXPECT_EQ(sent, 0);
}

} // namespace
