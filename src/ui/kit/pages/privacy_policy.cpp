/*
 * Stacks two text-and-link rows with a wrapping sentence between them. The constructor records
 * each row's layout and its two widgets in m_rows. resizeEvent goes through those records and
 * turns a row vertical when its pair no longer fits the width, and horizontal again when it does.
 */
#include "privacy_policy.h"

#include "i18n/translator.h"
#include "kit/buttons/hyperlink_button.h"
#include "kit/painting/app_colors.h"
#include "kit/painting/app_fonts.h"
#include "kit/painting/styles.h"

#include <QBoxLayout>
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

// A line of a text and a link, centred; where the window is too narrow for both side by side
// (long translations at 320 px) the link goes below the text instead of being cut.
QBoxLayout *centredRow(QVBoxLayout *column, QWidget *text, QWidget *link)
{
    auto *row = new QBoxLayout(QBoxLayout::LeftToRight);
    // With no spacing, the gap between text and link comes from the trailing space in the text.
    row->setSpacing(0);
    // The two stretches centre the pair while the row is horizontal. Once it is vertical they act
    // on the height, and the AlignHCenter of each widget does the centring.
    row->addStretch(1);
    row->addWidget(text, 0, Qt::AlignHCenter);
    row->addWidget(link, 0, Qt::AlignHCenter);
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

    QLabel *according = line(i18n(QStringLiteral("According to ")),
                             QStringLiteral("privacyPolicyAccording"), this);
    auto *policy = new HyperlinkButton(i18n(QStringLiteral("Privacy Policy")), privacyPolicyUrl,
                                       green, getFontSizeSmall(), this);
    policy->setObjectName(QStringLiteral("privacyPolicyLink"));
    m_rows.push_back({centredRow(column, according, policy), according, policy});

    QLabel *removal = line(i18n(QStringLiteral("You can request the removal of personal data")),
                           QStringLiteral("privacyPolicyRemoval"), this);
    // This sentence has no link beside it, so it wraps in narrow windows and needs no entry in
    // m_rows.
    removal->setWordWrap(true);
    removal->setAlignment(Qt::AlignHCenter);
    column->addWidget(removal);

    QLabel *byMail
        = line(i18n(QStringLiteral("by mail ")), QStringLiteral("privacyPolicyByMail"), this);
    // The address serves both as the visible text and, behind "mailto:", as the target.
    auto *mail = new HyperlinkButton(mailAddress, u"mailto:" + mailAddress, green,
                                     getFontSizeSmall(), this);
    mail->setObjectName(QStringLiteral("privacyPolicyMail"));
    m_rows.push_back({centredRow(column, byMail, mail), byMail, mail});
}

void PrivacyPolicy::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    bool changed = false;
    for (const Row &row : m_rows) {
        // Size hints are used instead of current widths, so the result does not depend on the
        // present direction and a row can turn back. Hints of 200 and 150 stack at a width of 320
        // but stay side by side at 350, since an exact fit is enough.
        const int needed = row.text->sizeHint().width() + row.link->sizeHint().width();
        const auto direction
            = needed > width() ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight;
        // The direction is set only when it differs, so ordinary resizing does not invalidate the
        // layout each time.
        if (row.layout->direction() != direction) {
            row.layout->setDirection(direction);
            changed = true;
        }
    }
    // A turned row changes the height this widget needs, so the parent layout has to ask again.
    if (changed)
        updateGeometry();
}
