#include "scroll_bar_widget.h"

ScrollBarWidget::ScrollBarWidget(QWidget *child, QWidget *parent)
    : QScrollArea(parent)
{
    setObjectName(QStringLiteral("scrollBarWidget"));
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setWidget(child);
}
