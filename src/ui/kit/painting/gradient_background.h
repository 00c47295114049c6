#pragma once

#include <QWidget>

// The splash and sign-in background: a box painted with the start gradient and, over it, the
// same box with the end gradient; content goes on top as children.
class GradientBackground final : public QWidget
{
    Q_OBJECT

public:
    explicit GradientBackground(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};
