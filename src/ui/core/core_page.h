#pragma once

#include "base/bloc.h"
#include "call/voip_state.h"
#include "core/core_event.h"
#include "core/core_state.h"
#include "core/core_navigation_fragment.h"
#include "core/core_top_menu.h"
#include "voip/voip_event.h"

#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

class CoreCloseAppDialogView;
class CoreHeaderView;
class CoreNavigationBar;
class CoreNotificationsView;
class LostConnectionModal;
class NeedToUpdateNotificationModal;
class QVBoxLayout;

// The main window of the signed-in period (the "/core" route). Its column, top to bottom:
//   the close-confirmation host, the header (status menu and tab title, 50 px), the power-dialer
//   slot, the notices (banners), the call-bar slot, the update-sheet host, the lost-connection
//   host, the selected tab's content (the rest of the height), and the five-tab bottom bar.
// It follows the main state holder and the call state machine, and adds their events; it owns
// neither.
//
// How later views plug in (each from the app layer, which builds this page):
// - a tab page: setTabBuilder(index, builder). The builder runs the first time the tab is shown
//   (and again after a change of language) and its page is kept per index; a tab without a
//   builder shows the kit's coming-soon page. Tab 2 (the dialer) keeps what the user typed in the
//   page's own dialer state holder, which its builder creates on first use and the page keeps.
// - the power-dialer panel: setPowerDialerPanel(widget); the panel hides itself without access.
// - the call bars: setCallBar(widget).
class CorePage final : public QWidget
{
    Q_OBJECT

public:
    using CoreStateHolder = Bloc<CoreEvent, CoreState>;
    using VoIPStateHolder = Bloc<VoIPEvent, VoIPState>;

    struct Hooks
    {
        // Signs out (the sign-in state holder's logout).
        std::function<void()> logout;
        // The final close, once the close is confirmed and no call is left.
        std::function<void()> finalClose;
        // Whether the status menu offers "Debug".
        bool debugMode = false;
        // The pages the menu's "Settings" and "Debug" open (a placeholder page when not given).
        std::function<QWidget *()> settingsPage;
        std::function<QWidget *()> debugPage;
    };

    CorePage(CoreStateHolder &core, VoIPStateHolder &voip, Hooks hooks, QWidget *parent = nullptr);
    ~CorePage() override;

    void setTabBuilder(int index, CoreNavigationFragment::PageBuilder builder);
    void setPowerDialerPanel(QWidget *panel);
    void setCallBar(QWidget *bar);
    [[nodiscard]] QWidget *powerDialerPanel() const { return m_powerDialer; }
    [[nodiscard]] QWidget *callBar() const { return m_callBar; }

    [[nodiscard]] CoreStateHolder &coreBloc() const { return m_core; }
    [[nodiscard]] VoIPStateHolder &voipBloc() const { return m_voip; }

    // The parts, for tests.
    [[nodiscard]] CoreHeaderView *header() const { return m_header; }
    [[nodiscard]] CoreNavigationBar *navigationBar() const { return m_bar; }
    [[nodiscard]] CoreNavigationFragment *navigationFragment() const { return m_fragment; }
    [[nodiscard]] CoreNotificationsView *notifications() const { return m_notifications; }
    [[nodiscard]] CoreCloseAppDialogView *closeAppHost() const { return m_closeHost; }
    [[nodiscard]] LostConnectionModal *lostConnectionHost() const { return m_lostHost; }
    [[nodiscard]] NeedToUpdateNotificationModal *updateHost() const { return m_updateHost; }
    [[nodiscard]] CoreTopMenuPopup *menuPopup() const { return m_menuPopup; }

    // Opens the status menu under the status button.
    void openMenu();
    // What choosing the menu entry of key does.
    void onMenuChosen(const QString &key);

    static constexpr const char16_t *supportPath = u"/#chat_link";
    static constexpr const char16_t *settingsRouteName = u"SettingsView";
    static constexpr const char16_t *debugRouteName = u"DebugView";

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void renderCore(const CoreState &state);
    void renderVoIP(const VoIPState &state);
    void addCore(CoreEvent event);
    void addVoIP(VoIPEvent event);
    void fillSlot(QWidget *slot, QPointer<QWidget> &current, QWidget *widget);

    CoreStateHolder &m_core;
    VoIPStateHolder &m_voip;
    Hooks m_hooks;
    CoreCloseAppDialogView *m_closeHost = nullptr;
    CoreHeaderView *m_header = nullptr;
    QWidget *m_powerDialerSlot = nullptr;
    CoreNotificationsView *m_notifications = nullptr;
    QWidget *m_callBarSlot = nullptr;
    NeedToUpdateNotificationModal *m_updateHost = nullptr;
    LostConnectionModal *m_lostHost = nullptr;
    CoreNavigationFragment *m_fragment = nullptr;
    CoreNavigationBar *m_bar = nullptr;
    QPointer<QWidget> m_powerDialer;
    QPointer<QWidget> m_callBar;
    QPointer<CoreTopMenuPopup> m_menuPopup;
    std::optional<QString> m_lastLang;
};
