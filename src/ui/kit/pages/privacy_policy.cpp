#include "privacy_policy.h"

#include "i18n/translator.h"
#include "kit/buttons/hyperlink_button.h"
#include "kit/painting/app_colors.h"
#include "kit/painting/app_fonts.h"
#include "kit/painting/styles.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace {
QLabel *line(const QString &text, const QString &name, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setTextFormat(Qt::PlainText);
    label->setFont(appFont(QStringLiteral("Open Sans"), getFontSizeSmall()));
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, QColor::fromRgba(AppColors::black60));
    label->setPalette(pal);
    return label;
}

QHBoxLayout *centredRow(QVBoxLayout *column)
{
    auto *row = new QHBoxLayout;
    row->setSpacing(0);
    row->addStretch(1);
    column->addLayout(row);
    return row;
}
} // namespace

PrivacyPolicy::PrivacyPolicy(const QString &privacyPolicyUrl, const QString &mailAddress,
                             QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("privacyPolicy"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    const QColor green = QColor::fromRgba(AppColors::green);

    QHBoxLayout *first = centredRow(column);
    first->addWidget(line(i18n(QStringLiteral("According to ")),
                          QStringLiteral("privacyPolicyAccording"), this));
    auto *policy = new HyperlinkButton(i18n(QStringLiteral("Privacy Policy")), privacyPolicyUrl,
                                       green, getFontSizeSmall(), this);
    policy->setObjectName(QStringLiteral("privacyPolicyLink"));
    first->addWidget(policy);
    first->addStretch(1);

    QHBoxLayout *second = centredRow(column);
    second->addWidget(line(i18n(QStringLiteral("You can request the removal of personal data")),
                           QStringLiteral("privacyPolicyRemoval"), this));
    second->addStretch(1);

    QHBoxLayout *third = centredRow(column);
    third->addWidget(
        line(i18n(QStringLiteral("by mail ")), QStringLiteral("privacyPolicyByMail"), this));
    auto *mail = new HyperlinkButton(mailAddress, u"mailto:" + mailAddress, green,
                                     getFontSizeSmall(), this);
    mail->setObjectName(QStringLiteral("privacyPolicyMail"));
    third->addWidget(mail);
    third->addStretch(1);
}
