/*
 * Builds the main window's column and connects it to the two state holders. Each core state goes
 * through renderCore() to the header, bar, tab fragment, notices and modal hosts, and each call
 * state through renderVoIP() to the two views that need it. User actions return as events through
 * addCore() and addVoIP(), so a clicked tab changes the page only once a new core state arrives.
 * The top menu differs: apart from status changes, its choices open pages, launch an address or
 * call a hook directly.
 */
#include "core_page.h"

#include "about/about_view.h"
#include "config/app_config.h"
#include "core/core_header_view.h"
#include "core/core_modals.h"
#include "core/core_navigation_bar.h"
#include "core/core_navigation_menu.h"
#include "core/core_notifications_view.h"
#include "core/core_top_menu.h"
#include "desktop/uri_helper.h"
#include "i18n/translator.h"
#include "kit/navigation/navigator.h"
#include "kit/pages/coming_soon.h"
#include "kit/pages/simple_page.h"

#include <QPainter>
#include <QVBoxLayout>

namespace {
QWidget *slot(QWidget *parent, const char16_t *name)
{
    auto *w = new QWidget(parent);
    w->setObjectName(QString::fromUtf16(name));
    auto *layout = new QVBoxLayout(w);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // Hidden while empty; fillSlot() shows it once it has a widget.
    w->hide();
    return w;
}
} // namespace

CorePage::CorePage(CoreStateHolder &core, VoIPStateHolder &voip, Hooks hooks, QWidget *parent)
    : QWidget(parent)
    , m_core(core)
    , m_voip(voip)
    , m_hooks(std::move(hooks))
{
    setObjectName(QStringLiteral("corePage"));
    auto addCoreFn = [this](CoreEvent e) { addCore(std::move(e)); };
    auto addVoIPFn = [this](VoIPEvent e) { addVoIP(std::move(e)); };

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_closeHost = new CoreCloseAppDialogView(addCoreFn, addVoIPFn, m_hooks.finalClose, this);
    column->addWidget(m_closeHost);
    m_header = new CoreHeaderView(this);
    connect(m_header, &CoreHeaderView::menuRequested, this, &CorePage::openMenu);
    column->addWidget(m_header);
    m_powerDialerSlot = slot(this, u"powerDialerSlot");
    column->addWidget(m_powerDialerSlot);
    m_notifications = new CoreNotificationsView(addCoreFn, addVoIPFn, this);
    column->addWidget(m_notifications);
    m_callBarSlot = slot(this, u"callBarSlot");
    column->addWidget(m_callBarSlot);
    m_updateHost = new NeedToUpdateNotificationModal(this);
    column->addWidget(m_updateHost);
    m_lostHost = new LostConnectionModal(addCoreFn, this);
    column->addWidget(m_lostHost);
    m_fragment = new CoreNavigationFragment(this);
    column->addWidget(m_fragment, 1);
    m_bar = new CoreNavigationBar(this);
    connect(m_bar, &CoreNavigationBar::tabChosen, this,
            [this](int index) { addCore(NavigatePageCoreEvent{index}); });
    column->addWidget(m_bar);

    // A change of language makes the tab pages again in it.
    connect(&translator.get(), &Translator::languageChanged, m_fragment,
            &CoreNavigationFragment::rebuildPages);

    // Bound last: both render methods use the child views created above, which must exist before a
    // state is delivered.
    m_core.bind(this, [this](const CoreState &state) { renderCore(state); });
    m_voip.bind(this, [this](const VoIPState &state) { renderVoIP(state); });
}

CorePage::~CorePage()
{
    if (m_menuPopup)
        m_menuPopup->deleteLater();
}

void CorePage::setTabBuilder(int index, CoreNavigationFragment::PageBuilder builder)
{
    m_fragment->setBuilder(index, std::move(builder));
}

// Takes ownership of widget and deletes the previous occupant; null empties the slot and hides it.
// current refers to the caller's member, so the next call knows what to delete.
void CorePage::fillSlot(QWidget *slotWidget, QPointer<QWidget> &current, QWidget *widget)
{
    // Setting the same widget again must stop here, or the delete below would destroy the very
    // widget being added.
    if (current == widget)
        return;
    delete current;
    current = widget;
    if (widget)
        slotWidget->layout()->addWidget(widget);
    slotWidget->setVisible(widget != nullptr);
}

