#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QMarginsF>
#include <functional>

// A text button without background (transparent also when disabled, no shadow), radius 30, margin
// as CustomButton, at least 160 x 48. The label is color when enabled, else disabledColor; a
// press calls onPressed only when enabled.
class CustomButtonWithoutBg : public QAbstractButton
{
    Q_OBJECT

public:
    CustomButtonWithoutBg(const QString &text, const QColor &color, const QColor &disabledColor,
                          std::function<void()> onPressed, double width, double height,
                          bool isEnabled, double fontSize, int fontWeight, const QMarginsF &padding,
                          QWidget *parent = nullptr);

    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override;
    [[nodiscard]] QColor shownTextColor() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_color;
    QColor m_disabledColor;
    std::function<void()> m_onPressed;
    double m_width;
    double m_height;
    QMarginsF m_padding;
};
