/*
 * Builds the settings menu from one table of rows and opens the matching screen when a row is
 * clicked. rebuild makes the whole page anew, at construction and after each language change, and
 * puts an event filter on the rows and the version label. A left-button release then travels
 * through eventFilter to openRow or copyVersion. openRow gives each screen a callback to
 * returnButtonHandler, which asks the core for the upload and pops the navigator. The table order,
 * the row index stored on the widget and the cases in openRow must agree.
 */
#include "settings/settings_view.h"

#include "i18n/translator.h"
#include "kit/navigation/navigator.h"
#include "kit/notices/snack_bar_info.h"
#include "kit/pages/simple_page.h"
#include "kit/painting/app_fonts.h"
#include "kit/painting/app_icons.h"
#include "kit/painting/styles.h"
#include "settings/settings_screens.h"
#include "version/app_version.h"

#include <QClipboard>
#include <QEvent>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QTimer>
#include <QVBoxLayout>

namespace {
struct Row
{
    // The untranslated text, which serves as the key for i18n. Translation happens in rebuild, so
    // the same table serves each language.
    const char *title;
    // Serves three uses: the icon lookup, the end of the row's object name (settingsRow_phone, for
    // example) and the key that rowIcons returns.
    const char16_t *icon;
};
// The position is the index openRow switches on: "VoIP settings" stands at 4 and case 4 makes
// VoIPSettingsView. Move or insert a row only together with its case.
const Row kRows[] = {
    {"Application settings", u"settings"},   {"Notifications and sounds", u"notification"},
    {"Vantrel settings", u"vantrel"},        {"Call history settings", u"call_history"},
    {"VoIP settings", u"phone"},             {"Power Dialer settings", u"powerDialer"},
};
} // namespace

SettingsView::SettingsView(SettingsContext context, QWidget *parent)
    : QWidget(parent)
    , m_context(std::move(context))
{
    setObjectName(QString::fromUtf16(routeName));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The layout must exist by now, since rebuild adds the page through layout().
    rebuild();
    connect(&translator.get(), &Translator::languageChanged, this, [this] { rebuild(); });
}

QStringList SettingsView::rowIcons()
{
    QStringList out;
    for (const Row &row : kRows)
        out << QString::fromUtf16(row.icon);
    return out;
}

void SettingsView::rebuild()
{
    // Read before the delete, because m_page is a QPointer and turns null with it. Deleting null
    // on the first run does nothing.
    const bool again = m_page != nullptr;
    delete m_page;
    auto *body = new QWidget;
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 8);
    column->setSpacing(0);
    for (int i = 0; i < int(std::size(kRows)); ++i) {
        auto *row = new QWidget(body);
        row->setObjectName(u"settingsRow_" + QString::fromUtf16(kRows[i].icon));
        row->setCursor(Qt::PointingHandCursor);
        // Stored as a dynamic property so that one filter can serve the rows. A widget without it
        // yields an invalid QVariant, which keeps row 0 distinct from no row.
        row->setProperty("settingsRow", i);
        row->installEventFilter(this);
        row->setMinimumHeight(56);
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(8, 4, 8, 4);
        auto *icon = new QLabel(row);
        const AppPicture picture = AppIcons::settingsIcon(QString::fromUtf16(kRows[i].icon));
        icon->setPixmap(picture.pixmap(devicePixelRatioF()));
        icon->setAlignment(Qt::AlignCenter);
        auto *title = new QLabel(i18n(kRows[i].title), row);
        title->setObjectName(QStringLiteral("settingsRowTitle"));
        title->setTextFormat(Qt::PlainText);
        title->setWordWrap(true);
        title->setFont(appFont(QStringLiteral("Roboto"), getFontSizeMedium()));
        // The stretches 2, 8 and 2 share the free width in twelfths: of 600 pixels the icon gets
        // about 100, the title 400 and the empty end 100.
        line->addWidget(icon, 2);
        line->addWidget(title, 8);
        line->addStretch(2);
        column->addWidget(row);
        auto *divider = new QFrame(body);
        divider->setFrameShape(QFrame::HLine);
        // Qt reads eight digits as alpha first: 1F is 31 of 255, so the line is black at about 12
        // percent.
        divider->setStyleSheet(QStringLiteral("color: #1F000000;"));
        column->addWidget(divider);
    }
    column->addStretch(1);
    // The label stays empty while no version information is there; fullName is asked only when
    // info() yields something.
    auto *version = new QLabel(appVersion->info() ? appVersion->fullName() : QString(), body);
    version->setObjectName(QStringLiteral("settingsVersion"));
    version->setTextFormat(Qt::PlainText);
    version->setWordWrap(true);
    version->setAlignment(Qt::AlignHCenter);
    version->setContentsMargins(12, 0, 12, 0);
    version->setFont(appFont(QStringLiteral("Roboto"), getFontSizeSmall()));
    version->setCursor(Qt::PointingHandCursor);
    version->installEventFilter(this);
    column->addWidget(version);
    m_page = new SimplePage(body, QStringLiteral("Settings"), {}, this);
    layout()->addWidget(m_page);
    // The first page appears together with the view. A replacement may be made while the view is
    // already on screen, so it is shown explicitly.
    if (again)
        m_page->show();
}

