#include "about/about_view.h"

#include "about/licenses_view.h"
#include "config/app_config.h"
#include "helpers/str_helper.h"
#include "i18n/translator.h"
#include "kit/buttons/hyperlink_button.h"
#include "kit/navigation/navigator.h"
#include "kit/notices/snack_bar_info.h"
#include "kit/pages/simple_page.h"
#include "kit/painting/app_colors.h"
#include "kit/painting/app_fonts.h"
#include "kit/painting/app_picture.h"
#include "kit/painting/styles.h"
#include "version/app_version.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

AboutView::AboutView(std::function<void()> onLeft, QWidget *parent)
    : QWidget(parent)
    , m_onLeft(std::move(onLeft))
{
    setObjectName(QStringLiteral("aboutView"));
    // Created without a parent: scroll->setWidget() below takes ownership.
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(30, 0, 30, 0);
    column->addSpacing(25);
    column->addWidget(AppPicture(QStringLiteral("assets/images/mibo/Mibo9.svg"), 160).label(content),
                      0, Qt::AlignHCenter);
    column->addSpacing(25);
    auto *title = new QLabel(QStringLiteral("Calvora Tellafon"), content);
    title->setObjectName(QStringLiteral("aboutTitle"));
    title->setFont(appFont(QStringLiteral("Roboto"), getFontSizeExtraLarge(), 600));
    column->addWidget(title, 0, Qt::AlignHCenter);
    auto *description = new QLabel(
        i18n("Communicate with users through the channel that suits them best: by phone or in "
           "messengers. All calls and messages are routed to a single interface. Get valuable "
           "customer insights. Save about 5 hours of working time per month per manager."),
        content);
    description->setObjectName(QStringLiteral("aboutDescription"));
    description->setWordWrap(true);
    description->setAlignment(Qt::AlignCenter);
    description->setFont(appFont(QStringLiteral("Roboto"), getFontSizeMedium()));
    column->addWidget(description);
    auto *terms = new HyperlinkButton(StrHelper::ellipsis(40, i18n("Terms of Use")),
                                      appConfig->stage().webSite + u"/terms-of-use/",
                                      QColor::fromRgba(AppColors::green), getFontSizeMedium(),
                                      content);
    terms->setObjectName(QStringLiteral("aboutTerms"));
    column->addWidget(terms, 0, Qt::AlignHCenter);
    column->addSpacing(10);
    auto *licenses = new QLabel(i18n("Licenses"), content);
    licenses->setObjectName(QStringLiteral("aboutLicenses"));
    licenses->setToolTip(i18n("Licenses"));
    QFont underlined = appFont(QStringLiteral("Roboto"), getFontSizeMedium());
    underlined.setUnderline(true);
    licenses->setFont(underlined);
    licenses->setStyleSheet(QStringLiteral("color: #4BAE50;"));
    licenses->setCursor(Qt::PointingHandCursor);
    // QLabel has no clicked signal, so eventFilter() catches the release and matches the object
    // name set above; a new name has to be changed in both places.
    licenses->installEventFilter(this);
    column->addWidget(licenses, 0, Qt::AlignHCenter);
    // Takes the spare height, so the texts stay at the top when the viewport is taller than they
    // are.
    column->addStretch(1);

    auto *scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("aboutScroll"));
    // Lets content follow the viewport width, so the wrapped description reflows when the window
    // is resized.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(content);

    auto *body = new QWidget;
    auto *bodyColumn = new QVBoxLayout(body);
    bodyColumn->setContentsMargins(0, 0, 0, 12);
    // The stretch gives the scroll area all the free height; the labels added after it stay in
    // view while the text scrolls.
    bodyColumn->addWidget(scroll, 1);
    // fullName() is asked for only when info() holds something; otherwise the label starts out
    // empty.
    auto *version = new QLabel(appVersion->info() ? appVersion->fullName() : QString(), body);
    version->setObjectName(QStringLiteral("aboutVersion"));
    version->setFont(appFont(QStringLiteral("Roboto"), getFontSizeSmall()));
    version->setCursor(Qt::PointingHandCursor);
    version->installEventFilter(this);
    // The full version text is long: at narrow widths it wraps instead of being cut.
    version->setWordWrap(true);
    version->setAlignment(Qt::AlignHCenter);
    version->setContentsMargins(12, 0, 12, 0);
    bodyColumn->addWidget(version);
    auto *rights = new QLabel(QString::fromUtf16(copyright) + u' ' + i18n("All rights reserved."), body);
    rights->setObjectName(QStringLiteral("aboutCopyright"));
    rights->setFont(appFont(QStringLiteral("Roboto"), getFontSizeSmall()));
    rights->setWordWrap(true);
    rights->setAlignment(Qt::AlignHCenter);
    rights->setContentsMargins(12, 0, 12, 0);
    bodyColumn->addWidget(rights);

    auto *page = new SimplePage(body, QStringLiteral("About"), [this] { back(); }, this);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(page);
}

bool AboutView::eventFilter(QObject *watched, QEvent *event)
{
    // The event type is checked first, which is what makes the cast to QMouseEvent valid. Anything
    // but a left-button release goes on to the base class.
    if (event->type() == QEvent::MouseButtonRelease
        && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
        if (watched->objectName() == u"aboutVersion") {
            copyVersion();
            return true;
        }
        if (watched->objectName() == u"aboutLicenses") {
            // Without a navigator no page is created, yet the release still counts as handled.
            if (Navigator *navigator = Navigator::of(this))
                navigator->push(new LicensesView, QString::fromUtf16(LicensesView::routeName));
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void AboutView::copyVersion()
{
    QGuiApplication::clipboard()->setText(appVersion->fullName());
    QPointer<AboutView> self(this);
    // Waits for the next turn of the event loop, so the label's release event is finished before
    // the notice appears. With this as the context object, Qt drops the call if the view is
    // destroyed first.
    QTimer::singleShot(0, this, [self] {
        if (self)
            SnackBarInfo(self, i18n("Version copied to clipboard"));
    });
}

void AboutView::back()
{
    // Copied to a local so that nothing after pop() reads a member, in case popping destroys this
    // view. The callback runs even when there is no navigator to pop from.
    auto onLeft = m_onLeft;
    if (Navigator *navigator = Navigator::of(this))
        navigator->pop();
    if (onLeft)
        onLeft();
}
