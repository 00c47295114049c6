#pragma once

#include <QColor>
#include <QWidget>

// A link text on one line (ending in an ellipsis when too long) in color and fontSize, underlined
// while the pointer is not over it. The tooltip shows the link; a click opens it through
// UriHelper::launch, which shows "Could not launch ..." when it cannot be opened.
class HyperlinkButton final : public QWidget
{
    Q_OBJECT

public:
    HyperlinkButton(const QString &title, const QString &link, const QColor &color, double fontSize,
                    QWidget *parent = nullptr);

    [[nodiscard]] bool isHovered() const { return m_isHovered; }
    [[nodiscard]] QString title() const { return m_title; }
    [[nodiscard]] QString link() const { return m_link; }
    // The text as drawn now (elided to the width).
    [[nodiscard]] QString shownText() const;

    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void setHovered(bool hovered);

    QString m_title;
    QString m_link;
    QColor m_color;
    bool m_isHovered = false;
};
