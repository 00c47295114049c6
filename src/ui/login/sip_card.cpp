#include "login/sip_card.h"

#include "i18n/translator.h"
#include "kit/painting/app_fonts.h"
#include "kit/painting/app_picture.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

SipCard::SipCard(const QString &sipName, bool usable, std::function<void()> onTap, QWidget *parent)
    : QFrame(parent)
    , m_usable(usable)
    , m_onTap(std::move(onTap))
{
    setObjectName(u"sipCard_" + sipName);
    // Painted, not styled: a list of thousands of cards would otherwise parse a style sheet per
    // card and per label.
    if (usable)
        setCursor(Qt::PointingHandCursor);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(14, 10, 10, 10);
    auto *column = new QVBoxLayout;
    column->setSpacing(2);
    auto *name = new QLabel(sipName, this);
    name->setTextFormat(Qt::PlainText); // the service's name for the login
    name->setObjectName(QStringLiteral("sipName"));
    name->setFont(appFont(QStringLiteral("Roboto"), 16));
    QPalette namePalette = name->palette();
    namePalette.setColor(QPalette::WindowText,
                         usable ? QColor::fromRgba(0xD8000000) : QColor(0x97, 0x97, 0x97));
    name->setPalette(namePalette);
    column->addWidget(name);
    if (!usable) {
        auto *reason = new QLabel(i18n("You can not use this SIP account"), this);
        reason->setObjectName(QStringLiteral("sipUnusable"));
        reason->setFont(appFont(QStringLiteral("Roboto"), 12));
        QPalette reasonPalette = reason->palette();
        reasonPalette.setColor(QPalette::WindowText, QColor(0xB3, 0x26, 0x1E));
        reason->setPalette(reasonPalette);
        column->addWidget(reason);
    }
    row->addLayout(column, 1);
    if (usable)
        row->addWidget(AppPicture(QStringLiteral("assets/images/login/arrow_forward.svg"), 20, 20,
                                  QColor::fromRgba(0x99000000))
                           .label(this));
}

void SipCard::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    if (m_usable) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::white);
    } else {
        // Grey on a light panel needs an edge to be seen at all.
        painter.setPen(QPen(QColor(0xBD, 0xBD, 0xBD), 1));
        painter.setBrush(QColor(0xE6, 0xE6, 0xE6));
    }
    painter.drawRoundedRect(box, 8, 8);
}

void SipCard::mouseReleaseEvent(QMouseEvent *event)
{
    QFrame::mouseReleaseEvent(event);
    if (m_usable && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())
        && m_onTap)
        m_onTap();
}
