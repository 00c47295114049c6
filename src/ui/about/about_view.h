#pragma once

#include <QWidget>
#include <functional>

// What the application is, its version (a tap copies it), the terms of use, the licences and the
// copyright line. Leaving it by its back arrow pops it and then calls onLeft (a version check).
class AboutView final : public QWidget
{
    Q_OBJECT
public:
    explicit AboutView(std::function<void()> onLeft = {}, QWidget *parent = nullptr);
    static constexpr const char16_t *routeName = u"AboutView";
    static constexpr const char16_t *copyright = u"© 2026 Calvora";

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void back();
    void copyVersion();
    std::function<void()> m_onLeft;
};
