// Behaviour that CallbackCache and MultiCallbackCache share: one fetch for readers that arrive
// together, freshness, failures, and what dispose() does to a fetch in flight.
#include "cache/callback_cache.h"
#include "cache/multi_callback_cache.h"
#include "fake_fetch.h"
#include "log_capture.h"
#include "printers.h"
#include "task_result.h"

#include <QCoro/QCoroTask>
#include <gtest/gtest.h>

namespace {

// Never suspends, so its task is already finished when the cache receives it.
QCoro::Task<QString> answerNow()
{
    co_return QStringLiteral("now");
}

// Declared without a body: the two constructors differ, so each cache type needs its own
// specialization. Only CallbackCache is given the 5 seconds here, yet the tests expect the same
// limit from both.
template<typename Cache>
std::unique_ptr<Cache> makeCache(CacheClock clock);
template<>
std::unique_ptr<CallbackCache<QString>> makeCache(CacheClock clock)
{
    return std::make_unique<CallbackCache<QString>>(std::chrono::seconds(5), std::move(clock));
}
template<>
std::unique_ptr<MultiCallbackCache<QString>> makeCache(CacheClock clock)
{
    return std::make_unique<MultiCallbackCache<QString>>(std::move(clock));
}

// Runs each shared test once per cache type, with a clock that moves only when told and fetches
// that end only when the test says so. Fetches are numbered from 0 in the order they were started.
template<typename Cache>
class CacheCommon : public ::testing::Test
{
protected:
    ManualClock clock;
    FakeFetch source;
    // Declared after clock and source, so it is built from a live clock and destroyed before both
    // of them.
    std::unique_ptr<Cache> cache = makeCache<Cache>(clock.clock());
    QStringList updates;

