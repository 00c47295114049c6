#pragma once

#include <QMap>
#include <QPointer>
#include <QWidget>
#include <functional>

class QStackedLayout;

// The content of the selected tab. Each tab's page is built by the builder registered for its
// index (the kit's coming-soon page for an index without one) the first time the tab is shown,
// and then kept alive, so a page keeps what the user did on it across tab changes. Building is
// deferred to the next loop turn: a tab that is selected and left again within one turn (the
// header's language change goes through tab 0 on its way to tab 2) is never built.
class CoreNavigationFragment final : public QWidget
{
    Q_OBJECT

public:
    // Builds the page of a tab; context is the fragment (its window reaches the navigator).
    using PageBuilder = std::function<QWidget *(QWidget *context)>;

    explicit CoreNavigationFragment(QWidget *parent = nullptr);

    // The builder of tab index; replaces an earlier one and drops a page already built by it.
    void setBuilder(int index, PageBuilder builder);
    [[nodiscard]] bool hasBuilder(int index) const { return m_builders.contains(index); }

    // Selects index; its page is built (when needed) and shown on the next loop turn.
    void show(int index);
    [[nodiscard]] int currentIndex() const { return m_index; }
    // The page shown now (null before the first build).
    [[nodiscard]] QWidget *currentPage() const;
    // The page kept for index, if it was built.
    [[nodiscard]] QWidget *page(int index) const { return m_pages.value(index); }
    // Drops every kept page (after a change of language); the selected one is built again.
    void rebuildPages();

Q_SIGNALS:
    // A tab's page was built.
    void pageBuilt(int index, QWidget *page);

private:
    void settle();

    QStackedLayout *m_stack = nullptr;
    QMap<int, PageBuilder> m_builders;
    QMap<int, QPointer<QWidget>> m_pages;
    int m_index = -1;
    bool m_settleScheduled = false;
};
