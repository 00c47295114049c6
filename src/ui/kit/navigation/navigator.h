#pragma once

#include <QHash>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <vector>

class QParallelAnimationGroup;

// A stack of pages (routes), the top one shown. Routes may have a name; named routes are built by
// the builders registered with setRoutes(). A pushed page fades in while it slides up from a
// quarter of the height; a popped one leaves the same way back. Every change of the stack is
// announced by historyChanged() at once, before the transition has played.
class Navigator final : public QWidget
{
    Q_OBJECT

public:
    using RouteBuilder = std::function<QWidget *()>;
    // Tells whether the route at index (0 is the bottom) with that name is kept / reached.
    using RoutePredicate = std::function<bool(const QString &name, int index)>;

    explicit Navigator(QWidget *parent = nullptr);
    ~Navigator() override;

    void setRoutes(QHash<QString, RouteBuilder> routes);
    [[nodiscard]] bool hasRoute(const QString &name) const { return m_builders.contains(name); }

    // Builds the named route and pushes it; false (and nothing changes) for an unknown name.
    bool pushNamed(const QString &name);
    // Pushes page (the navigator takes ownership) as a route of that name (may be empty).
    void push(QWidget *page, const QString &name = {});
    // Pushes the named route, then removes every route below it for which keep is false, from
    // the top down, stopping at the first route kept.
    bool pushNamedAndRemoveUntil(const QString &name, const RoutePredicate &keep);
    void pushAndRemoveUntil(QWidget *page, const QString &name, const RoutePredicate &keep);
    // Removes the top route; false when it is the only one (the first route is never popped).
    bool pop();
    // Pops routes until predicate holds for the top one or only the first is left.
    void popUntil(const RoutePredicate &predicate);

    [[nodiscard]] bool canPop() const { return m_routes.size() > 1; }
    [[nodiscard]] int depth() const { return int(m_routes.size()); }
    // Route names from the bottom to the top ("" for an unnamed route).
    [[nodiscard]] QStringList history() const;
    [[nodiscard]] QString topRouteName() const;
    [[nodiscard]] QWidget *topPage() const;
    // The page of the route at index (0 is the bottom); null when there is none.
    [[nodiscard]] QWidget *pageAt(int index) const;
    // Index of the route whose page is or contains widget; -1 when none.
    [[nodiscard]] int routeIndexOf(const QWidget *widget) const;

    // Length of the page transition; 0 shows pages at once.
    void setTransitionDuration(int milliseconds) { m_transitionMs = milliseconds; }
    [[nodiscard]] int transitionDuration() const { return m_transitionMs; }
    [[nodiscard]] bool isTransitionRunning() const;

    // The navigator that context lives in (context itself or its nearest ancestor); null if none.
    static Navigator *of(QWidget *context);

    static constexpr int defaultTransitionMs = 300;

Q_SIGNALS:
    // The stack of routes changed (push, pop or removal).
    void historyChanged();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    struct Route
    {
        QString name;
        QPointer<QWidget> page;
    };

    void addRoute(QWidget *page, const QString &name);
    void removeBelowTop(const RoutePredicate &keep);
    void animate(QWidget *page, bool entering);
    void finishTransition();
    void settle();

    QHash<QString, RouteBuilder> m_builders;
    std::vector<Route> m_routes;
    std::vector<QPointer<QWidget>> m_leaving;
    QPointer<QParallelAnimationGroup> m_transition;
    int m_transitionMs = defaultTransitionMs;
};
