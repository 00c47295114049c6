/*
 * Checks two coroutine helpers: waitForSignal, which turns a signal emission into an awaited
 * optional tuple, and detach, which runs a task nobody awaits and sends its error to the log and
 * the error reporter. A small coroutine writes the outcome of a wait through pointers, so a test
 * can emit, destroy the sender or let time pass and then look. The moc include at the end is
 * needed because Pinger declares Q_OBJECT in a source file.
 */
#include "async/detach.h"
#include "async/signal_awaiter.h"
#include "http_sink.h"
#include "log_capture.h"
#include "printers.h"
#include "reporting/error_reporter.h"

#include <QCoro/QCoroTimer>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include <chrono>

using namespace std::chrono_literals;

namespace {

class Pinger final : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
Q_SIGNALS:
    void ping(int n, const QString &text);
};

// out and done point into the test's own variables, which must outlive the wait. done is separate
// because an empty optional is a valid outcome too.
QCoro::Task<> awaitPing(Pinger *p, std::optional<std::tuple<int, QString>> *out, bool *done,
                        std::chrono::milliseconds timeout)
{
    *out = co_await waitForSignal(p, &Pinger::ping, timeout);
    *done = true;
}

TEST(SignalAwaiter, TakesFirstEmissionAndIgnoresASecondOneInTheSameTurn)
{
    Pinger p;
    std::optional<std::tuple<int, QString>> got;
    bool done = false;
    // The task is dropped on purpose: a QCoro coroutine starts at once and goes on without it, so
    // the wait is in place before the first ping.
    awaitPing(&p, &got, &done, 2s);
    Q_EMIT p.ping(1, QStringLiteral("a"));
    Q_EMIT p.ping(2, QStringLiteral("b")); // must touch nothing of the finished wait
    // No event loop has run since the emissions, so the coroutine must have resumed inside the
    // first one.
    ASSERT_TRUE(done);
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(std::get<0>(*got), 1);
    EXPECT_EQ(std::get<1>(*got), u"a");
    QTest::qWait(5);
    Q_EMIT p.ping(3, QStringLiteral("c"));
}

TEST(SignalAwaiter, TimesOutOrEndsWhenTheSenderDies)
{
    {
        Pinger p;
        // Starts filled, so an empty optional afterwards proves that the wait wrote its result.
        std::optional<std::tuple<int, QString>> got{std::tuple{0, QString()}};
        bool done = false;
        awaitPing(&p, &got, &done, 10ms);
        ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 2000));
        EXPECT_FALSE(got.has_value());
    }
    {
        auto p = std::make_unique<Pinger>();
        std::optional<std::tuple<int, QString>> got{std::tuple{0, QString()}};
        bool done = false;
        awaitPing(p.get(), &got, &done, 5s);
        p.reset();
        // Ready without any waiting, far ahead of the 5 s timeout.
        ASSERT_TRUE(done);
        EXPECT_FALSE(got.has_value());
    }
}

QCoro::Task<> failLater()
{
    co_await QCoro::sleepFor(1ms);
    throw std::runtime_error("nobody awaited me");
}

TEST(Detach, EscapedErrorIsLoggedAndReportedAsUncaught)
{
    HttpSink sink;
    errorReporter.reset();
    errorReporter->setOutboxPath({});
    ASSERT_TRUE(errorReporter->init(u"http://0123456789abcdef0123456789abcdef@127.0.0.1:"
                                        + QString::number(sink.port()) + u"/1",
                                    1.0, beforeSendFilter));
    LogCapture logs;
    detach(failLater(), QStringLiteral("EventsRepository:connect"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return sink.requests().size() == 1; }, 5000));
    // The wait above ends at the first request, so a duplicate needs this extra time to show up.
    QTest::qWait(20);
    EXPECT_EQ(sink.requests().size(), 1); // reported once, not once more by the early logger
    ASSERT_TRUE(logs.has(QStringLiteral("EventsRepository:connect")));
    EXPECT_EQ(logs.entries().back().level, LogLevel::Error);
    EXPECT_TRUE(sink.requests()[0].body.contains("runtime_error: nobody awaited me"));
    errorReporter.reset();
}

} // namespace

#include "async_test.moc"
