/*
 * Shows the call history as a loading page, an error page or a page with two tabs, following the
 * states of a CallHistoryBloc. CallHistoryView owns the bloc and hosts a CallHistoryViewWidget,
 * which binds to the bloc and swaps its single page in render. A loaded state fills a
 * CallHistoryLoadedPage, which is kept while further loaded states arrive and gets new lists each
 * time. Loading is always requested by adding a CallHistoryLoadEvent: at construction, from the
 * error page, and through the reload hook after a contact was saved.
 */
#include "call_history/call_history_view.h"

#include "async/detach.h"
#include "call_history/call_history_bloc.h"
#include "call_history/call_history_list.h"
#include "i18n/translator.h"
#include "kit/notices/snack_bar_alert.h"
#include "kit/pages/empty_page.h"
#include "kit/pages/error_page.h"
#include "kit/pages/loading_view.h"
#include "kit/pages/scroll_bar_widget.h"
#include "kit/painting/app_colors.h"
#include "kit/painting/styles.h"
#include "voip/voip_bloc.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QPainter>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// A tab of the bar: white on a green pill when selected, else dark grey.
class TabPill final : public QAbstractButton
{
public:
    // Auto-exclusive buttons with the same parent behave like radio buttons: checking one unchecks
    // the other, and a click on the selected tab leaves it selected. Both pills must therefore
    // share one parent.
    TabPill(const QString &text, QWidget *parent)
        : QAbstractButton(parent)
    {
        setText(text);
        setCheckable(true);
        setAutoExclusive(true);
        setCursor(Qt::PointingHandCursor);
        setFont(getTextStyleForTabsIndicator().font());
    }
    // The text is drawn centred, so the extra 32 leaves 16 on each side: a text 60 wide gives a
    // pill 92 wide.
    QSize sizeHint() const override
    {
        const int h = int(getSizeTabMenu());
        return {fontMetrics().horizontalAdvance(text()) + 32, h};
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (isChecked()) {
            p.setPen(Qt::NoPen);
            p.setBrush(QColor::fromRgba(AppColors::green));
            // A radius of half the height makes the ends full semicircles at whatever height the
            // layout gives.
            p.drawRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
        }
        p.setPen(isChecked() ? QColor(Qt::white) : QColor::fromRgba(AppColors::black75));
        p.drawText(rect(), Qt::AlignCenter, text());
    }
};

// Takes the bloc by value so that the coroutine frame owns it: it stays alive across the co_await
// and is destroyed only after close() has finished.
QCoro::Task<> closeBloc(std::unique_ptr<CallHistoryBloc> bloc)
{
    co_await bloc->close();
}

} // namespace

CallHistoryLoadedPage::CallHistoryLoadedPage(VoIPBloc *voIPBloc, CallHistoryHooks hooks,
                                             QWidget *parent)
    : QWidget(parent)
    , m_voIPBloc(voIPBloc)
    , m_hooks(std::move(hooks))
{
    setObjectName(QStringLiteral("callHistoryLoaded"));
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Qt::white);
    setPalette(palette);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 8, 0, 0);
    column->setSpacing(8);
    auto *bar = new QHBoxLayout;
    bar->setContentsMargins(12, 0, 12, 0);
    bar->setSpacing(8);
    const QString titles[2] = {i18n("My calls"), i18n("Missed calls")};
    const char *names[2] = {"tabMyCalls", "tabMissedCalls"};
    m_pages = new QStackedWidget(this);
    for (int i = 0; i < 2; ++i) {
        m_tabs[i] = new TabPill(titles[i], this);
        m_tabs[i]->setObjectName(QString::fromLatin1(names[i]));
        connect(m_tabs[i], &QAbstractButton::clicked, this, [this, i] { selectTab(i); });
        bar->addWidget(m_tabs[i]);
        // An empty placeholder for each tab, so that setHistory finds a widget to replace at both
        // positions from the first load on.
        m_pages->addWidget(new QWidget(m_pages));
    }
    bar->addStretch(1);
    column->addLayout(bar);
    column->addWidget(m_pages, 1);
    selectTab(0);
}

// Keeps pill and page in step for clicks and for calls from code. setChecked does not emit
// clicked, so this does not call itself again.
void CallHistoryLoadedPage::selectTab(int index)
{
    m_tabs[index]->setChecked(true);
    m_pages->setCurrentIndex(index);
}

int CallHistoryLoadedPage::currentTab() const
{
    return m_pages->currentIndex();
}

QWidget *CallHistoryLoadedPage::tabPage(int index) const
{
    return m_pages->widget(index);
}

