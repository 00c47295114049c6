#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>

class Navigator;
class QHBoxLayout;
class QLabel;
class QToolButton;

// A white page with a white top bar showing title translated ("Open Sans" 20, 0xBF000000) over
// body (default text "Open Sans" 16 in 0xBF000000). With returnButtonHandler the bar leads with a
// black back arrow that calls it. Without one, the arrow is the route's standard back control: it
// shows only while the page is a route above another one on a navigator, and pops it.
class SimplePage final : public QWidget
{
    Q_OBJECT

public:
    SimplePage(QWidget *body, const QString &title, std::function<void()> returnButtonHandler = {},
               QWidget *parent = nullptr);

    [[nodiscard]] QWidget *body() const { return m_body; }
    [[nodiscard]] bool hasBackButton() const;
    // Puts action (a menu button, say) at the end of the top bar.
    void addBarAction(QWidget *action);

    static constexpr int barHeight = 56;

protected:
    void showEvent(QShowEvent *event) override;
    bool event(QEvent *event) override;

private:
    void updateBackButton();
    void layoutBar();
    void back();

    QWidget *m_body = nullptr;
    QToolButton *m_back = nullptr;
    QLabel *m_title = nullptr;
    QHBoxLayout *m_barRow = nullptr;
    std::function<void()> m_returnButtonHandler;
    QPointer<Navigator> m_navigator;
};
