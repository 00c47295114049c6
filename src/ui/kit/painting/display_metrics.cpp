/*
 * Keeps an event filter on one window so each resize becomes sizeChanged(), and reads the size
 * live, never cached. setWindow() moves the filter and signals too. Once the window is destroyed,
 * the QPointer is null and size() gives the defaults.
 */
#include "display_metrics.h"

#include <QEvent>
#include <QWidget>

Lazy<DisplayMetrics> displayMetrics;

void DisplayMetrics::setWindow(QWidget *window)
{
    if (m_window == window)
        return;
    if (m_window)
        m_window->removeEventFilter(this);
    m_window = window;
    if (m_window)
        m_window->installEventFilter(this);
    Q_EMIT sizeChanged();
}

QWidget *DisplayMetrics::window() const
{
    return m_window;
}

QSizeF DisplayMetrics::size() const
{
    if (!m_window)
        return {defaultWidth, defaultHeight};
    return m_window->size();
}

bool DisplayMetrics::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_window && event->type() == QEvent::Resize)
        Q_EMIT sizeChanged();
    return QObject::eventFilter(watched, event);
}