void CorePage::setPowerDialerPanel(QWidget *panel)
{
    fillSlot(m_powerDialerSlot, m_powerDialer, panel);
}

void CorePage::setCallBar(QWidget *bar)
{
    fillSlot(m_callBarSlot, m_callBar, bar);
}

void CorePage::addCore(CoreEvent event)
{
    // Events for a closed holder are dropped here, so the callbacks handed to the child views need
    // no check of their own.
    if (!m_core.isClosed())
        m_core.add(std::move(event));
}

void CorePage::addVoIP(VoIPEvent event)
{
    if (!m_voip.isClosed())
        m_voip.add(std::move(event));
}

void CorePage::renderCore(const CoreState &state)
{
    // The first state, and every change of language: the interface takes the language, and the
    // tab titles are made again in it by navigating through tab 0 back to the dialer.
    if (!m_lastLang || *m_lastLang != state.lang) {
        // Stored before the events are added, so the states they lead to do not start this again.
        // An empty language leaves the translator as it is, but the two navigations still run.
        m_lastLang = state.lang;
        if (!state.lang.isEmpty())
            translator->setLanguage(state.lang);
        addCore(NavigatePageCoreEvent{CoreNavigationMenu::messengers});
        addCore(NavigatePageCoreEvent{CoreNavigationMenu::dialer});
    }
    m_header->render(state.navigationIndex, state.appStatus);
    m_bar->render(state.navigationIndex, state.navigationMenuNotifyValues);
    m_fragment->show(state.navigationIndex);
    // Views that need both states get the one being rendered and the other holder's current one.
    const VoIPState &voip = m_voip.state();
    m_closeHost->render(state, voip);
    m_notifications->render(state, voip);
    m_updateHost->render(state);
    m_lostHost->render(state);
}

void CorePage::renderVoIP(const VoIPState &state)
{
    const CoreState &core = m_core.state();
    m_notifications->render(core, state);
    m_closeHost->render(core, state);
}

void CorePage::openMenu()
{
    // One menu at a time; its list is filled from the state as it is on opening.
    if (m_menuPopup)
        return;
    const CoreState &state = m_core.state();
    QPointer<CorePage> self(this);
    auto *list = new CoreTopMenuList(state.profileName, state.appStatus, m_hooks.debugMode,
                                     [self](const QString &key) {
                                         if (!self)
                                             return;
                                         // Dismissed before the choice is handled, so the menu is
                                         // told to go before a page is pushed or logout runs.
                                         if (self->m_menuPopup)
                                             self->m_menuPopup->dismiss();
                                         self->onMenuChosen(key);
                                     });
    m_menuPopup = new CoreTopMenuPopup(m_header->statusButton(), list);
}

void CorePage::onMenuChosen(const QString &key)
{
    // Status entries are tried first and return, so the chain below sees only the other keys; a
    // key that matches nothing does nothing.
    for (const CoreTopMenuSwitchItem &item : CoreTopMenu::_switchItems())
        if (item.key == key) {
            addCore(UserSetAppStatusCoreEvent{item.status});
            return;
        }
    Navigator *navigator = Navigator::of(this);
    if (key == u"Settings") {
        // Without a navigator the choice has no effect; without a page hook a placeholder page is
        // pushed.
        if (navigator)
            navigator->push(m_hooks.settingsPage
                                ? m_hooks.settingsPage()
                                : new SimplePage(new ComingSoon, QStringLiteral("Settings")),
                            QString::fromUtf16(settingsRouteName));
    } else if (key == u"Support") {
        UriHelper::launch(this, appConfig->stage().webSite + QString::fromUtf16(supportPath));
    } else if (key == u"About") {
        if (navigator)
            navigator->push(new AboutView, QString::fromUtf16(AboutView::routeName));
    } else if (key == u"Logout") {
        if (m_hooks.logout)
            m_hooks.logout();
    } else if (key == u"Debug" && m_hooks.debugMode) {
        // The key alone is not enough to get here: debugMode must be on as well.
        if (navigator)
            navigator->push(m_hooks.debugPage
                                ? m_hooks.debugPage()
                                : new SimplePage(new ComingSoon, QStringLiteral("Debug")),
                            QString::fromUtf16(debugRouteName));
    }
}

void CorePage::paintEvent(QPaintEvent *)
{
    QPainter(this).fillRect(rect(), Qt::white);
}
