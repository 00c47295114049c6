/*
 * Centres the mascot, a fixed translated sentence and a reload button in one column. The page does
 * no reloading itself: the callback it is given is moved into the button.
 */
#include "error_page.h"

#include "i18n/translator.h"
#include "kit/buttons/primary_button.h"
#include "kit/painting/app_picture.h"

#include <QLabel>
#include <QVBoxLayout>

ErrorPage::ErrorPage(const QString &text, std::function<void()> onReload, QWidget *parent)
    : QWidget(parent)
    , m_text(text)
{
    setObjectName(QStringLiteral("errorPage"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addStretch(1);

    auto *picture = AppPicture(QString::fromUtf16(mascot), 200.0).label(this);
    picture->setObjectName(QStringLiteral("errorPagePicture"));
    column->addSpacing(30);
    column->addWidget(picture, 0, Qt::AlignHCenter);

    auto *message = new QLabel(i18n(QString::fromUtf16(sentence)), this);
    message->setObjectName(QStringLiteral("errorPageText"));
    message->setTextFormat(Qt::PlainText);
    message->setWordWrap(true);
    message->setAlignment(Qt::AlignCenter);
    // Lets the user select and copy the sentence, which a label does not allow by default.
    message->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    message->setContentsMargins(30, 30, 30, 30);
    column->addWidget(message);

    auto *reload = new PrimaryButton(i18n(QStringLiteral("Reload")), std::move(onReload), 160, 48,
                                     true, 18, 400, this);
    reload->setObjectName(QStringLiteral("errorPageReload"));
    // 20 here and the button's margin of 10 make a gap of 30 below the message.
    column->addSpacing(30 - 10); // the button's own margin gives the rest
    column->addWidget(reload, 0, Qt::AlignHCenter);
    // The same margin counts below the button: 10 + 10 leaves 20 under it before the stretch.
    column->addSpacing(20 - 10);
    column->addStretch(1);
}
