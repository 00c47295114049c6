/*
 * Draws the round buttons of the calling screens and offers one factory function for each kind.
 * PhoneButton paints a filled circle with a tinted icon in its centre and calls the given function
 * on a click. The factories fix the icon, colours and sizes, then replace the default object name.
 * SmsNumber reuses the click and size handling but paints its own picture.
 */
#include "buttons/phone_buttons.h"

#include "kit/painting/app_colors.h"
#include "kit/painting/app_picture.h"
#include "kit/painting/styles.h"

#include <QPainter>
#include <QPainterPath>
#include <cmath>

namespace {
// QRgb is laid out as alpha, red, green, blue, so the leading FF makes these colours opaque;
// fromRgba() keeps that alpha.
constexpr QRgb callGreen = 0xFF4BAE50;
constexpr QRgb callRed = 0xFFB3261E;
constexpr QRgb eraseGrey = 0xFF979797;

// An icon is named by its file name without folder or extension: "call_end" gives
// assets/images/call/call_end.svg.
QString iconPath(const QString &name)
{
    return u"assets/images/call/" + name + u".svg";
}
} // namespace

PhoneButton::PhoneButton(std::function<void()> onPressed, const QString &icon,
                         const QColor &iconColor, const QColor &backgroundColor, double iconSize,
                         double padding, double height, double width, QWidget *parent)
    : QAbstractButton(parent)
    , m_icon(icon)
    , m_iconColor(iconColor)
    , m_backgroundColor(backgroundColor)
    , m_iconSize(iconSize)
    , m_padding(padding)
    , m_height(height)
    , m_width(width)
{
    // A default name taken from the icon, such as "callButton"; the factories below set their own
    // afterwards.
    setObjectName(icon + u"Button");
    setCursor(Qt::PointingHandCursor);
    // The size is fixed at construction, rounded to whole pixels, so a layout can neither stretch
    // nor shrink the button.
    setFixedSize(int(std::lround(width)), int(std::lround(height)));
    // An empty function gets no connection, since calling it would throw; the button can still be
    // pressed but does nothing.
    if (onPressed)
        connect(this, &QAbstractButton::clicked, this, [fn = std::move(onPressed)] { fn(); });
}

QSize PhoneButton::sizeHint() const
{
    return {int(std::lround(m_width)), int(std::lround(m_height))};
}

void PhoneButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The circle takes the shorter side and is centred along the longer one: at 80 by 58 its
    // diameter is 58 and it starts 11 pixels from the left.
    const double side = std::min(width(), height());
    const QRectF circle((width() - side) / 2, (height() - side) / 2, side, side);
    QColor bg = m_backgroundColor;
    if (isDown())
        bg = bg.darker(112);
    p.setPen(Qt::NoPen);
    p.setBrush(bg);
    p.drawEllipse(circle);
    // The icon keeps its size; the padding only limits it inside a small circle.
    const double iconSide = std::min(m_iconSize, std::max(8.0, side - 2 * m_padding));
    const QPixmap pixmap
        = AppPicture(iconPath(m_icon), iconSide, iconSide, m_iconColor).pixmap(devicePixelRatioF());
    // The target is in widget coordinates, while the source rectangle passed below is the pixmap's
    // own pixel size, so a pixmap rendered for a high-density screen is scaled to fit.
    const QRectF target(circle.center().x() - iconSide / 2, circle.center().y() - iconSide / 2,
                        iconSide, iconSide);
    p.drawPixmap(target, pixmap, QRectF(pixmap.rect()));
}

PhoneButton *pickUpPhone(std::function<void()> onPressed, QWidget *parent)
{
    // The size is read once, at creation; a button that already exists does not follow a later
    // change.
    const double s = getSizeCallingBtn();
    auto *b = new PhoneButton(std::move(onPressed), QStringLiteral("call"), QColor::fromRgba(callGreen),
                              Qt::white, 25, 5, s, s, parent);
    b->setObjectName(QStringLiteral("pickUpPhone"));
    return b;
}

PhoneButton *putDownPhone(std::function<void()> onPressed, QWidget *parent)
{
    const double s = getSizeCallingBtn();
    auto *b = new PhoneButton(std::move(onPressed), QStringLiteral("call_end"),
                              QColor::fromRgba(callRed), Qt::white, 25, 5, s, s, parent);
    b->setObjectName(QStringLiteral("putDownPhone"));
    return b;
}

