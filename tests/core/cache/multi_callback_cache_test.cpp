/*
 * Follows a cache that answers with its old value while a refresh runs, then passes the new value
 * to the stacked readers. The tests share one rhythm: fill() makes a first fetch, the clock ages
 * the value, further reads add callbacks, and settling the next fetch runs them. In these steps a
 * value is still fresh after 2000 ms and stale after 6000 ms. Fetches are numbered from 0, so
 * after one fill() the refresh is call 1.
 */
#include "cache/multi_callback_cache.h"
#include "fake_fetch.h"
#include "log_capture.h"
#include "printers.h"
#include "task_result.h"

#include <gtest/gtest.h>

namespace {

class MultiCallbackCacheTest : public ::testing::Test
{
protected:
    ManualClock clock;
    FakeFetch source;
    // Declared after clock and source: members are built in this order and destroyed in reverse,
    // so the cache is gone before the objects its functions point to.
    MultiCallbackCache<QString> cache{clock.clock()};
    QStringList calls; // "<reader>:<value>" in the order the callbacks ran

    CacheCallback<QString> callback(const QString &reader)
    {
        // Each call builds a new callback, unequal to earlier ones even for the same reader name.
        // A test that needs a duplicate has to keep one and pass it again.
        return [this, reader](const QString &v) { calls << reader + u':' + v; };
    }
    QString read(const CacheCallback<QString> &onUpdate = {})
    {
        // resultNow throws if the task is still running, so this works while the cache can answer
        // at once from a held value.
        return resultNow(cache.get(source.fetch(), onUpdate));
    }
    void fill(const QString &value)
    {
        // The task is kept because it cannot finish until the fetch is settled. get() has already
        // started that fetch, so calls() - 1 is its index: 0 for a first fill, 1 for a second.
        auto task = cache.get(source.fetch(), callback(QStringLiteral("first")));
        source.succeed(source.calls() - 1, value);
        ASSERT_EQ(resultNow(task), value);
    }
};

TEST_F(MultiCallbackCacheTest, RefreshCallsEveryReaderLastRegisteredFirstAndEachOnce)
{
    fill(QStringLiteral("A"));
    EXPECT_TRUE(cache.stack().isEmpty()); // the first fetch keeps no callback
    clock.advanceMs(6000);
    const CacheCallback<QString> one = callback(QStringLiteral("one"));
    EXPECT_EQ(read(one), u"A");
    EXPECT_EQ(read(callback(QStringLiteral("two"))), u"A");
    EXPECT_EQ(read(callback(QStringLiteral("three"))), u"A");
    EXPECT_EQ(read(one), u"A"); // the same callback again is not stacked twice
    // Four reads of the stale value share one refresh: call 0 filled the cache and call 1 is still
    // pending.
    EXPECT_EQ(source.calls(), 2);
    source.succeed(1, QStringLiteral("B"));
    // Reading again with one does not move it to the top, so it still runs last.
    const QStringList expected
        = {QStringLiteral("three:B"), QStringLiteral("two:B"), QStringLiteral("one:B")};
    EXPECT_EQ(calls, expected);
    EXPECT_TRUE(cache.stack().isEmpty());
}

TEST_F(MultiCallbackCacheTest, ReadOfAFreshValueWaitsForALaterRefresh)
{
    fill(QStringLiteral("A"));
    clock.advanceMs(2000);
    EXPECT_EQ(read(callback(QStringLiteral("early"))), u"A");
    EXPECT_EQ(source.calls(), 1);
    EXPECT_EQ(cache.stack().size(), 1);
    // The value is now 2000 + 4000 = 6000 ms old, so the next read finds it stale.
    clock.advanceMs(4000);
    EXPECT_EQ(read(), u"A"); // a reader without a callback starts the refresh
    source.succeed(1, QStringLiteral("B"));
    EXPECT_EQ(calls, QStringList{QStringLiteral("early:B")});
}

TEST_F(MultiCallbackCacheTest, AFailingCallbackDoesNotStopTheOthers)
{
    fill(QStringLiteral("A"));
    clock.advanceMs(6000);
    read(callback(QStringLiteral("one")));
    // Registered between the other two, so it throws after three has run and while one is still
    // waiting.
    read([](const QString &) { throw std::runtime_error("view gone wrong"); });
    read(callback(QStringLiteral("three")));
    LogCapture logs;
    source.succeed(1, QStringLiteral("B"));
    EXPECT_EQ(calls, (QStringList{QStringLiteral("three:B"), QStringLiteral("one:B")}));
    const auto failures = logs.matching({QStringLiteral("MultiCallbackCache:_loopStack")});
    ASSERT_EQ(failures.size(), 1);
    const auto it = std::find_if(logs.entries().begin(), logs.entries().end(), [](const auto &e) {
        return e.message == u"MultiCallbackCache:_loopStack";
    });
    EXPECT_EQ(it->level, LogLevel::Debug);
    EXPECT_TRUE(it->error.text.contains(u"view gone wrong"));
}

TEST_F(MultiCallbackCacheTest, FailedRefreshKeepsTheCallbacksForTheNextGoodRefresh)
{
    fill(QStringLiteral("A"));
    clock.advanceMs(6000);
    read(callback(QStringLiteral("waiting")));
    LogCapture logs;
    source.fail(1, QStringLiteral("timeout"));
    // The failed refresh logs the dispose and no _loopStack: the value is dropped, while the
    // callbacks are neither run nor removed.
    EXPECT_EQ(logs.matching({QStringLiteral("MultiCallbackCache:")}),
              QStringList{QStringLiteral("MultiCallbackCache:dispose")});
    EXPECT_FALSE(cache.value());
    EXPECT_EQ(cache.stack().size(), 1);

    // With no value held this is a first fetch again, call 2, so refill is not stacked and waiting
    // keeps its place.
    auto refill = cache.get(source.fetch(), callback(QStringLiteral("refill")));
    source.succeed(2, QStringLiteral("B"));
    EXPECT_EQ(resultNow(refill), u"B");
    EXPECT_TRUE(calls.isEmpty()); // a first fetch calls no callback
    clock.advanceMs(6000);
    read();
    source.succeed(3, QStringLiteral("C"));
    EXPECT_EQ(calls, QStringList{QStringLiteral("waiting:C")});
}

TEST_F(MultiCallbackCacheTest, DisposeDropsTheCallbacksOfTheEndedPeriod)
{
    fill(QStringLiteral("A"));
    read(callback(QStringLiteral("signed-out reader")));
    resultNow(cache.dispose());
    EXPECT_TRUE(cache.stack().isEmpty());

    fill(QStringLiteral("B"));
    clock.advanceMs(6000);
    read(callback(QStringLiteral("new reader")));
    // The two fills were calls 0 and 1, so the refresh started by the new reader is call 2.
    source.succeed(2, QStringLiteral("C"));
    EXPECT_EQ(calls, QStringList{QStringLiteral("new reader:C")});
}

TEST_F(MultiCallbackCacheTest, CallbackOfADestroyedOwnerIsSkipped)
{
    fill(QStringLiteral("A"));
    clock.advanceMs(6000);
    auto owner = std::make_unique<QObject>();
    int called = 0;
    // The lambda has no object of its own, so the owner is passed beside it and its lifetime
    // decides whether the lambda still runs.
    read(CacheCallback<QString>(owner.get(), [&called](const QString &) { ++called; }));
    read(callback(QStringLiteral("alive")));
    owner.reset();
    source.succeed(1, QStringLiteral("B"));
    EXPECT_EQ(called, 0);
    EXPECT_EQ(calls, QStringList{QStringLiteral("alive:B")});
}

} // namespace
