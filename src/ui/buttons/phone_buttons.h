#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QString>
#include <functional>

// A round call-control button: a circle of backgroundColor filling a box of width x height, the
// icon (a picture of assets/images/call/) at iconSize in iconColor in its middle. It only draws
// itself; a press calls onPressed. The kinds below stand for the values their screens give.
class PhoneButton : public QAbstractButton
{
    Q_OBJECT

public:
    PhoneButton(std::function<void()> onPressed, const QString &icon, const QColor &iconColor,
                const QColor &backgroundColor, double iconSize, double padding, double height,
                double width, QWidget *parent = nullptr);

    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QString iconName() const { return m_icon; }
    [[nodiscard]] QColor iconColor() const { return m_iconColor; }
    [[nodiscard]] QColor backgroundColor() const { return m_backgroundColor; }

protected:
    void paintEvent(QPaintEvent *event) override;

    QString m_icon;
    QColor m_iconColor;
    QColor m_backgroundColor;
    double m_iconSize;
    double m_padding;
    double m_height;
    double m_width;
};

// Green handset on white, getSizeCallingBtn() square: the call bars' accept.
PhoneButton *pickUpPhone(std::function<void()> onPressed, QWidget *parent = nullptr);
// Red hang-up handset on white, getSizeCallingBtn() square: the call bars' decline and end.
PhoneButton *putDownPhone(std::function<void()> onPressed, QWidget *parent = nullptr);
// White handset on green, getButtonSizeDialPad() square: answer on the call screen, call in the
// dialer.
PhoneButton *pickUpPhoneBig(std::function<void()> onPressed, QWidget *parent = nullptr);
// White hang-up handset on red, getButtonSizeDialPad() square.
PhoneButton *putDownPhoneBig(std::function<void()> onPressed, QWidget *parent = nullptr);
// Grey backspace on white, getButtonSizeDialPad() square: the dialer's delete.
PhoneButton *erasePhoneNumber(std::function<void()> onPressed, QWidget *parent = nullptr);
// Dark icons on white, 58 x 58: the call screen's controls row.
PhoneButton *createContactButton(std::function<void()> onPressed, QWidget *parent = nullptr);
PhoneButton *newCallButton(std::function<void()> onPressed, QWidget *parent = nullptr);
PhoneButton *dialpadButton(std::function<void()> onPressed, double size = 58,
                           QWidget *parent = nullptr);

// The round white button with the SMS picture that opens an SMS chat.
class SmsNumber final : public PhoneButton
{
    Q_OBJECT

public:
    SmsNumber(std::function<void()> onPressed, double padding, double height, double width,
              QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};
