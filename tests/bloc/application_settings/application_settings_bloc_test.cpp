/*
 * Checks the settings state holder against a real SettingsDataProvider that sits on an in-memory
 * store. Each bloc takes its first state from the provider when it is created, and its events
 * write back through that provider to the store, which counts the writes. The two blocs of the
 * second test share one provider, so its group of settings is where their changes meet. Handlers
 * run from the event loop, so that test calls settle after adding events and before reading
 * results.
 */
#include "application_settings/application_settings_bloc.h"
#include "await_sync.h"
#include "storage/local_storage.h"

#include <QMap>
#include <QTest>
#include <gtest/gtest.h>

namespace {
class MemoryStore final : public LocalStorage
{
public:
    QCoro::Task<> init() override { co_return; }
    std::optional<Map> get(const QString &key) override
    {
        return values.contains(key) ? std::optional<Map>(values[key]) : std::nullopt;
    }
    QCoro::Task<> set(QString key, Map value) override
    {
        ++writes;
        values[key] = std::move(value);
        co_return;
    }
    QCoro::Task<> remove(QString key) override
    {
        values.remove(key);
        co_return;
    }
    QMap<QString, Map> values;
    int writes = 0;
};

void settle(ApplicationSettingsBloc &bloc)
{
    // An added event has not started its handler yet, so runningHandlers() can still read 0;
    // without this wait the next check could pass before the work begins.
    QTest::qWait(1);
    (void)QTest::qWaitFor([&] { return bloc.runningHandlers() == 0; }, 2000);
}
} // namespace

TEST(ApplicationSettingsBloc, StartsFromStoredSettingsOrDefaults)
{
    auto storage = std::make_shared<MemoryStore>();
    auto settings = std::make_shared<SettingsDataProvider>(storage);
    auto fresh = createBloc<ApplicationSettingsBloc>(settings);
    EXPECT_EQ(fresh->state(), ApplicationSettingsState{});
    Settings stored;
    stored.applicationSettings.lang = QStringLiteral("pl");
    settings->setSettings(stored);
    auto bloc = createBloc<ApplicationSettingsBloc>(settings);
    EXPECT_EQ(bloc->state().lang, QStringLiteral("pl"));
    awaitSync(fresh->close());
    awaitSync(bloc->close());
}

TEST(ApplicationSettingsBloc, TwoInstancesNeverUndoEachOther)
{
    auto storage = std::make_shared<MemoryStore>();
    auto settings = std::make_shared<SettingsDataProvider>(storage);
    auto period = createBloc<ApplicationSettingsBloc>(settings);
    auto screen = createBloc<ApplicationSettingsBloc>(settings);
    // Taken after both blocs exist, so a write made during their creation is not counted.
    const int before = storage->writes;
    period->add(ApplicationSettingsUpdateAppSizeEvent{480, 760});
    settle(*period);
    EXPECT_EQ(storage->writes, before + 1) << "width and height in one write";
    screen->add(ApplicationSettingsUpdateAlwaysOnTopEvent{false});
    screen->add(ApplicationSettingsUpdateLangEvent{QStringLiteral("uk")});
    settle(*screen);
    // screen was created before the size changed, so a handler that wrote back its own whole state
    // would bring the old width and height back here.
    const auto group = settings->getSettings()->applicationSettings;
    EXPECT_EQ(group.appWidth, 480);
    EXPECT_EQ(group.appHeight, 760);
    EXPECT_FALSE(group.alwaysOnTop);
    EXPECT_EQ(group.lang, QStringLiteral("uk"));
    EXPECT_EQ(screen->state().lang, QStringLiteral("uk"));
    EXPECT_FALSE(screen->state().alwaysOnTop);
    EXPECT_EQ(period->state().appWidth, 480);
    awaitSync(period->close());
    awaitSync(screen->close());
}
