/*
 * Keeps a stack of pages as child widgets and shows the last one, sliding and fading between them.
 * A push or pop changes m_routes at once, and animate() then runs the visible part. Removed pages
 * wait in m_leaving until settle() hides and deletes them. settle() is the resting state the
 * transitions end in: just the top page visible, at full size and without an effect. Only one
 * transition runs at a time, so push() and pop() first finish the old one.
 */
#include "navigator.h"

#include "logging/app_logs.h"

#include <QEasingCurve>
#include <QGraphicsOpacityEffect>
#include <QParallelAnimationGroup>
#include <QPropertyAnimation>

namespace {
// The curves of the fade-up page transition: the slide decelerates, the fade accelerates.
QEasingCurve cubic(double x1, double y1, double x2, double y2)
{
    // One segment from (0, 0) to (1, 1); the arguments are its two control points.
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(x1, y1), QPointF(x2, y2), QPointF(1, 1));
    return curve;
}
} // namespace

Navigator::Navigator(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("navigator"));
}

Navigator::~Navigator()
{
    // Stops the animation while the pages it moves still exist; child widgets are destroyed after
    // this body.
    if (m_transition)
        m_transition->stop();
}

void Navigator::setRoutes(QHash<QString, RouteBuilder> routes)
{
    m_builders = std::move(routes);
}

bool Navigator::pushNamed(const QString &name)
{
    const auto it = m_builders.constFind(name);
    // A name registered with an empty builder counts as unknown too.
    if (it == m_builders.constEnd() || !it.value()) {
        appLogs->w(u"Navigator: no route named " + name);
        return false;
    }
    push(it.value()(), name);
    return true;
}

void Navigator::push(QWidget *page, const QString &name)
{
    if (!page)
        return;
    // Must come before the stack changes, so that the old transition settles on the page that was
    // its top.
    finishTransition();
    // Read before addRoute() makes the stack non-empty. The first page has nothing to fade over
    // and appears at once.
    const bool first = m_routes.empty();
    addRoute(page, name);
    Q_EMIT historyChanged();
    if (first)
        settle();
    else
        animate(page, true);
}

bool Navigator::pushNamedAndRemoveUntil(const QString &name, const RoutePredicate &keep)
{
    // With an unknown name the stack stays as it was.
    if (!pushNamed(name))
        return false;
    removeBelowTop(keep);
    return true;
}

void Navigator::pushAndRemoveUntil(QWidget *page, const QString &name, const RoutePredicate &keep)
{
    if (!page)
        return;
    push(page, name);
    removeBelowTop(keep);
}

bool Navigator::pop()
{
    if (!canPop())
        return false;
    finishTransition();
    // Copied, since animate() needs the page after the entry has left the stack.
    Route top = m_routes.back();
    m_routes.pop_back();
    Q_EMIT historyChanged();
    // The pointer is null if the page was deleted elsewhere; there is nothing to move then, and
    // the new top is shown directly.
    if (top.page)
        animate(top.page, false);
    else
        settle();
    return true;
}

// Each pop() finishes the transition of the one before, so only the last is seen moving: from A,
// B, C, D back to A, D and C vanish at once and B slides out.
void Navigator::popUntil(const RoutePredicate &predicate)
{
    while (canPop() && !predicate(m_routes.back().name, int(m_routes.size()) - 1))
        pop();
}

QStringList Navigator::history() const
{
    QStringList names;
    for (const Route &route : m_routes)
        names << route.name;
    return names;
}

QString Navigator::topRouteName() const
{
    return m_routes.empty() ? QString() : m_routes.back().name;
}

QWidget *Navigator::topPage() const
{
    return m_routes.empty() ? nullptr : m_routes.back().page.data();
}

QWidget *Navigator::pageAt(int index) const
{
    return index >= 0 && index < int(m_routes.size()) ? m_routes[index].page.data() : nullptr;
}

// Finds the page that is widget or contains it. Null and widgets on pages already taken off the
// stack give -1, even while such a page is still fading out.
int Navigator::routeIndexOf(const QWidget *widget) const
{
    for (int i = 0; i < int(m_routes.size()); ++i) {
        const QWidget *page = m_routes[i].page;
        if (page && widget && (page == widget || page->isAncestorOf(widget)))
            return i;
    }
    return -1;
}

bool Navigator::isTransitionRunning() const
{
    return m_transition != nullptr;
}

// The search starts at context itself and gives the nearest enclosing navigator, or null.
Navigator *Navigator::of(QWidget *context)
{
    for (QWidget *w = context; w; w = w->parentWidget())
        if (auto *navigator = qobject_cast<Navigator *>(w))
            return navigator;
    return nullptr;
}

