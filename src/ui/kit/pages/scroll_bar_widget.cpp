#include "scroll_bar_widget.h"

ScrollBarWidget::ScrollBarWidget(QWidget *child, QWidget *parent)
    : QScrollArea(parent)
{
    setObjectName(QStringLiteral("scrollBarWidget"));
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    // Shown whenever the content scrolls (not only while it moves), never over content that fits.
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setWidget(child);
}