    // Each reader brings the same fetch source and a callback that appends to updates, so calls()
    // tells how many fetches the cache really started.
    QCoro::Task<QString> read()
    {
        return cache->get(source.fetch(), [this](const QString &v) { updates << v; });
    }
    // Fills the cache with value through a first fetch.
    void fill(const QString &value)
    {
        auto task = read();
        // The newest fetch has index calls() - 1, which is 0 for the first one. This holds only if
        // the read started a fetch, so the cache must be empty when fill() is called.
        source.succeed(source.calls() - 1, value);
        ASSERT_TRUE(task.isReady());
        ASSERT_EQ(resultNow(task), value);
    }
};

using CacheTypes = ::testing::Types<CallbackCache<QString>, MultiCallbackCache<QString>>;
// Puts the class names into the test names, where gtest would otherwise show the type's index.
class CacheNames
{
public:
    template<typename T>
    static std::string GetName(int)
    {
        return std::is_same_v<T, CallbackCache<QString>> ? "CallbackCache" : "MultiCallbackCache";
    }
};
TYPED_TEST_SUITE(CacheCommon, CacheTypes, CacheNames);

TYPED_TEST(CacheCommon, ReadersOfAnEmptyCacheShareOneFetch)
{
    auto first = this->read();
    auto second = this->read();
    EXPECT_EQ(this->source.calls(), 1);
    EXPECT_FALSE(first.isReady());
    EXPECT_FALSE(second.isReady());
    this->source.succeed(0, QStringLiteral("A"));
    EXPECT_EQ(resultNow(first), u"A");
    EXPECT_EQ(resultNow(second), u"A");
    EXPECT_EQ(this->cache->value(), QStringLiteral("A"));
    // The clock has not moved since the read, so the stored time must equal it exactly.
    EXPECT_EQ(this->cache->time(), this->clock.now);
    EXPECT_TRUE(this->updates.isEmpty()); // a first fetch tells no update callback
}

TYPED_TEST(CacheCommon, FailedFirstFetchFailsEveryReaderAndLeavesTheCacheEmpty)
{
    auto first = this->read();
    auto second = this->read();
    this->source.fail(0, QStringLiteral("service down"));
    EXPECT_THROW(resultNow(first), std::runtime_error);
    EXPECT_THROW(resultNow(second), std::runtime_error);
    EXPECT_FALSE(this->cache->value());

    // A failure is not remembered: the next reader starts fetch 1 and gets its result.
    auto third = this->read();
    EXPECT_EQ(this->source.calls(), 2);
    this->source.succeed(1, QStringLiteral("B"));
    EXPECT_EQ(resultNow(third), u"B");
}

TYPED_TEST(CacheCommon, DisposeFailsReadersWaitingForTheFirstFetchAndDropsItsLateResult)
{
    auto waiting = this->read();
    resultNow(this->cache->dispose());
    // The reader is released by dispose() itself, while fetch 0 is still unanswered.
    ASSERT_TRUE(waiting.isReady());
    EXPECT_THROW(resultNow(waiting), CacheRequestCancelled);

    // The fetch of the ended period completes afterwards: nothing of it may be kept.
    this->source.succeed(0, QStringLiteral("user A's list"));
    EXPECT_FALSE(this->cache->value());

    // The dropped answer must not satisfy or block later readers: this one starts fetch 1 and
    // waits for it.
    auto next = this->read();
    EXPECT_EQ(this->source.calls(), 2);
    EXPECT_FALSE(next.isReady());
    this->source.succeed(1, QStringLiteral("user B's list"));
    EXPECT_EQ(resultNow(next), u"user B's list");
}

TYPED_TEST(CacheCommon, DisposeDuringARefreshDropsItsLateResult)
{
    this->fill(QStringLiteral("A"));
    this->clock.advanceMs(6000);
    // At 6000 ms the value is past the 5 second limit, so the read answers A at once and starts
    // fetch 1 behind it.
    EXPECT_EQ(resultNow(this->read()), u"A");
    ASSERT_EQ(this->source.calls(), 2);
    resultNow(this->cache->dispose());
    EXPECT_FALSE(this->cache->value());
    EXPECT_FALSE(this->cache->time());

    this->source.succeed(1, QStringLiteral("A refreshed"));
    EXPECT_FALSE(this->cache->value());
    // The callback handed over with the refresh must stay silent as well, or a reader would
    // receive data of the ended period.
    EXPECT_TRUE(this->updates.isEmpty());

    auto next = this->read();
    EXPECT_EQ(this->source.calls(), 3);
    this->source.succeed(2, QStringLiteral("B"));
    EXPECT_EQ(resultNow(next), u"B");
}

TYPED_TEST(CacheCommon, FailedRefreshEmptiesTheCacheSoTheNextReadWaits)
{
    this->fill(QStringLiteral("A"));
    this->clock.advanceMs(6000);
    EXPECT_EQ(resultNow(this->read()), u"A"); // the reader never sees the refresh fail
    this->source.fail(1, QStringLiteral("timeout"));
    EXPECT_FALSE(this->cache->value());

    // A is no longer served after the failure, so this reader has to wait for fetch 2.
    auto next = this->read();
    EXPECT_FALSE(next.isReady());
    EXPECT_EQ(this->source.calls(), 3);
    this->source.succeed(2, QStringLiteral("B"));
    EXPECT_EQ(resultNow(next), u"B");
}

TYPED_TEST(CacheCommon, AtMostOneFetchIsInFlight)
{
    this->fill(QStringLiteral("A"));
    this->clock.advanceMs(6000);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(resultNow(this->read()), u"A");
    // One fetch for the fill and one refresh shared by the three stale reads.
    EXPECT_EQ(this->source.calls(), 2);
    this->source.succeed(1, QStringLiteral("A2"));
    EXPECT_EQ(resultNow(this->read()), u"A2");
    // The refresh also renewed the stored time; had it kept the old one, the read above would have
    // started a third fetch.
    EXPECT_EQ(this->source.calls(), 2);
}

TYPED_TEST(CacheCommon, DestroyingTheCacheFailsItsWaitingReaders)
{
    auto waiting = this->read();
    // Readers must be failed on destruction, since nothing else would ever resume them.
    this->cache.reset();
    ASSERT_TRUE(waiting.isReady());
    EXPECT_THROW(resultNow(waiting), CacheRequestCancelled);
    this->source.succeed(0, QStringLiteral("late")); // touches nothing that is gone (ASan)
}

TYPED_TEST(CacheCommon, AFetchThatAnswersAtOnceIsServed)
{
    int calls = 0;
    auto immediate = [&calls] {
        ++calls;
        return answerNow();
    };
    // The fetch is complete before get() returns, so the value must be stored on this path too;
    // the second read is then served from it and calls stays 1.
    EXPECT_EQ(resultNow(this->cache->get(immediate, {})), u"now");
    EXPECT_EQ(resultNow(this->cache->get(immediate, {})), u"now");
    EXPECT_EQ(calls, 1);
}

// Builds the text at run time to place it on the heap. A QStringLiteral lives in static data and
// would stay readable after the cache dropped it, which would hide a read of freed memory.
QCoro::Task<QString> answerOnHeap()
{
    co_return QString::fromLatin1("old value");
}

QCoro::Task<QString> failNow()
{
    throw std::runtime_error("refused at once");
    // Never reached, but a co_return makes this function a coroutine, so the exception is kept in
    // the task instead of leaving the call directly.
    co_return QString();
}

TYPED_TEST(CacheCommon, ARefreshThatFailsAtOnceStillAnswersTheOldValue)
{
    // Only the cache holds this text (on the heap), so a read after it was dropped shows.
    EXPECT_EQ(resultNow(this->cache->get(&answerOnHeap, {})), u"old value");
    this->clock.advanceMs(6000);
    // The refresh fails while this get() is still running and empties the cache, so the old value
    // has to be taken before the refresh starts.
    EXPECT_EQ(resultNow(this->cache->get(&failNow, {})), u"old value");
    EXPECT_FALSE(this->cache->value());
}

// Freshness: a value older than 5 seconds is answered and refreshed in the background.
struct FreshnessCase
{
    const char *name;
    bool multi;
    qint64 ageMs;
    // Makes the clock return an invalid QDateTime during the second read, so no age can be
    // computed.
    bool clockBroken;
    bool refreshes;
};
void PrintTo(const FreshnessCase &c, std::ostream *os)
{
    *os << c.name;
}

class Freshness : public ::testing::TestWithParam<FreshnessCase>
{};

// Stores "old", ages it by ageMs and reads again. The answer must be "old" in every case; only the
// number of fetches, the log and the later update differ.
template<typename Cache>
void checkFreshness(const FreshnessCase &c)
{
    ManualClock clock;
    bool broken = false;
    const CacheClock readClock = [&] { return broken ? QDateTime() : clock.now; };
    FakeFetch source;
    auto cache = makeCache<Cache>(readClock);
    QStringList updates;
    const CacheCallback<QString> onUpdate = [&updates](const QString &v) { updates << v; };

    auto first = cache->get(source.fetch(), onUpdate);
    source.succeed(0, QStringLiteral("old"));
    ASSERT_EQ(resultNow(first), u"old");

    clock.advanceMs(c.ageMs);
    broken = c.clockBroken;
    // Created after the first read, so the counts below concern the second one alone.
    LogCapture logs;
    EXPECT_EQ(resultNow(cache->get(source.fetch(), onUpdate)), u"old");
    EXPECT_EQ(source.calls(), c.refreshes ? 2 : 1);
    const QString prefix = std::is_same_v<Cache, CallbackCache<QString>>
                               ? QStringLiteral("CallbackCache")
                               : QStringLiteral("MultiCallbackCache");
    // Counts by level because the debug step and the broken-clock error carry the same message
    // text.
    const auto logged = [&](LogLevel level) {
        return std::count_if(logs.entries().begin(), logs.entries().end(), [&](const auto &e) {
            return e.level == level && e.message == prefix + u":isCacheExpired";
        });
    };
    EXPECT_EQ(logged(LogLevel::Debug), 1);
    EXPECT_EQ(logged(LogLevel::Error), c.clockBroken ? 1 : 0);
    if (c.refreshes) {
        // The clock works again before the refresh completes, so the new value is stored under a
        // valid time.
        broken = false;
        source.succeed(1, QStringLiteral("new"));
        EXPECT_EQ(cache->value(), QStringLiteral("new"));
        // Only "new" is listed, although the first read passed the same callback: a first fetch
        // reports no update.
        EXPECT_EQ(updates, QStringList{QStringLiteral("new")});
    } else {
        EXPECT_TRUE(updates.isEmpty());
    }
}

// Turns the run-time flag multi into the compile-time cache type.
TEST_P(Freshness, RefreshesOnlyAStaleValue)
{
    const FreshnessCase &c = GetParam();
    if (c.multi)
        checkFreshness<MultiCallbackCache<QString>>(c);
    else
        checkFreshness<CallbackCache<QString>>(c);
}

// The limit itself still counts as fresh: 5000 ms starts no refresh, 5001 ms does. The
// broken-clock cases use 1000 ms, which would be fresh on a working clock, so their refresh can
// come only from the unreadable time.
INSTANTIATE_TEST_SUITE_P(
    Caches, Freshness,
    ::testing::Values(FreshnessCase{"ThreeSecondsOld", false, 3000, false, false},
                      FreshnessCase{"ExactlyFiveSecondsOld", false, 5000, false, false},
                      FreshnessCase{"JustOverFiveSeconds", false, 5001, false, true},
                      FreshnessCase{"SixSecondsOld", false, 6000, false, true},
                      FreshnessCase{"BrokenClockCountsAsStale", false, 1000, true, true},
                      FreshnessCase{"MultiThreeSecondsOld", true, 3000, false, false},
                      FreshnessCase{"MultiExactlyFiveSecondsOld", true, 5000, false, false},
                      FreshnessCase{"MultiSixSecondsOld", true, 6000, false, true},
                      FreshnessCase{"MultiBrokenClockCountsAsStale", true, 1000, true, true}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
