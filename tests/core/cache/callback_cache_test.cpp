/*
 * Checks which reader hears of a CallbackCache refresh, what a failed refresh logs, what becomes
 * of the update when its reader is gone, and the order of the log lines. The tests fill the cache
 * through fetch 0, move the clock by 6000 ms, past the 5 second limit, and then control how fetch
 * 1 ends, if it ends at all.
 */
#include "cache/callback_cache.h"
#include "fake_fetch.h"
#include "log_capture.h"
#include "printers.h"
#include "task_result.h"

#include <gtest/gtest.h>

namespace {

struct Reader : QObject
{
    // Keeps updates in order of arrival; an empty list proves that no call came.
    QStringList seen;
    void onUpdate(const QString &v) { seen << v; }
};

class CallbackCacheTest : public ::testing::Test
{
protected:
    ManualClock clock;
    FakeFetch source;
    CallbackCache<QString> cache{std::chrono::seconds(5), clock.clock()};

    // Expects an empty cache, since only then does the read start the fetch that is completed
    // here.
    void fill(const QString &value)
    {
        auto task = cache.get(source.fetch(), nullptr);
        source.succeed(source.calls() - 1, value);
        ASSERT_EQ(resultNow(task), value);
    }
};

TEST_F(CallbackCacheTest, OnlyTheReadThatStartedTheRefreshIsTold)
{
    fill(QStringLiteral("A"));
    clock.advanceMs(6000);
    Reader starter;
    Reader other;
    EXPECT_EQ(resultNow(cache.get(source.fetch(),
                                  CacheCallback<QString>::bind(&starter, &Reader::onUpdate))),
              u"A");
    // The refresh of starter is already running, so this read gets the old value and its callback
    // is not kept.
    EXPECT_EQ(resultNow(cache.get(source.fetch(),
                                  CacheCallback<QString>::bind(&other, &Reader::onUpdate))),
              u"A");
    EXPECT_EQ(source.calls(), 2);
    // Separates the start of the refresh from its end: the stored time must be 6100 ms after the
    // fill, when B arrived, not 6000.
    clock.advanceMs(100);
    source.succeed(1, QStringLiteral("B"));
    EXPECT_EQ(starter.seen, QStringList{QStringLiteral("B")});
    EXPECT_TRUE(other.seen.isEmpty());
    EXPECT_EQ(cache.value(), QStringLiteral("B"));
    EXPECT_EQ(cache.time(), clock.now);
}

TEST_F(CallbackCacheTest, FailedRefreshIsLoggedAndDisposesTheCache)
{
    fill(QStringLiteral("A"));
    clock.advanceMs(6000);
    Reader reader;
    EXPECT_EQ(resultNow(cache.get(source.fetch(),
                                  CacheCallback<QString>::bind(&reader, &Reader::onUpdate))),
              u"A");
    // Capturing begins after the stale read, so the first entry is the failure itself.
    LogCapture logs;
    source.fail(1, QStringLiteral("gateway timeout"));
    EXPECT_EQ(logs.matching({QStringLiteral("CallbackCache:")}),
              (QStringList{QStringLiteral("CallbackCache:onError"),
                           QStringLiteral("CallbackCache:dispose")}));
    const auto &error = logs.entries().front();
    EXPECT_EQ(error.level, LogLevel::Error);
    EXPECT_TRUE(error.error.text.contains(u"gateway timeout"));
    EXPECT_TRUE(reader.seen.isEmpty());
    EXPECT_FALSE(cache.value());
}

TEST_F(CallbackCacheTest, UpdateOfAReaderThatIsGoneIsNotCalled)
{
    fill(QStringLiteral("A"));
    clock.advanceMs(6000);
    auto reader = std::make_unique<Reader>();
    EXPECT_EQ(resultNow(cache.get(source.fetch(),
                                  CacheCallback<QString>::bind(reader.get(), &Reader::onUpdate))),
              u"A");
    reader.reset(); // its state holder closed while the refresh ran
    // The value is stored all the same; only the call to the destroyed reader is left out.
    source.succeed(1, QStringLiteral("B"));
    EXPECT_EQ(cache.value(), QStringLiteral("B"));
}

TEST_F(CallbackCacheTest, LogsItsStepsInOrder)
{
    LogCapture logs;
    auto first = cache.get(source.fetch(), nullptr);
    source.succeed(0, QStringLiteral("A"));
    resultNow(first);
    clock.advanceMs(6000);
    resultNow(cache.get(source.fetch(), nullptr));
    resultNow(cache.dispose());
    // The first get meets an empty cache and logs no expiry check, while the second one does.
    // _updateCache appears once because fetch 1 is still unanswered when dispose() runs.
    const QStringList expected = {
        QStringLiteral("CallbackCache:get"),
        QStringLiteral("CallbackCache:_isNewOperationAllowed"),
        QStringLiteral("CallbackCache:_updateCache"),
        QStringLiteral("CallbackCache:get"),
        QStringLiteral("CallbackCache:isCacheExpired"),
        QStringLiteral("CallbackCache:_isNewOperationAllowed"),
        QStringLiteral("CallbackCache:dispose"),
    };
    EXPECT_EQ(logs.messages(), expected);
}

} // namespace
