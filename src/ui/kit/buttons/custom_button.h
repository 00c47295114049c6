#pragma once

#include <QAbstractButton>
#include <QColor>
#include <functional>

// A rounded, raised text button (corner radius 30, margin 5 left and right and 10 above and
// below, padding getCrmBtnPadding() left and right and 8 above and below, at least width x
// height). Enabled: backgroundColor at elevation 1, the label in textColor, a press calls
// onPressed. Disabled: disabledColor at elevation 0, the label in disabledTextColor, no press.
class CustomButton : public QAbstractButton
{
    Q_OBJECT

public:
    CustomButton(const QString &text, const QColor &textColor, const QColor &backgroundColor,
                 const QColor &disabledColor, const QColor &disabledTextColor,
                 std::function<void()> onPressed, double width, double height, bool isEnabled,
                 double fontSize, int fontWeight, QWidget *parent = nullptr);

    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override;

    // The colours the button shows now.
    [[nodiscard]] QColor shownBackground() const;
    [[nodiscard]] QColor shownTextColor() const;

    static constexpr int marginX = 5;
    static constexpr int marginY = 10;
    static constexpr double radius = 30;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void applySizes();

    QColor m_textColor;
    QColor m_backgroundColor;
    QColor m_disabledColor;
    QColor m_disabledTextColor;
    std::function<void()> m_onPressed;
    double m_width;
    double m_height;
    double m_padding = 0;
};
