#pragma once

#include "power_dialer/power_dialer_state.h"

#include <QAbstractButton>
#include <QWidget>
#include <functional>
#include <optional>

class PowerDialerBloc;
class QLabel;

// A round white 30 x 30 button of the power-dialer bar with a black icon and a tooltip.
class PowerDialerButton : public QAbstractButton
{
    Q_OBJECT
public:
    PowerDialerButton(const QString &iconAsset, double iconSize, const QString &tooltip,
                      std::function<void()> onPressed, QWidget *parent = nullptr);
    [[nodiscard]] QSize sizeHint() const override { return {30, 30}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_iconAsset;
    double m_iconSize;
};

// The power-dialer bar: one line 60 high with the dialer's title, its countdown and the start,
// next-call and pause buttons, rebuilt from the states of PowerDialerBloc. Nothing (no height)
// while the person has no access or no numbers. On the main page (isInCallView false) it opens
// the call screen for a row the dialer has just dialled, while no page stands above the main
// page; the in-call variant (white texts, no ground of its own) never does.
class PowerDialerView final : public QWidget
{
    Q_OBJECT
public:
    // Opens the call screen for number (none: no row) from context.
    using OpenCallScreen
        = std::function<void(QWidget *context, const std::optional<QString> &number)>;

    PowerDialerView(PowerDialerBloc &bloc, bool isInCallView, OpenCallScreen openCallScreen = {},
                    QWidget *parent = nullptr);

    static constexpr int barHeight = 60;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void render(const PowerDialerState &state);
    void maybeOpenCallScreen(const PowerDialerState &state);
    void applyFonts();

    PowerDialerBloc &m_bloc;
    bool m_isInCallView;
    OpenCallScreen m_openCallScreen;
    std::optional<PowerDialerState> m_lastState;
    std::optional<PowerDialerState> m_previousState;
    bool m_shown = false;
    QWidget *m_content = nullptr;
    QLabel *m_icon = nullptr;
    QLabel *m_title = nullptr;
    QLabel *m_subtitle = nullptr;
    PowerDialerButton *m_play = nullptr;
    PowerDialerButton *m_next = nullptr;
    PowerDialerButton *m_pause = nullptr;
};
