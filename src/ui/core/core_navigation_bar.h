#pragma once

#include <QList>
#include <QMap>
#include <QWidget>

class CoreNavigationTab;

// The bottom bar of the main window: the five tabs with their pictures (28 x 28), no labels, the
// translated tooltips, and the badge count on a tab whose count is above 0.
class CoreNavigationBar final : public QWidget
{
    Q_OBJECT

public:
    explicit CoreNavigationBar(QWidget *parent = nullptr);

    // Shows index as the selected tab and the badge counts by tab index.
    void render(int navigationIndex, const QMap<int, int> &notifyValues);
    [[nodiscard]] CoreNavigationTab *tab(int index) const { return m_tabs.value(index); }

    static constexpr int barHeight = 56;
    static constexpr int iconSize = 28;

Q_SIGNALS:
    void tabChosen(int index);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QList<CoreNavigationTab *> m_tabs;
};

// One tab of the bar.
class CoreNavigationTab final : public QWidget
{
    Q_OBJECT

public:
    explicit CoreNavigationTab(int index, QWidget *parent = nullptr);
    void set(const QString &icon, const QString &activeIcon, const QString &tooltip, bool active,
             int badge);
    [[nodiscard]] bool isActive() const { return m_active; }
    [[nodiscard]] int badge() const { return m_badge; }
    // The badge as shown ("" when none).
    [[nodiscard]] QString badgeText() const;

    static constexpr QRgb badgeColor = 0xFFB3261E;

Q_SIGNALS:
    void clicked(int index);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    int m_index;
    QString m_icon;
    QString m_activeIcon;
    bool m_active = false;
    int m_badge = 0;
};
