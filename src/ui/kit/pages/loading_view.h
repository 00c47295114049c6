#pragma once

#include <QWidget>

class QTimer;

// A centred circular progress indicator in green, stroke width 4, with padding 10. It animates only
// while it is shown.
class LoadingView final : public QWidget
{
    Q_OBJECT

public:
    explicit LoadingView(QWidget *parent = nullptr);

    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] bool isAnimating() const;

    static constexpr int indicatorSize = 36;
    static constexpr int padding = 10;
    static constexpr double strokeWidth = 4;

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    QTimer *m_timer = nullptr;
    qint64 m_startedMs = 0;
};