void Navigator::resizeEvent(QResizeEvent *)
{
    // The slide's end points were computed from the old height, so it is cut short.
    finishTransition();
    // Needed although finishTransition() may have settled already: with no transition running it
    // returns early, and the pages would keep their old size.
    settle();
}

void Navigator::addRoute(QWidget *page, const QString &name)
{
    // The navigator owns the page from here. Changing the parent also hides the widget, so
    // animate() or settle() has to show it.
    page->setParent(this);
    page->setGeometry(rect());
    m_routes.push_back({name, page});
}

void Navigator::removeBelowTop(const RoutePredicate &keep)
{
    bool removed = false;
    // Going downwards, an erase does not shift the entries still to be visited. With A, B, C, D
    // and keep matching A, C and B go, then A ends the loop, leaving A and D. An empty keep
    // removes all below the top.
    for (int i = int(m_routes.size()) - 2; i >= 0; --i) {
        if (keep && keep(m_routes[i].name, i))
            break;
        // The page stays on screen under the new one until the transition is over.
        m_leaving.push_back(m_routes[i].page);
        m_routes.erase(m_routes.begin() + i);
        removed = true;
    }
    if (removed)
        Q_EMIT historyChanged();
    // A running transition settles when it ends; without one, nothing else would clear m_leaving.
    if (!m_transition)
        settle();
}

void Navigator::animate(QWidget *page, bool entering)
{
    // Queued before the duration check, so that settle() also deletes the page when there is no
    // animation.
    if (!entering)
        m_leaving.push_back(page);
    if (m_transitionMs <= 0) {
        settle();
        return;
    }
    // The page below shows through while the moving page fades.
    if (QWidget *below = topPage(); below && below != page) {
        below->setGeometry(rect());
        below->show();
    }
    page->setGeometry(rect());
    page->show();
    page->raise();

    auto *effect = new QGraphicsOpacityEffect(page);
    // The page takes ownership of the effect; settle() removes it again.
    page->setGraphicsEffect(effect);

    auto *group = new QParallelAnimationGroup(this);
    auto *slide = new QPropertyAnimation(page, "pos", group);
    slide->setDuration(m_transitionMs);
    // A quarter of the height down: at 800, an entering page rises from y = 200 to 0 and a leaving
    // one sinks from 0 to 200.
    const QPoint low(0, height() / 4);
    slide->setStartValue(entering ? low : QPoint(0, 0));
    slide->setEndValue(entering ? QPoint(0, 0) : low);
    slide->setEasingCurve(entering ? cubic(0.4, 0.0, 0.2, 1.0) : cubic(0.4, 0.0, 1.0, 1.0));
    auto *fade = new QPropertyAnimation(effect, "opacity", group);
    fade->setDuration(m_transitionMs);
    fade->setStartValue(entering ? 0.0 : 1.0);
    fade->setEndValue(entering ? 1.0 : 0.0);
    fade->setEasingCurve(cubic(0.42, 0.0, 1.0, 1.0));
    group->addAnimation(slide);
    group->addAnimation(fade);
    m_transition = group;
    connect(group, &QAbstractAnimation::finished, this, [this, group] {
        // A group that has been replaced or finished early must not settle the current state.
        if (m_transition != group)
            return;
        m_transition = nullptr;
        // Deleted later because this code runs inside the group's own signal.
        group->deleteLater();
        settle();
    });
    group->start();
}

void Navigator::finishTransition()
{
    if (!m_transition)
        return;
    QParallelAnimationGroup *group = m_transition;
    // Cleared before stop(), so that a finished signal raised by it is ignored by the handler in
    // animate() and settle() runs just once.
    m_transition = nullptr;
    group->stop();
    group->deleteLater();
    settle();
}

void Navigator::settle()
{
    for (const QPointer<QWidget> &page : m_leaving) {
        if (!page)
            continue;
        page->hide();
        // Later: the pop may come from a button on the page itself.
        page->deleteLater();
    }
    m_leaving.clear();
    for (std::size_t i = 0; i < m_routes.size(); ++i) {
        QWidget *page = m_routes[i].page;
        if (!page)
            continue;
        const bool top = i + 1 == m_routes.size();
        // Deletes the effect; a page whose fade was cut short would otherwise stay half
        // transparent.
        page->setGraphicsEffect(nullptr);
        // Also undoes a slide stopped midway, as rect() starts at (0, 0), and fits hidden pages to
        // the current size.
        page->setGeometry(rect());
        page->setVisible(top);
        if (top)
            page->raise();
    }
}
