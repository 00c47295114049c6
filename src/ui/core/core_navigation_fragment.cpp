/*
 * Keeps one lazily built page per tab index in a stacked layout. show() only records the index and
 * queues settle(), which builds a missing page and switches the stack to it. Replacing a builder
 * or rebuilding takes pages out of m_pages, so the next settle() for that index finds none and
 * builds again.
 */
#include "core_navigation_fragment.h"

#include "kit/pages/coming_soon.h"

#include <QStackedLayout>

CoreNavigationFragment::CoreNavigationFragment(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("coreNavigationFragment"));
    m_stack = new QStackedLayout(this);
    m_stack->setContentsMargins(0, 0, 0, 0);
}

void CoreNavigationFragment::setBuilder(int index, PageBuilder builder)
{
    m_builders[index] = std::move(builder);
    if (QPointer<QWidget> old = m_pages.take(index))
        old->deleteLater();
    if (index == m_index)
        show(index);
}

void CoreNavigationFragment::show(int index)
{
    m_index = index;
    // Calls within one turn share a settle(): show(0) followed by show(2) runs it once, with 2.
    if (m_settleScheduled)
        return;
    m_settleScheduled = true;
    QMetaObject::invokeMethod(this, &CoreNavigationFragment::settle, Qt::QueuedConnection);
}

QWidget *CoreNavigationFragment::currentPage() const
{
    return m_stack->currentWidget();
}

void CoreNavigationFragment::rebuildPages()
{
    for (const QPointer<QWidget> &page : std::as_const(m_pages))
        if (page) {
            // Taken out at once, since deleteLater() leaves the page alive until control returns
            // to the event loop.
            m_stack->removeWidget(page);
            page->deleteLater();
        }
    m_pages.clear();
    show(m_index);
}

void CoreNavigationFragment::settle()
{
    // Cleared before building, so a show() made while a page is being built queues another turn.
    m_settleScheduled = false;
    if (m_index < 0)
        return;
    QPointer<QWidget> page = m_pages.value(m_index);
    if (!page) {
        const auto builder = m_builders.constFind(m_index);
        QWidget *built = builder != m_builders.constEnd() && builder.value()
                             ? builder.value()(this)
                             : nullptr;
        if (!built)
            built = new ComingSoon;
        built->setParent(this);
        page = built;
        m_pages[m_index] = page;
        m_stack->addWidget(built);
        Q_EMIT pageBuilt(m_index, built);
    }
    m_stack->setCurrentWidget(page);
}
