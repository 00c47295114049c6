#pragma once

#include <QScrollArea>

// child in a scroll view with a scroll bar that is always shown. The scroll position belongs to
// this view (verticalScrollBar()).
class ScrollBarWidget final : public QScrollArea
{
    Q_OBJECT

public:
    explicit ScrollBarWidget(QWidget *child, QWidget *parent = nullptr);
};
