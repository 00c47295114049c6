#include "login/sip_card.h"

#include "i18n/translator.h"
#include "kit/painting/app_fonts.h"
#include "kit/painting/app_picture.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

SipCard::SipCard(const QString &sipName, bool usable, std::function<void()> onTap, QWidget *parent)
    : QFrame(parent)
    , m_onTap(std::move(onTap))
{
    // Painted, not styled: a list of thousands of cards would otherwise parse a style sheet per
    // card and per label.
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(14, 10, 10, 10);
    auto *column = new QVBoxLayout;
    column->setSpacing(2);
    m_name = new QLabel(this);
    m_name->setTextFormat(Qt::PlainText); // the service's name for the login
    m_name->setObjectName(QStringLiteral("sipName"));
    m_name->setFont(appFont(QStringLiteral("Roboto"), 16));
    // Cut to the card by fitName(), so a long name never pushes the arrow out.
    m_name->setMinimumWidth(1);
    column->addWidget(m_name);
    m_reason = new QLabel(this);
    m_reason->setObjectName(QStringLiteral("sipUnusable"));
    m_reason->setFont(appFont(QStringLiteral("Roboto"), 12));
    // Long in some languages: wraps at narrow widths rather than being cut.
    m_reason->setWordWrap(true);
    QPalette reasonPalette = m_reason->palette();
    reasonPalette.setColor(QPalette::WindowText, QColor(0xB3, 0x26, 0x1E));
    m_reason->setPalette(reasonPalette);
    column->addWidget(m_reason);
    row->addLayout(column, 1);
    m_arrow = AppPicture(QStringLiteral("assets/images/login/arrow_forward.svg"), 20, 20,
                         QColor::fromRgba(0x99000000))
                  .label(this);
    row->addWidget(m_arrow);
    setLogin(sipName, usable);
}

void SipCard::setLogin(const QString &sipName, bool usable)
{
    setObjectName(u"sipCard_" + sipName);
    m_sipName = sipName;
    m_usable = usable;
    QPalette namePalette = m_name->palette();
    namePalette.setColor(QPalette::WindowText,
                         usable ? QColor::fromRgba(0xD8000000) : QColor(0x97, 0x97, 0x97));
    m_name->setPalette(namePalette);
    // Hidden rather than left out, so a card can show either kind of login.
    if (usable) {
        setCursor(Qt::PointingHandCursor);
        m_reason->clear();
    } else {
        unsetCursor();
        m_reason->setText(i18n("You can not use this SIP account"));
    }
    m_reason->setVisible(!usable);
    m_arrow->setVisible(usable);
    fitName();
    update();
}

void SipCard::fitName()
{
    // The card's width less its margins and, when shown, the arrow; unknown before it is laid out.
    const QMargins margins = layout()->contentsMargins();
    int room = width() - margins.left() - margins.right();
    if (m_usable)
        room -= m_arrow->sizeHint().width() + std::max(0, layout()->spacing());
    const QString shown = width() > 0 ? QFontMetrics(m_name->font())
                                            .elidedText(m_sipName, Qt::ElideRight, std::max(20, room))
                                      : m_sipName;
    m_name->setText(shown);
    m_name->setToolTip(shown == m_sipName ? QString() : m_sipName);
}

void SipCard::resizeEvent(QResizeEvent *event)
{
    QFrame::resizeEvent(event);
    fitName();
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
