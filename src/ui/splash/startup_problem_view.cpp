/*
 * Builds a page that explains a failed start: logo, title, explanation, optional technical reason
 * and buttons, stacked in one column on the gradient background. The kind selects the explanation
 * and, together with the presence of a retry callback, decides whether Retry appears. The view
 * takes no action itself; both callbacks are moved into the buttons that run them.
 */
#include "splash/startup_problem_view.h"

#include "i18n/translator.h"
#include "kit/buttons/primary_button.h"
#include "kit/buttons/secondary_button.h"
#include "kit/painting/app_colors.h"
#include "kit/painting/app_fonts.h"
#include "kit/painting/app_picture.h"
#include "kit/painting/gradient_background.h"
#include "kit/painting/styles.h"
#include "splash/splash_page.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

// Static, so the text can be had without a widget. It is translated at each call, in the language
// then current.
QString StartupProblemView::explanation(Kind kind)
{
    switch (kind) {
    case Kind::KeychainUnavailable:
        return i18n("The system keychain that protects your saved data is locked or does not "
                    "answer. Unlock it, then press Retry. Your saved data has not been changed.");
    case Kind::StoreUnreadable:
        return i18n("The application's saved data cannot be read. Check that the file can be "
                    "read, then press Retry. Your saved data has not been changed.");
    // Leaves the switch for the general text below. There is no default label, so a compiler that
    // checks enum switches can point out a newly added kind.
    case Kind::Other: break;
    }
    return i18n("Something went wrong while the application was starting.");
}

StartupProblemView::StartupProblemView(Kind kind, const QString &reason,
                                       std::function<void()> onRetry,
                                       std::function<void()> onQuit, QWidget *parent)
    : QWidget(parent)
    , m_kind(kind)
{
    setObjectName(QStringLiteral("startupProblem"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *background = new GradientBackground(this);
    outer->addWidget(background);
    auto *column = new QVBoxLayout(background);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(16);
    // This stretch and the one at the end share the spare height equally, which keeps the content
    // vertically centred.
    column->addStretch(1);
    // Same asset and same size, 210, as on the splash page.
    QLabel *logo = AppPicture(QString::fromUtf16(SplashPage::logo), 210).label(background);
    column->addWidget(logo, 0, Qt::AlignHCenter);

    auto *title = new QLabel(i18n("The application cannot start"), background);
    title->setObjectName(QStringLiteral("startupProblemTitle"));
    title->setFont(appFont(QStringLiteral("Open Sans"), 18, 600));
    title->setWordWrap(true);
    title->setAlignment(Qt::AlignCenter);
    column->addWidget(title);

    auto *text = new QLabel(explanation(kind), background);
    text->setObjectName(QStringLiteral("startupProblemText"));
    text->setTextFormat(Qt::PlainText);
    text->setFont(appFont(QStringLiteral("Roboto"), getFontSizeMedium()));
    text->setWordWrap(true);
    text->setAlignment(Qt::AlignCenter);
    column->addWidget(text);

    // The reason as the system gave it: for a support request, never a secret.
    auto *details = new QLabel(reason, background);
    details->setObjectName(QStringLiteral("startupProblemReason"));
    // Plain text keeps markup characters in the reason visible: a "<" is shown as it is and not
    // read as a tag.
    details->setTextFormat(Qt::PlainText);
    details->setTextInteractionFlags(Qt::TextSelectableByMouse);
    details->setFont(appFont(QStringLiteral("Roboto"), getFontSizeSmall()));
    details->setWordWrap(true);
    details->setAlignment(Qt::AlignCenter);
    // A palette is a value, so the copy is changed in one role and then set back; the label's
    // other colours stay as they were.
    QPalette grey = details->palette();
    grey.setColor(QPalette::WindowText, QColor::fromRgba(AppColors::black60));
    details->setPalette(grey);
    // A hidden label takes no room in the layout, so an empty reason leaves no gap.
    details->setVisible(!reason.isEmpty());
    column->addWidget(details);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    buttons->addStretch(1);
    auto *quit = new SecondaryButton(i18n("Quit"), std::move(onQuit), 120, 48, true, 18);
    quit->setObjectName(QStringLiteral("startupProblemQuit"));
    buttons->addWidget(quit);
    // Both conditions count: a KeychainUnavailable page built with an empty onRetry has only Quit.
    // The callback is tested before it is moved from.
    if (kind != Kind::Other && onRetry) {
        auto *retry = new PrimaryButton(i18n("Retry"), std::move(onRetry), 120);
        retry->setObjectName(QStringLiteral("startupProblemRetry"));
        buttons->addWidget(retry);
    }
    buttons->addStretch(1);
    // The row and its buttons have no parent until this call. Attaching the row to the column
    // gives them the background widget as parent, and with it an owner.
    column->addLayout(buttons);
    column->addStretch(1);
}
