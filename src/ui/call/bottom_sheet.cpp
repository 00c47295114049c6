/*
 * Shows a widget as a route over the current page and reports when that route has gone. open()
 * pushes the sheet, and each historyChanged of the navigator leads to checkOpen(), which looks the
 * sheet up among the routes. Closing by any path therefore ends in the same signal.
 */
#include "call/bottom_sheet.h"

#include "kit/navigation/navigator.h"

#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

BottomSheet *BottomSheet::open(Navigator *navigator, QWidget *content, int maxHeight)
{
    if (!navigator) {
        // The content is taken over even when nothing opens, so the caller must not use it after a
        // null result.
        delete content;
        return nullptr;
    }
    auto *sheet = new BottomSheet(navigator, content, maxHeight);
    navigator->push(sheet);
    return sheet;
}

BottomSheet::BottomSheet(Navigator *navigator, QWidget *content, int maxHeight)
    : m_navigator(navigator)
    , m_content(content)
{
    setObjectName(QStringLiteral("bottomSheet"));
    setProperty(callScreenPage, true);
    // Grabbed before open() pushes the sheet, while the page below is still the top one.
    if (QWidget *under = navigator->topPage())
        m_under = under->grab();
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 24, 0, 0);
    column->setSpacing(0);
    column->addStretch(1);
    m_panel = new QWidget(this);
    m_panel->setObjectName(QStringLiteral("bottomSheetPanel"));
    m_panel->setAttribute(Qt::WA_StyledBackground);
    m_panel->setStyleSheet(QStringLiteral(
        "#bottomSheetPanel { background: white; border-top-left-radius: 16px;"
        " border-top-right-radius: 16px; }"));
    if (maxHeight > 0)
        m_panel->setMaximumHeight(maxHeight);
    auto *inner = new QVBoxLayout(m_panel);
    inner->setContentsMargins(0, 12, 0, 0);
    inner->addWidget(content);
    column->addWidget(m_panel);
    connect(navigator, &Navigator::historyChanged, this, &BottomSheet::checkOpen);
}

bool BottomSheet::isOpen() const
{
    return m_navigator && m_navigator->routeIndexOf(this) >= 0;
}

void BottomSheet::close()
{
    // Without the top-page test, pop() would remove a page lying above the sheet.
    if (m_navigator && m_navigator->topPage() == this)
        m_navigator->pop();
}

void BottomSheet::checkOpen()
{
    if (m_closedSent || isOpen())
        return;
    m_closedSent = true;
    Q_EMIT closed();
}

void BottomSheet::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    if (!m_under.isNull())
        p.drawPixmap(rect(), m_under);
    // 0x8A is 138 of 255, about 54 % black.
    p.fillRect(rect(), QColor(0, 0, 0, 0x8A));
}

void BottomSheet::mousePressEvent(QMouseEvent *event)
{
    if (!m_panel->geometry().contains(event->position().toPoint()))
        close();
}
