/*
 * Draws a row of equally wide tabs and reports which one was clicked, without selecting anything
 * itself. The constructor makes one tab per entry of the menu table, and render() passes icons,
 * tooltips, selection and badge counts down to them by position. A click travels the other way,
 * from the tab's clicked() to the bar's tabChosen(); the highlight moves only when render() is
 * called with the new index.
 */
#include "core_navigation_bar.h"

#include "core/core_navigation_menu.h"
#include "kit/painting/app_colors.h"
#include "kit/painting/app_fonts.h"
#include "kit/painting/app_picture.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>

CoreNavigationBar::CoreNavigationBar(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("coreNavigationBar"));
    setFixedHeight(barHeight);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    for (int i = 0; i < CoreNavigationMenu::count(); ++i) {
        auto *tab = new CoreNavigationTab(i, this);
        connect(tab, &CoreNavigationTab::clicked, this, &CoreNavigationBar::tabChosen);
        m_tabs << tab;
        row->addWidget(tab, 1);
    }
}

void CoreNavigationBar::render(int navigationIndex, const QMap<int, int> &notifyValues)
{
    const QList<CoreNavigationItem> menu
        = CoreNavigationMenu::getBottomNavigationBarMenu(notifyValues);
    // Both lists come from the same table, so position i is the same tab in each.
    for (int i = 0; i < m_tabs.size() && i < menu.size(); ++i) {
        const CoreNavigationItem &item = menu[i];
        m_tabs[i]->set(item.icon, item.activeIcon, item.tooltip, i == navigationIndex,
                       item.notifyValue);
    }
}

void CoreNavigationBar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    p.fillRect(QRect(0, 0, width(), 1), QColor::fromRgba(AppColors::black12));
}

CoreNavigationTab::CoreNavigationTab(int index, QWidget *parent)
    : QWidget(parent)
    , m_index(index)
{
    setObjectName(u"navigationTab_" + QString::number(index));
    setCursor(Qt::PointingHandCursor);
    setMinimumWidth(CoreNavigationBar::iconSize + 8);
}

void CoreNavigationTab::set(const QString &icon, const QString &activeIcon, const QString &tooltip,
                            bool active, int badge)
{
    if (toolTip() != tooltip)
        setToolTip(tooltip.toHtmlEscaped());
    setAccessibleName(tooltip);
    // Only what is painted is compared. Tooltip and accessible name are set before this check, so
    // a change of language reaches them even when nothing needs a repaint.
    if (m_icon == icon && m_activeIcon == activeIcon && m_active == active && m_badge == badge)
        return;
    m_icon = icon;
    m_activeIcon = activeIcon;
    m_active = active;
    m_badge = badge;
    update();
}

QString CoreNavigationTab::badgeText() const
{
    return m_badge > 0 ? QString::number(m_badge) : QString();
}

void CoreNavigationTab::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const int s = CoreNavigationBar::iconSize;
    const QRect icon((width() - s) / 2, (height() - s) / 2, s, s);
    const AppPicture picture{m_active ? m_activeIcon : m_icon, double(s), double(s)};
    p.drawPixmap(icon, picture.pixmap(devicePixelRatioF()));
    if (m_badge <= 0)
        return;
    // A red circle at the icon's bottom right, wide enough for every digit.
    const QString text = badgeText();
    const QFont font = appFont(QStringLiteral("Roboto"), 12);
    const double textWidth = QFontMetricsF(font).horizontalAdvance(text);
    const double h = 18;
    // At least as wide as high, so a single narrow digit gives a circle: a 7-pixel text needs 15,
    // so 18 is used, while a 20-pixel text makes a 28-pixel pill.
    const double w = qMax(h, textWidth + 8);
    const QRectF badge(icon.right() - w / 2, icon.bottom() - h / 2, w, h);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor::fromRgba(badgeColor));
    p.drawRoundedRect(badge, h / 2, h / 2);
    p.setPen(Qt::white);
    p.setFont(font);
    p.drawText(badge, Qt::AlignCenter, text);
}

void CoreNavigationTab::mouseReleaseEvent(QMouseEvent *event)
{
    // Qt sends the release to the widget that took the press, so the position can lie outside;
    // dragging off the tab before letting go cancels the click.
    if (event->button() == Qt::LeftButton && rect().contains(event->pos()))
        Q_EMIT clicked(m_index);
}
