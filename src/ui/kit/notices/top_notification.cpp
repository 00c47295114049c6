/*
 * Lays out a white icon and a translated text side by side, centred by a stretch at each end, over
 * a background it paints itself. The text is translated once, at construction, while font and icon
 * are set again by applySizes() whenever the display metrics report a new size.
 */
#include "top_notification.h"

#include "i18n/translator.h"
#include "kit/painting/app_fonts.h"
#include "kit/painting/app_picture.h"
#include "kit/painting/display_metrics.h"
#include "kit/painting/styles.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

TopNotification::TopNotification(const QString &text, const QString &iconAsset, const QColor &color,
                                 QWidget *parent)
    : QWidget(parent)
    , m_color(color)
    , m_iconAsset(iconAsset)
{
    setObjectName(QStringLiteral("topNotification"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(10, 10, 10, 10);
    row->setSpacing(10);
    row->addStretch(1);
    m_icon = new QLabel(this);
    m_icon->setObjectName(QStringLiteral("topNotificationIcon"));
    row->addWidget(m_icon, 0, Qt::AlignVCenter);
    m_text = new QLabel(i18n(text), this);
    m_text->setObjectName(QStringLiteral("topNotificationText"));
    m_text->setTextFormat(Qt::PlainText);
    m_text->setWordWrap(true);
    m_text->setAlignment(Qt::AlignCenter);
    QPalette pal = m_text->palette();
    pal.setColor(QPalette::WindowText, Qt::white);
    m_text->setPalette(pal);
    row->addWidget(m_text, 0, Qt::AlignVCenter);
    row->addStretch(1);

    // Both labels must exist by now, as applySizes() uses them unchecked.
    applySizes();
    connect(&displayMetrics.get(), &DisplayMetrics::sizeChanged, this,
            &TopNotification::applySizes);
}

void TopNotification::applySizes()
{
    const double size = getFontSizeMedium();
    m_text->setFont(appFont(QStringLiteral("Open Sans"), size));
    const AppPicture icon{m_iconAsset, std::nullopt, 24.0, QColor(Qt::white)};
    m_icon->setPixmap(icon.pixmap(devicePixelRatioF()));
    const QSizeF s = icon.size();
    // The label follows the picture's own size, rounded up so that no edge is cut: a width of 30.2
    // becomes 31.
    m_icon->setFixedSize(qCeil(s.width()), qCeil(s.height()));
}

void TopNotification::paintEvent(QPaintEvent *)
{
    // A plain QWidget subclass draws no background by default, so the colour is filled in here,
    // beneath the child labels.
    QPainter(this).fillRect(rect(), m_color);
}
