/*
 * Turns a tab index and a status into the main window's top row: render passes the status to the
 * avatar and takes the title from the navigation menu, while a click on the avatar goes out as
 * menuRequested.
 */
#include "core_header_view.h"

#include "core/core_navigation_menu.h"
#include "core/core_top_menu.h"
#include "kit/painting/app_colors.h"
#include "kit/painting/app_fonts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

CoreHeaderView::CoreHeaderView(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("coreHeader"));
    setFixedHeight(headerHeight);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(16, 0, 16, 0);
    row->setSpacing(16);
    m_avatar = new CoreStatusAvatar(this);
    m_avatar->setAccessibleName(QStringLiteral("status menu"));
    connect(m_avatar, &CoreStatusAvatar::clicked, this, &CoreHeaderView::menuRequested);
    row->addWidget(m_avatar, 0, Qt::AlignVCenter);
    m_title = new QLabel(this);
    m_title->setObjectName(QStringLiteral("coreHeaderTitle"));
    m_title->setTextFormat(Qt::PlainText);
    m_title->setFont(appFont(QStringLiteral("Open Sans"), 18, 600));
    m_title->setMinimumWidth(0);
    // With the Ignored policy the width of the text puts no lower limit on the row, so a long
    // translation is cut off instead of widening the window.
    m_title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    QPalette pal = m_title->palette();
    pal.setColor(QPalette::WindowText, QColor::fromRgba(AppColors::black75));
    m_title->setPalette(pal);
    row->addWidget(m_title, 1, Qt::AlignVCenter);
}

void CoreHeaderView::render(int navigationIndex, AppStatus status)
{
    m_avatar->setStatus(status);
    const QString title = CoreNavigationMenu::getItemByNavigationIndex(navigationIndex).title;
    if (m_title->text() != title)
        m_title->setText(title);
}

QString CoreHeaderView::title() const
{
    return m_title->text();
}

void CoreHeaderView::paintEvent(QPaintEvent *)
{
    // A plain QWidget subclass paints no background of its own, so the row fills itself.
    QPainter(this).fillRect(rect(), Qt::white);
}
