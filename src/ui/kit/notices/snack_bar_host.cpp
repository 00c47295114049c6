/*
 * Keeps one content widget filling the host and at most one current bar over its bottom edge.
 * Neither is in a layout, so their geometry is set by hand on resize, and for the bar also when
 * its own layout asks. A bar's closeRequested() comes back here, where the bar is hidden and
 * deleted.
 */
#include "snack_bar_host.h"

#include "kit/notices/snack_bar.h"

#include <QEvent>

SnackBarHost::SnackBarHost(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("snackBarHost"));
}

void SnackBarHost::setContent(QWidget *content)
{
    if (m_content == content)
        return;
    delete m_content;
    m_content = content;
    if (!m_content)
        return;
    // Reparenting hides a widget, hence show(); a bar on screen is then raised, as the new child
    // is stacked above it.
    m_content->setParent(this);
    m_content->setGeometry(rect());
    m_content->show();
    if (m_current)
        m_current->raise();
}

SnackBar *SnackBarHost::showSnackBar(const SnackBarContent &content)
{
    hideCurrentSnackBar();
    auto *bar = new SnackBar(content, this);
    m_current = bar;
    connect(bar, &SnackBar::closeRequested, this, [this, bar] {
        // A replaced bar lives on until its deferred deletion, so a late request from it must not
        // hide its successor.
        if (m_current == bar)
            hideCurrentSnackBar();
    });
    bar->installEventFilter(this);
    layoutBar();
    bar->show();
    bar->raise();
    bar->startTimer();
    // Replacing a bar emits this twice: first from the hide, with no current bar, then here.
    Q_EMIT currentSnackBarChanged();
    return bar;
}

void SnackBarHost::hideCurrentSnackBar()
{
    if (!m_current)
        return;
    SnackBar *bar = m_current;
    m_current = nullptr;
    bar->removeEventFilter(this);
    bar->hide();
    // Later: the call may come from the bar's own "Dismiss" button.
    bar->deleteLater();
    Q_EMIT currentSnackBarChanged();
}

SnackBarHost *SnackBarHost::of(QWidget *context)
{
    for (QWidget *w = context; w; w = w->parentWidget())
        if (auto *host = qobject_cast<SnackBarHost *>(w))
            return host;
    return nullptr;
}

void SnackBarHost::resizeEvent(QResizeEvent *)
{
    if (m_content)
        m_content->setGeometry(rect());
    layoutBar();
}

bool SnackBarHost::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_current && event->type() == QEvent::LayoutRequest)
        layoutBar();
    return QWidget::eventFilter(watched, event);
}

void SnackBarHost::layoutBar()
{
    if (!m_current)
        return;
    const int w = width();
    const int h = m_current->hasHeightForWidth() ? m_current->heightForWidth(w)
                                                 : m_current->sizeHint().height();
    // In a host 600 high, a bar 48 high gets y = 552.
    m_current->setGeometry(0, height() - h, w, h);
}
