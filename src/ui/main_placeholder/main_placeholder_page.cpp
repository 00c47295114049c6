/*
 * Lays out a static page with the logo, three lines of text about the current login and two
 * buttons that run the callbacks given to the constructor. The texts are set once and no label is
 * kept, so showing another login takes a new page.
 */
#include "main_placeholder/main_placeholder_page.h"

#include "i18n/translator.h"
#include "kit/buttons/primary_button.h"
#include "kit/buttons/secondary_button.h"
#include "kit/painting/app_fonts.h"
#include "kit/painting/app_picture.h"

#include <QLabel>
#include <QVBoxLayout>

MainPlaceholderPage::MainPlaceholderPage(const QString &employee, const QString &sipLogin,
                                         const QString &host, std::function<void()> onLogout,
                                         std::function<void()> onAbout, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("mainPlaceholder"));
    // A QWidget subclass does not paint a style sheet background without this attribute.
    setAttribute(Qt::WA_StyledBackground);
    // The selector matches the object name set above, so the white stays on this page and is not
    // inherited by the labels and buttons. Renaming the object means changing the selector too.
    setStyleSheet(QStringLiteral("#mainPlaceholder { background: white; }"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(12);
    // Shares the spare height equally with the stretch before the buttons, which centres the logo
    // and texts in the space above them.
    column->addStretch(1);
    column->addWidget(AppPicture(QStringLiteral("assets/images/logo/logo_big.svg"), 210).label(this),
                      0, Qt::AlignHCenter);
    auto *title = new QLabel(i18n("Signed in as"), this);
    title->setObjectName(QStringLiteral("signedInTitle"));
    title->setFont(appFont(QStringLiteral("Open Sans"), 16));
    title->setAlignment(Qt::AlignCenter);
    column->addWidget(title);
    auto *who = new QLabel(employee, this);
    who->setObjectName(QStringLiteral("signedInEmployee"));
    who->setFont(appFont(QStringLiteral("Open Sans"), 20, 600));
    who->setAlignment(Qt::AlignCenter);
    column->addWidget(who);
    auto *sip = new QLabel(sipLogin + u" · " + host, this);
    sip->setObjectName(QStringLiteral("signedInSip"));
    sip->setFont(appFont(QStringLiteral("Roboto"), 16));
    sip->setAlignment(Qt::AlignCenter);
    column->addWidget(sip);
    column->addStretch(1);
    auto *about = new SecondaryButton(i18n("About"), std::move(onAbout), 0, 48);
    // Built without a parent, so it is attached to the page here.
    about->setParent(this);
    about->setObjectName(QStringLiteral("aboutButton"));
    about->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    column->addWidget(about);
    auto *logout = new PrimaryButton(i18n("Logout"), std::move(onLogout), 0, 48);
    logout->setParent(this);
    logout->setObjectName(QStringLiteral("logoutButton"));
    logout->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    column->addWidget(logout);
}
