#pragma once

#include <QScrollArea>

// child in a scroll view with a scroll bar that stays shown while the content is taller than the
// view (none when it fits). The scroll position belongs to this view (verticalScrollBar()).
class ScrollBarWidget final : public QScrollArea
{
    Q_OBJECT

public:
    explicit ScrollBarWidget(QWidget *child, QWidget *parent = nullptr);
};
