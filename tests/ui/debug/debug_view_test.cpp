/*
 * Checks the debug screen through the widgets it builds and the log it feeds. The fixture keeps
 * stored data in memory and gives the test and the view the same settings provider, so a test
 * fills the settings first, then makes the view, shows it in a window and searches its child
 * widgets. The last test needs no fixture: it passes parsed JSON straight to the static line
 * builder.
 */
#include "../kit/kit_test_support.h"
#include "config/app_config.h"
#include "debug/debug_view.h"
#include "kit/pages/empty_page.h"
#include "log_capture.h"
#include "storage/local_storage.h"
#include "store_data_providers/settings_data_provider.h"
#include "store_data_providers/user_data_provider.h"
#include "app_info_data_providers/app_info_data_provider.h"

#include <QLabel>
#include <QMap>
#include <QTabWidget>
#include <QTest>
#include <gtest/gtest.h>

namespace {
class MemoryStore final : public LocalStorage
{
public:
    QCoro::Task<> init() override { co_return; }
    std::optional<Map> get(const QString &key) override
    {
        // The contains() check comes first because operator[] on a non-const QMap inserts a
        // default value for a missing key, so a mere read would create an entry.
        return values.contains(key) ? std::optional<Map>(values[key]) : std::nullopt;
    }
    // Key and value come in by value, so the coroutine frame owns them. Nothing is awaited here,
    // and the map is already updated when the call returns.
    QCoro::Task<> set(QString key, Map value) override
    {
        values[key] = std::move(value);
        co_return;
    }
    QCoro::Task<> remove(QString key) override
    {
        values.remove(key);
        co_return;
    }
    QMap<QString, Map> values;
};

class DebugPage : public ::testing::Test
{
protected:
    DebugPage()
    {
        // The stage belongs to the global config and outlives a single test, so only the first
        // fixture in the process sets it.
        if (!appConfig->hasStage())
            appConfig->ensureInitialized(std::make_shared<SandboxStage>());
    }
    DebugView *make(bool debugMode)
    {
        return new DebugView(debugMode, std::make_shared<AppInfoDataProvider>(storage), settings,
                             std::make_shared<UserDataProvider>(storage));
    }
    std::shared_ptr<MemoryStore> storage = std::make_shared<MemoryStore>();
    // Must stay below storage, which its initializer uses. The window comes last and is therefore
    // destroyed first, before the fixture lets go of the providers.
    std::shared_ptr<SettingsDataProvider> settings = std::make_shared<SettingsDataProvider>(storage);
    KitWindow window{400, 710};
};
} // namespace

TEST_F(DebugPage, OutsideDebugModeTheEmptyPageOnly)
{
    auto *view = make(false);
    window.show(view);
    EXPECT_EQ(view->findChild<QTabWidget *>(), nullptr);
    EXPECT_NE(view->findChild<EmptyPage *>(), nullptr);
}

TEST_F(DebugPage, TabsShowMaskedLinesAndTheTestErrorReachesTheUncaughtPath)
{
    Settings s;
    s.voIPSettings.userSTUNServer = QStringLiteral("stun.mine.test:3478");
    settings->setSettings(s);
    auto *view = make(true);
    window.show(view);
    QTest::qWait(20);
    auto *tabs = view->findChild<QTabWidget *>(QStringLiteral("debugTabs"));
    ASSERT_NE(tabs, nullptr);
    EXPECT_EQ(tabs->count(), 4);
    // No stored user: the user tab is empty; the settings tab shows the seven groups.
    EXPECT_TRUE(tabs->widget(0)->findChildren<QLabel *>(QStringLiteral("debugLine")).isEmpty());
    tabs->setCurrentIndex(1);
    // The search starts at the tab's own page, since lines in other tabs carry the same object
    // name.
    const auto settingsLines = tabs->widget(1)->findChildren<QLabel *>(QStringLiteral("debugLine"));
    ASSERT_EQ(settingsLines.size(), 7);
    EXPECT_TRUE(settingsLines.at(5)->text().startsWith(u"voIPSettings: "));
    EXPECT_TRUE(settingsLines.at(5)->text().contains(u"stun.mine.test:3478"));
    EXPECT_TRUE(settingsLines.at(0)->textInteractionFlags() & Qt::TextSelectableByMouse);
    tabs->setCurrentIndex(3);
    const auto switches = tabs->widget(3)->findChildren<QLabel *>(QStringLiteral("debugLine"));
    ASSERT_FALSE(switches.isEmpty());
    EXPECT_TRUE(switches.first()->text().startsWith(u"TPX_DEBUG: "));
    EXPECT_TRUE(switches.last()->text().startsWith(u"Log file: "));
    saveScreenshot(window.window(), QStringLiteral("debug_switches"));

    // Capturing has to begin before the throw, or the entry would be missed.
    LogCapture logs;
    view->throwTestException();
    EXPECT_TRUE(QTest::qWaitFor([&] { return logs.has(QStringLiteral("DebugView:throwTestException")); }, 2000));
    bool withMessage = false;
    // Level and text must match in the same entry; one such entry is enough.
    for (const auto &e : logs.entries())
        withMessage |= e.level == LogLevel::Error
                       && e.error.text.contains(u"Test exception from debug");
    EXPECT_TRUE(withMessage);
    EXPECT_TRUE(view->isVisible());
}

TEST(DebugViewLines, MaskedBeforeTheTextFormIsMade)
{
    // ordered_json keeps the keys as written; plain json would sort them and put departments
    // first. The two-character password still becomes eight asterisks, so its length does not
    // show, and the nested token is masked too.
    const auto user = nlohmann::ordered_json::parse(
        R"({"username":"manager1","password":"p1","miniCrmAccess":{"token":"t"},"departments":[1]})");
    EXPECT_EQ(DebugView::lines(user),
              (QStringList{u"username: manager1"_qs, u"password: ********"_qs,
                           u"miniCrmAccess: {\"token\":\"********\"}"_qs, u"departments: [1]"_qs}));
    EXPECT_TRUE(DebugView::lines(std::nullopt).isEmpty());
}
