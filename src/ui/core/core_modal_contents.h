#pragma once

#include <QWidget>
#include <functional>

// The contents of the main window's modal layers (shown by ModalOverlay): a white card with
// rounded corners.
class CoreModalCard : public QWidget
{
    Q_OBJECT

public:
    explicit CoreModalCard(double radius, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    double m_radius;
};

// "Closing the application will finish all ongoing calls..." with "Yes" (green) and "No" (grey).
class CoreCloseAppDialog final : public CoreModalCard
{
    Q_OBJECT

public:
    CoreCloseAppDialog(std::function<void()> onYes, std::function<void()> onNo,
                       QWidget *parent = nullptr);
};

// The lost-connection dialog: a cross at the top right, the error picture with "No internet
// connection", a spinner and "We are trying to connect, please check your connection".
class LostConnectionDialog final : public CoreModalCard
{
    Q_OBJECT

public:
    explicit LostConnectionDialog(std::function<void()> onClose, QWidget *parent = nullptr);

    static constexpr QRgb titleColor = 0xFFB3261E;
};

// The update sheet: the rocket, "New version available", "Update your application", the
// "Update" button (160 x 48) and the green "Later" link.
class NeedToUpdateSheet final : public CoreModalCard
{
    Q_OBJECT

public:
    NeedToUpdateSheet(std::function<void()> onUpdate, std::function<void()> onLater,
                      QWidget *parent = nullptr);
};