PhoneButton *pickUpPhoneBig(std::function<void()> onPressed, QWidget *parent)
{
    const double s = getButtonSizeDialPad();
    auto *b = new PhoneButton(std::move(onPressed), QStringLiteral("call"), Qt::white,
                              QColor::fromRgba(callGreen), 30, 0, s, s, parent);
    b->setObjectName(QStringLiteral("pickUpPhoneBig"));
    return b;
}

PhoneButton *putDownPhoneBig(std::function<void()> onPressed, QWidget *parent)
{
    const double s = getButtonSizeDialPad();
    // With a padding of 18 the icon gets its full 30 only from a side of 66 upwards; at 60 it is
    // limited to 60 - 36 = 24.
    auto *b = new PhoneButton(std::move(onPressed), QStringLiteral("call_end"), Qt::white,
                              QColor::fromRgba(callRed), 30, 18, s, s, parent);
    b->setObjectName(QStringLiteral("putDownPhoneBig"));
    return b;
}

PhoneButton *erasePhoneNumber(std::function<void()> onPressed, QWidget *parent)
{
    const double s = getButtonSizeDialPad();
    auto *b = new PhoneButton(std::move(onPressed), QStringLiteral("backspace"),
                              QColor::fromRgba(eraseGrey), Qt::white, getSizeDialerControlBtn(), 18,
                              s, s, parent);
    b->setObjectName(QStringLiteral("erasePhoneNumber"));
    return b;
}

PhoneButton *createContactButton(std::function<void()> onPressed, QWidget *parent)
{
    auto *b = new PhoneButton(std::move(onPressed), QStringLiteral("person_add"),
                              QColor::fromRgba(AppColors::black85), Qt::white, 24, 0, 58, 58, parent);
    b->setObjectName(QStringLiteral("createContactButton"));
    return b;
}

PhoneButton *newCallButton(std::function<void()> onPressed, QWidget *parent)
{
    auto *b = new PhoneButton(std::move(onPressed), QStringLiteral("add_call"),
                              QColor::fromRgba(AppColors::black85), Qt::white, 24, 0, 58, 58, parent);
    b->setObjectName(QStringLiteral("newCallButton"));
    return b;
}

PhoneButton *dialpadButton(std::function<void()> onPressed, double size, QWidget *parent)
{
    // The icon is 70% of the button, capped at 24: size 30 gives 21, while size 58 would give 40.6
    // and is cut to 24.
    auto *b = new PhoneButton(std::move(onPressed), QStringLiteral("dialpad"),
                              QColor::fromRgba(AppColors::black85), Qt::white,
                              std::min(24.0, size * 0.7), 0, size, size, parent);
    b->setObjectName(QStringLiteral("dialpadButton"));
    return b;
}

// The base class gets "sms" as its icon and 35 as its icon size, but the paintEvent() override
// uses neither; it has its own path and its own 35, so a new picture size has to be set there.
SmsNumber::SmsNumber(std::function<void()> onPressed, double padding, double height, double width,
                     QWidget *parent)
    : PhoneButton(std::move(onPressed), QStringLiteral("sms"), Qt::white, Qt::white, 35, padding,
                  height, width, parent)
{
    setObjectName(QStringLiteral("smsNumber"));
}

// Painted separately because the picture lies outside the call icon folder and is drawn without a
// tint colour.
void SmsNumber::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double side = std::min(width(), height());
    const QRectF circle((width() - side) / 2, (height() - side) / 2, side, side);
    p.setPen(Qt::NoPen);
    p.setBrush(isDown() ? QColor(Qt::white).darker(108) : QColor(Qt::white));
    p.drawEllipse(circle);
    // At most 35, less when the padding leaves less room: a side of 50 with padding 10 gives 30.
    // The floor of 8 keeps the size positive when the padding uses up the whole circle.
    const double pic = std::min(35.0, std::max(8.0, side - 2 * m_padding));
    const QPixmap pixmap = AppPicture(QStringLiteral("assets/images/sms.svg"), pic, pic)
                               .pixmap(devicePixelRatioF());
    p.drawPixmap(QRectF(circle.center().x() - pic / 2, circle.center().y() - pic / 2, pic, pic),
                 pixmap, QRectF(pixmap.rect()));
}
