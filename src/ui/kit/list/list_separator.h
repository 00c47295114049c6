#pragma once

#include <QWidget>

// The divider between list entries: height getDividerHeight(), a line of thickness 1 in
// 0x1E000000 from getSizeTileTitle() on the left to getFontSizeLarge() before the right edge.
class ListSeparator final : public QWidget
{
    Q_OBJECT

public:
    explicit ListSeparator(QWidget *parent = nullptr);

    // The line as drawn now, in the widget's coordinates.
    [[nodiscard]] QRectF lineRect() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void applySizes();
};
