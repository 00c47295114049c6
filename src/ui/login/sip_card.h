#pragma once

#include <QFrame>
#include <functional>

class QLabel;

// One SIP login of the account list: white with an arrow and tappable when the account can be
// used, otherwise grey with the reason below the name and not tappable.
class SipCard final : public QFrame
{
    Q_OBJECT
public:
    SipCard(const QString &sipName, bool usable, std::function<void()> onTap,
            QWidget *parent = nullptr);
    [[nodiscard]] bool isUsable() const { return m_usable; }
    // Shows another login: the account list reuses its cards as it scrolls.
    void setLogin(const QString &sipName, bool usable);
    void setOnTap(std::function<void()> onTap) { m_onTap = std::move(onTap); }

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void fitName();

    QString m_sipName;
    bool m_usable = false;
    std::function<void()> m_onTap;
    QLabel *m_name = nullptr;
    QLabel *m_reason = nullptr;
    QLabel *m_arrow = nullptr;
};
