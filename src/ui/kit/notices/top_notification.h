#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

class QLabel;

// A notice bar across the full width in color: the icon (an SVG asset path, painted white), a gap
// of 10, then text translated, in white at the medium font size; centred, wrapping, padding 10.
class TopNotification final : public QWidget
{
    Q_OBJECT

public:
    TopNotification(const QString &text, const QString &iconAsset, const QColor &color,
                    QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void applySizes();

    QColor m_color;
    QString m_iconAsset;
    QLabel *m_icon = nullptr;
    QLabel *m_text = nullptr;
};
