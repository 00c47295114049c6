#pragma once

#include "user/app_status.h"

#include <QWidget>

class CoreStatusAvatar;
class QLabel;

// The top row of the main window, 50 px high: the status-menu button (the avatar ringed in the
// status colour) and the translated title of the selected tab (18 px, semi-bold).
class CoreHeaderView final : public QWidget
{
    Q_OBJECT

public:
    explicit CoreHeaderView(QWidget *parent = nullptr);

    void render(int navigationIndex, AppStatus status);
    [[nodiscard]] CoreStatusAvatar *statusButton() const { return m_avatar; }
    [[nodiscard]] QString title() const;

    static constexpr int headerHeight = 50;

Q_SIGNALS:
    void menuRequested();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    CoreStatusAvatar *m_avatar = nullptr;
    QLabel *m_title = nullptr;
};
