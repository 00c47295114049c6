#pragma once

#include "user/app_status.h"

#include <QColor>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

// One entry of the status menu: title (translation key), key, an optional popup-menu picture,
// whether it draws the status circle, and its colours.
struct CoreTopMenuBasicItem
{
    QString title;
    QString key;
    QString picture; // popup-menu picture name; empty: none
    bool circleIcon = false;
    QColor inactiveColor = QColor::fromRgba(0xFF979797);
    QColor activeColor = QColor::fromRgba(0xFF979797);
};

// An entry that stands for a status.
struct CoreTopMenuSwitchItem : CoreTopMenuBasicItem
{
    AppStatus status = AppStatus::online;
};

// Marks the profile row (not selectable).
struct CoreTopMenuProfileItem
{};

// The colour of a status: green online, orange for the timed do-not-disturb, red for the open one.
[[nodiscard]] QColor statusColor(AppStatus status);

// The status menu's entries and its widgets.
class CoreTopMenu final
{
public:
    CoreTopMenu() = delete;

    static const QList<CoreTopMenuSwitchItem> &_switchItems();
    static const QList<CoreTopMenuBasicItem> &_basicItems();
    static const CoreTopMenuBasicItem &debug();
    static constexpr int menuWidth = 250;
    static constexpr int profileNameWidth = 165;
    static constexpr int buttonSize = 40;
};

// The 40 x 40 round default avatar ringed by a 2 px border in the status colour.
class CoreStatusAvatar final : public QWidget
{
    Q_OBJECT

public:
    explicit CoreStatusAvatar(QWidget *parent = nullptr);
    void setStatus(AppStatus status);
    [[nodiscard]] AppStatus status() const { return m_status; }
    [[nodiscard]] QSize sizeHint() const override { return {size, size}; }

    static constexpr int size = CoreTopMenu::buttonSize;
    static constexpr int ring = 2;

Q_SIGNALS:
    void clicked();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    AppStatus m_status = AppStatus::online;
};

// The open status menu: the profile row, the statuses, then Settings, Support, About, Logout and,
// in debug mode, Debug. Choosing an entry calls onChosen with its key; the owner closes the menu.
class CoreTopMenuList final : public QWidget
{
    Q_OBJECT

public:
    CoreTopMenuList(const QString &profileName, AppStatus status, bool debugMode,
                    std::function<void(const QString &key)> onChosen, QWidget *parent = nullptr);

    // The keys of the selectable entries, top to bottom.
    [[nodiscard]] QStringList keys() const { return m_keys; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QWidget *buildItem(const CoreTopMenuBasicItem &item, AppStatus current);
    QStringList m_keys;
    std::function<void(const QString &)> m_onChosen;
};

// The layer that shows the open menu under the status button, over the whole window; a click
// outside the menu closes it.
class CoreTopMenuPopup final : public QWidget
{
    Q_OBJECT

public:
    CoreTopMenuPopup(QWidget *anchor, CoreTopMenuList *menu);
    [[nodiscard]] CoreTopMenuList *menu() const { return m_menu; }
    void dismiss();

Q_SIGNALS:
    void closed();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void place();
    QPointer<QWidget> m_anchor;
    CoreTopMenuList *m_menu;
    bool m_closing = false;
};
