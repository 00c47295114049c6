#pragma once

#include <QFrame>
#include <functional>

// One SIP login of the account list: white with an arrow and tappable when the account can be
// used, otherwise grey with the reason below the name and not tappable.
class SipCard final : public QFrame
{
    Q_OBJECT
public:
    SipCard(const QString &sipName, bool usable, std::function<void()> onTap,
            QWidget *parent = nullptr);
    [[nodiscard]] bool isUsable() const { return m_usable; }

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    bool m_usable = false;
    std::function<void()> m_onTap;
};