bool SettingsView::eventFilter(QObject *watched, QEvent *event)
{
    // The type is tested first because the cast to QMouseEvent is valid only for a mouse event.
    // Handled releases return true and go no further; other events take the base class's path.
    if (event->type() == QEvent::MouseButtonRelease
        && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
        if (watched->objectName() == u"settingsVersion") {
            copyVersion();
            return true;
        }
        const QVariant row = watched->property("settingsRow");
        if (row.isValid()) {
            openRow(row.toInt());
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void SettingsView::copyVersion()
{
    QGuiApplication::clipboard()->setText(appVersion->fullName());
    QPointer<SettingsView> self(this);
    // The notice waits for the next turn of the event loop, after the mouse release has been
    // handled. With this as context, the call is dropped if the view is destroyed first.
    QTimer::singleShot(0, this, [self] {
        if (self)
            SnackBarInfo(self, i18n("Version copied to clipboard"));
    });
}

void SettingsView::returnButtonHandler()
{
    // The event is added before the pop. A core that is absent or closed skips only the upload;
    // the navigation still happens.
    if (m_context.core && !m_context.core->isClosed())
        m_context.core->add(CoreSaveSettingsToCloudEvent{true});
    // The screen goes at once; the upload does not hold it.
    if (Navigator *navigator = Navigator::of(this))
        navigator->pop();
}

void SettingsView::openRow(int index)
{
    // Looked up before a screen is created, so leaving here abandons no parentless widget.
    Navigator *navigator = Navigator::of(this);
    if (!navigator)
        return;
    // The screen keeps this callback and may outlive the view, so it holds a QPointer and does
    // nothing once the view is gone.
    QPointer<SettingsView> self(this);
    auto back = [self] {
        if (self)
            self->returnButtonHandler();
    };
    QWidget *screen = nullptr;
    QString name;
    switch (index) {
    case 0:
        screen = new ApplicationSettingsView(m_context, back);
        name = QString::fromUtf16(ApplicationSettingsView::routeName);
        break;
    case 1:
        screen = new NotificationsAndSoundsSettingsView(m_context, back);
        name = QString::fromUtf16(NotificationsAndSoundsSettingsView::routeName);
        break;
    case 2:
        screen = new VantrelSettingsView(m_context, back);
        name = QString::fromUtf16(VantrelSettingsView::routeName);
        break;
    case 3:
        screen = new CallHistorySettingsView(m_context, back);
        name = QString::fromUtf16(CallHistorySettingsView::routeName);
        break;
    case 4:
        screen = new VoIPSettingsView(m_context, back);
        name = QString::fromUtf16(VoIPSettingsView::routeName);
        break;
    case 5:
        screen = new PowerDialerSettingsView(m_context, back);
        name = QString::fromUtf16(PowerDialerSettingsView::routeName);
        break;
    // Any index outside 0 to 5 leaves before the push, so the navigator is not handed a null
    // screen.
    default:
        return;
    }
    navigator->push(screen, name);
}
