#pragma once

#include <QWidget>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>

class AppInfoDataProvider;
class DebugBloc;
class SettingsDataProvider;
class UserDataProvider;

// The debug page: in four tabs the stored user, the settings, the stored application information
// and the debug switches with the log file, every secret masked, every value selectable. Only in
// debug mode; otherwise an empty page. Its menu throws a test error that nothing on the page
// catches, so the application's handling of uncaught errors can be tried.
class DebugView final : public QWidget
{
public:
    static constexpr const char16_t *routeName = u"DebugView";
    static constexpr const char *testExceptionMessage = "Test exception from debug";

    DebugView(bool debugMode, const std::shared_ptr<AppInfoDataProvider> &appInfo,
              const std::shared_ptr<SettingsDataProvider> &settings,
              const std::shared_ptr<UserDataProvider> &users, QWidget *parent = nullptr);
    ~DebugView() override;

    // The lines a tab shows for object: one per top-level member, secrets masked.
    static QStringList lines(const std::optional<nlohmann::ordered_json> &object);
    void throwTestException();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    std::shared_ptr<DebugBloc> m_bloc;
    QWidget *m_actions = nullptr;
};
