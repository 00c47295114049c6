#pragma once

#include "call_history/call_history_hooks.h"
#include "call_history/call_history_state.h"

#include <QPointer>
#include <QWidget>
#include <memory>
#include <optional>

class CallHistoryBloc;
class CallHistoryRepository;
class QAbstractButton;
class QStackedWidget;
class UserRepository;
class VoIPBloc;

// The loaded page: the "My calls" and "Missed calls" tabs over their lists.
class CallHistoryLoadedPage final : public QWidget
{
    Q_OBJECT
public:
    CallHistoryLoadedPage(VoIPBloc *voIPBloc, CallHistoryHooks hooks, QWidget *parent = nullptr);

    // Shows history with the actions user's account offers; the selected tab stays.
    void setHistory(const CallHistory &history, const User &user);
    void selectTab(int index);
    [[nodiscard]] int currentTab() const;
    [[nodiscard]] QWidget *tabPage(int index) const;

private:
    QPointer<VoIPBloc> m_voIPBloc;
    CallHistoryHooks m_hooks;
    QAbstractButton *m_tabs[2] = {nullptr, nullptr};
    QStackedWidget *m_pages = nullptr;
};

// The call-history tab's content by state: the progress view while loading, the two lists once
// loaded (a deferred update replaces them in place), the error page with its reload button and,
// once per failure, an alert with its text.
class CallHistoryViewWidget final : public QWidget
{
    Q_OBJECT
public:
    CallHistoryViewWidget(CallHistoryBloc &bloc, VoIPBloc *voIPBloc, CallHistoryHooks hooks,
                          QWidget *parent = nullptr);

    [[nodiscard]] QWidget *page() const { return m_page; }

private:
    void render(const CallHistoryState &state);
    void setPage(QWidget *page);

    CallHistoryBloc &m_bloc;
    QPointer<VoIPBloc> m_voIPBloc;
    CallHistoryHooks m_hooks;
    std::optional<CallHistoryState> m_built;
    QPointer<QWidget> m_page;
};

// The call-history tab: it makes its own state holder when it is built, loads at once, and
// closes the state holder when it goes.
class CallHistoryView final : public QWidget
{
    Q_OBJECT
public:
    // Each collaborator must outlive the view; voIPBloc may be null.
    CallHistoryView(CallHistoryRepository &repository, UserRepository &users, VoIPBloc *voIPBloc,
                    CallHistoryHooks hooks = {}, QWidget *parent = nullptr);
    ~CallHistoryView() override;

    [[nodiscard]] CallHistoryBloc *bloc() const { return m_bloc.get(); }
    [[nodiscard]] CallHistoryViewWidget *content() const { return m_content; }

private:
    std::unique_ptr<CallHistoryBloc> m_bloc;
    CallHistoryViewWidget *m_content = nullptr;
};
