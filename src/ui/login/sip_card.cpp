#include "login/sip_card.h"

#include "i18n/translator.h"
#include "kit/painting/app_fonts.h"
#include "kit/painting/app_picture.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QVBoxLayout>

SipCard::SipCard(const QString &sipName, bool usable, std::function<void()> onTap, QWidget *parent)
    : QFrame(parent)
    , m_usable(usable)
    , m_onTap(std::move(onTap))
{
    setObjectName(u"sipCard_" + sipName);
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(usable ? QStringLiteral("SipCard { background: white; border-radius: 8px; }")
                         : QStringLiteral("SipCard { background: #E6E6E6; border: 1px solid "
                                          "#BDBDBD; border-radius: 8px; }"));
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
    name->setStyleSheet(usable ? QStringLiteral("color: #D8000000;")
                               : QStringLiteral("color: #979797;"));
    column->addWidget(name);
    if (!usable) {
        auto *reason = new QLabel(i18n("You can not use this SIP account"), this);
        reason->setObjectName(QStringLiteral("sipUnusable"));
        reason->setFont(appFont(QStringLiteral("Roboto"), 12));
        reason->setStyleSheet(QStringLiteral("color: #B3261E;"));
        column->addWidget(reason);
    }
    row->addLayout(column, 1);
    if (usable)
        row->addWidget(AppPicture(QStringLiteral("assets/images/login/arrow_forward.svg"), 20, 20,
                                  QColor::fromRgba(0x99000000))
                           .label(this));
}

void SipCard::mouseReleaseEvent(QMouseEvent *event)
{
    QFrame::mouseReleaseEvent(event);
    if (m_usable && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())
        && m_onTap)
        m_onTap();
}
