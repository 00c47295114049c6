#pragma once

#include <QWidget>

#include <vector>

class QBoxLayout;
class QLabel;

// The sign-in page's privacy notice: three centred lines at the small font size in 0x99000000:
// "According to " and the "Privacy Policy" link; "You can request the removal of personal data";
// "by mail " and the data-protection address as a mail link. Both addresses are deployment values.
class PrivacyPolicy final : public QWidget
{
    Q_OBJECT

public:
    PrivacyPolicy(const QString &privacyPolicyUrl, const QString &mailAddress,
                  QWidget *parent = nullptr);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    struct Row
    {
        QBoxLayout *layout;
        QWidget *text;
        QWidget *link;
    };
    std::vector<Row> m_rows;
};