// Builds both pages anew, each either a scrolled list or a notice for an empty one, and exchanges
// them under the same positions. The rows that were open are closed afterwards, because the new
// lists start collapsed.
void CallHistoryLoadedPage::setHistory(const CallHistory &history, const User &user)
{
    const int selected = currentTab();
    // The cast gives both branches of the conditional a common type, as the two page classes are
    // otherwise unrelated pointers to the compiler.
    QWidget *my = history.myCalls.isEmpty()
                      ? static_cast<QWidget *>(
                          new EmptyPage(i18n("This call list is empty. Make or receive first call.")))
                      : new ScrollBarWidget(new MyCallsWidget(history.myCalls, user, m_voIPBloc, m_hooks));
    QWidget *missed
        = history.missedCalls.isEmpty()
              ? static_cast<QWidget *>(new EmptyPage(
                  i18n("There is no missed calls that require your attention. You’re working great.")))
              : new ScrollBarWidget(
                  new MissedCallsWidget(history.missedCalls, user, m_voIPBloc, m_hooks));
    my->setObjectName(QStringLiteral("myCallsPage"));
    missed->setObjectName(QStringLiteral("missedCallsPage"));
    QWidget *fresh[2] = {my, missed};
    for (int i = 0; i < 2; ++i) {
        QWidget *old = m_pages->widget(i);
        // The new page goes in at i and pushes the old one to i + 1; removing the old one then
        // restores the count of two.
        m_pages->insertWidget(i, fresh[i]);
        m_pages->removeWidget(old);
        // removeWidget neither deletes nor reparents the page. Deferred deletion lets a handler
        // still running inside the old list return first.
        old->deleteLater();
    }
    // The exchange moves the current index. With tab 0 selected, inserting shifts it to 1, and
    // removing the old page there makes the next widget current, so the loop ends on 1 and the
    // pill and page would disagree.
    m_pages->setCurrentIndex(selected);
}

CallHistoryViewWidget::CallHistoryViewWidget(CallHistoryBloc &bloc, VoIPBloc *voIPBloc,
                                             CallHistoryHooks hooks, QWidget *parent)
    : QWidget(parent)
    , m_bloc(bloc)
    , m_voIPBloc(voIPBloc)
    , m_hooks(std::move(hooks))
{
    setObjectName(QStringLiteral("callHistoryViewWidget"));
    // A saved contact shows its new name in the list.
    QPointer<CallHistoryViewWidget> self(this);
    // Set before bind, because each loaded page copies the hooks when it is made and would
    // otherwise get them without reload. Those copies can outlive this widget, hence the guarded
    // pointer.
    m_hooks.reload = [self] {
        if (self)
            self->m_bloc.add(CallHistoryLoadEvent{});
    };
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    m_bloc.bind(this, [this](const CallHistoryState &state) { render(state); });
}

// Replaces the only page. The old one is hidden at once so both never share the layout, but
// deleted later, since the swap may start from its own button. Adding the new page to the layout
// makes this widget its parent and so its owner.
void CallHistoryViewWidget::setPage(QWidget *page)
{
    if (m_page) {
        m_page->hide();
        m_page->deleteLater();
    }
    m_page = page;
    layout()->addWidget(page);
}

void CallHistoryViewWidget::render(const CallHistoryState &state)
{
    // Stores the new state and yields the previous one, which the error branch needs to recognise
    // a repeat.
    const std::optional<CallHistoryState> before = std::exchange(m_built, state);
    if (std::holds_alternative<CallHistoryLoadingState>(state)) {
        // A loading page that is already up is kept, so repeated loading states do not rebuild it.
        if (!qobject_cast<LoadingView *>(m_page.data()))
            setPage(new LoadingView);
        return;
    }
    if (const auto *loaded = std::get_if<CallHistoryLoadedState>(&state)) {
        // A deferred update replaces the lists in place and keeps the selected tab.
        auto *page = qobject_cast<CallHistoryLoadedPage *>(m_page.data());
        if (!page) {
            page = new CallHistoryLoadedPage(m_voIPBloc, m_hooks);
            setPage(page);
        }
        page->setHistory(loaded->callHistory, loaded->user);
        return;
    }
    // Relies on error being the only state left at this point; std::get throws for any other, so a
    // new state needs its own branch above.
    const auto &error = std::get<CallHistoryErrorState>(state);
    if (!qobject_cast<ErrorPage *>(m_page.data()))
        setPage(new ErrorPage(error.message, [this] { m_bloc.add(CallHistoryLoadEvent{}); }));
    // Two equal errors in a row give one notice. Error, loading, then the same error gives two,
    // because the loading state was stored in between.
    if (before && *before == state)
        return;
    // Once the frame is drawn, once per failure.
    QPointer<CallHistoryViewWidget> self(this);
    // Copied because the state reference may no longer be valid when the timer fires.
    const QString message = error.message;
    QTimer::singleShot(0, this, [self, message] {
        if (self)
            SnackBarAlert(self, message);
    });
}

// The bloc is created first because the content widget keeps a reference to it. The first load is
// requested last, when the content is already bound and can render the states that follow.
CallHistoryView::CallHistoryView(CallHistoryRepository &repository, UserRepository &users,
                                 VoIPBloc *voIPBloc, CallHistoryHooks hooks, QWidget *parent)
    : QWidget(parent)
    , m_bloc(createBloc<CallHistoryBloc>(repository, users, voIPBloc))
{
    setObjectName(QStringLiteral("callHistoryView"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    m_content = new CallHistoryViewWidget(*m_bloc, voIPBloc, std::move(hooks), this);
    column->addWidget(m_content);
    m_bloc->add(CallHistoryLoadEvent{});
}

// A destructor cannot co_await, so ownership moves into the closeBloc coroutine and m_bloc is null
// from then on.
CallHistoryView::~CallHistoryView()
{
    // Handlers may still run: the state holder goes once its close has completed.
    detach(closeBloc(std::move(m_bloc)), QStringLiteral("CallHistoryView:close"));
}
