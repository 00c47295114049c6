/*
 * Turns core and call state into banners that stay while a condition holds and snack bars that
 * appear once. render() compares the incoming states with the ones saved last time, so it must
 * save them only after showOneShots() has run. Banners go through setBanner(), which builds a
 * widget on first use, keeps it for reuse and fades it with an opacity effect. The version bar's
 * colour and text are fixed when it is built, so a new severity or language replaces it.
 * updateHeight() fits the whole area to the tallest banner that is not hidden.
 */
#include "core_notifications_view.h"

#include "config/app_config.h"
#include "desktop/uri_helper.h"
#include "i18n/translator.h"
#include "kit/notices/snack_bar_alert.h"
#include "kit/notices/snack_bar_info.h"
#include "kit/notices/top_notification.h"
#include "kit/painting/app_fonts.h"
#include "kit/painting/app_picture.h"
#include "kit/painting/styles.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPropertyAnimation>
#include <QStackedLayout>
#include <QTimer>

int CoreNotificationsView::fadeInMs = 100;
int CoreNotificationsView::fadeOutMs = 2000;

namespace {
// The new-version bar: the system-update picture and, in white, the text, a blank and the
// underlined link "by link".
class NewVersionBar final : public QWidget
{
public:
    NewVersionBar(const QColor &colour, QWidget *parent)
        : QWidget(parent)
        , m_colour(colour)
    {
        setObjectName(QStringLiteral("newVersionBanner"));
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(10, 10, 10, 10);
        row->setSpacing(10);
        const AppPicture icon{QStringLiteral("assets/images/kit/system_update.svg"), std::nullopt,
                              24.0, QColor(Qt::white)};
        auto *picture = icon.label(this);
        row->addWidget(picture, 0, Qt::AlignVCenter);
        auto *text = new QLabel(this);
        text->setObjectName(QStringLiteral("newVersionText"));
        text->setTextFormat(Qt::RichText);
        text->setWordWrap(true);
        text->setAlignment(Qt::AlignCenter);
        text->setFont(appFont(QStringLiteral("Open Sans"), getFontSizeMedium()));
        text->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
        // Our own translated texts, escaped all the same: a table must not inject markup.
        text->setText(u"<span style=\"color:#ffffff\">"
                      + i18n("There is a newer version available for downloading").toHtmlEscaped()
                      + u" <a href=\"download\" style=\"color:#ffffff; text-decoration:underline\">"
                      + i18n("by link").toHtmlEscaped() + u"</a></span>");
        text->setProperty("plainText",
                          QString(i18n("There is a newer version available for downloading") + u' '
                                  + i18n("by link")));
        // The href is only a marker: the label does not open it, and the address is worked out
        // from the configuration when the link is activated.
        connect(text, &QLabel::linkActivated, this, [this] {
            UriHelper::launch(this, CoreNotificationsView::downloadLink());
        });
        text->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        row->addWidget(text, 1, Qt::AlignVCenter);
        // As much room on the right as the picture takes on the left: the text stays centred.
        row->addSpacing(icon.size().width());
    }

protected:
    void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(rect(), m_colour); }

private:
    QColor m_colour;
};
} // namespace

CoreNotificationsView::CoreNotificationsView(std::function<void(CoreEvent)> addCore,
                                             std::function<void(VoIPEvent)> addVoIP,
                                             QWidget *parent)
    : QWidget(parent)
    , m_addCore(std::move(addCore))
    , m_addVoIP(std::move(addVoIP))
{
    setObjectName(QStringLiteral("coreNotifications"));
    m_stack = new QStackedLayout(this);
    // StackAll keeps all the banners visible at once; the default mode would show only the current
    // one.
    m_stack->setStackingMode(QStackedLayout::StackAll);
    m_stack->setContentsMargins(0, 0, 0, 0);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    updateHeight();
    connect(&translator.get(), &Translator::languageChanged, this,
            &CoreNotificationsView::rebuildBanners);
}

QColor CoreNotificationsView::severityColor(NewVersionSeverity severity)
{
    switch (severity) {
    case NewVersionSeverity::minor: return QColor::fromRgba(0xFF4BAE50);
    case NewVersionSeverity::major: return QColor::fromRgba(0xFFF2994A);
    case NewVersionSeverity::critical: return QColor::fromRgba(0xFFEB5757);
    case NewVersionSeverity::none: break;
    }
    return {};
}

QString CoreNotificationsView::downloadLink()
{
    return appConfig->stage().webSite + u"/download/";
}

void CoreNotificationsView::render(const CoreState &core, const VoIPState &voip)
{
    showOneShots(core, voip);
    setBanner(pbxBanner, !(voip.kamailioTransportStatus == KamailioTransportStatus::connected
                           && core.isInternetAvailable));
    // A bar keeps its colour for life, so minor turning critical drops the old one and clears
    // m_shown; setBanner() below then sees a change from out to in and builds a new bar.
    if (core.newVersionSeverity != m_severity && core.newVersionSeverity != NewVersionSeverity::none
        && m_banners[versionBanner]) {
        // Another colour: the bar is made again.
        QWidget *old = m_banners[versionBanner];
        m_stack->removeWidget(old);
        old->hide();
        old->deleteLater();
        m_banners[versionBanner] = nullptr;
        m_shown[versionBanner] = false;
    }
    // Stored before setBanner(), because makeBanner() takes the colour from it. none is not
    // stored, so a bar that is fading out still matches its severity and can be reused if that
    // returns.
    if (core.newVersionSeverity != NewVersionSeverity::none)
        m_severity = core.newVersionSeverity;
    setBanner(versionBanner, core.newVersionSeverity != NewVersionSeverity::none);
    setBanner(mediaBanner, core.mediaDeviceAccessError);
    m_lastCore = core;
    m_lastVoIPError = voip.voIPError;
}

void CoreNotificationsView::showOneShots(const CoreState &core, const VoIPState &voip)
{
    QPointer<CoreNotificationsView> self(this);
    // The view is both the timer's context and a guarded pointer, so a notice still waiting when
    // the view is destroyed is dropped.
    auto later = [self](std::function<void(QWidget *)> show) {
        QTimer::singleShot(0, self.data(), [self, show] {
            if (self)
                show(self);
        });
    };
    // With a saved result of true, another true shows nothing; after a reset to empty, the next
    // true counts as new. On the first render any present result does.
    const bool newSave = core.isSaveSettingsToCloudSuccess.has_value()
                         && (!m_lastCore
                             || m_lastCore->isSaveSettingsToCloudSuccess
                                    != core.isSaveSettingsToCloudSuccess);
    if (newSave) {
        if (*core.isSaveSettingsToCloudSuccess)
            later([](QWidget *w) { SnackBarInfo(w, i18n("Settings saved successfully")); });
        else
            later([](QWidget *w) {
                SnackBarAlert(w, i18n("Oops! Something went wrong while saving the settings"));
            });
        m_addCore(CoreResetSaveSettingsToCloudSuccessEvent{});
    }
    if (voip.voIPError && voip.voIPError != m_lastVoIPError) {
        // The text is made now and captured by value: voip is a reference that need not outlive
        // this call.
        const QString text = noticeText(*voip.voIPError);
        later([text](QWidget *w) { SnackBarAlert(w, text); });
        m_addVoIP(SetVoIPErrorEvent{std::nullopt});
    }
    if (core.isSelectAudioDeviceError && !(m_lastCore && m_lastCore->isSelectAudioDeviceError)) {
        later([](QWidget *w) {
            SnackBarAlert(w, i18n("An error occurred while changing one of the audio devices"));
        });
        m_addCore(CoreResetSaveSettingsToCloudSuccessEvent{});
    }
}

bool CoreNotificationsView::isShown(Banner banner) const
{
    return m_shown[banner];
}

QWidget *CoreNotificationsView::makeBanner(Banner banner)
{
    switch (banner) {
    case pbxBanner: {
        auto *w = new TopNotification(QStringLiteral("Unable to establish connection with PBX "
                                                     "servers"),
                                      QStringLiteral("assets/images/kit/phone_link_off.svg"),
                                      QColor::fromRgba(pbxColor), this);
        w->setObjectName(QStringLiteral("pbxBanner"));
        return w;
    }
    case versionBanner: return new NewVersionBar(severityColor(m_severity), this);
    case mediaBanner: {
        auto *w = new TopNotification(QStringLiteral("The speakers or microphone are not "
                                                     "detected or are not working"),
                                      QStringLiteral("assets/images/kit/mic_off.svg"),
                                      QColor::fromRgba(mediaColor), this);
        w->setObjectName(QStringLiteral("mediaBanner"));
        return w;
    }
    }
    return nullptr;
}

// Moves one banner towards in or out; a repeated call with the same value changes nothing, so
// render() can call it for every state. m_shown holds the target, not the visible result: it is
// already false while a banner is still fading out.
void CoreNotificationsView::setBanner(Banner banner, bool shown)
{
    if (m_shown[banner] == shown)
        return;
    m_shown[banner] = shown;
    QPointer<QWidget> widget = m_banners[banner];
    if (!shown && !widget)
        return;
    if (shown) {
        if (!widget) {
            widget = makeBanner(banner);
            m_banners[banner] = widget;
            // Keep the order: a later banner lies over an earlier one.
            int at = 0;
            // With only the pbx banner built, the media banner gets position 1; with both earlier
            // ones built, 2.
            for (int i = 0; i < banner; ++i)
                if (m_banners[i])
                    ++at;
            m_stack->insertWidget(at, widget);
        }
        widget->show();
    }
    // Raised in enum order, so the last one ends on top whichever was shown most recently.
    for (int i = 0; i < 3; ++i)
        if (m_banners[i])
            m_banners[i]->raise();
    auto *effect = qobject_cast<QGraphicsOpacityEffect *>(widget->graphicsEffect());
    if (!effect) {
        effect = new QGraphicsOpacityEffect(widget);
        // A new effect starts at the opposite end of the fade; one left from an interrupted fade
        // keeps the opacity it had reached.
        effect->setOpacity(shown ? 0.0 : 1.0);
        widget->setGraphicsEffect(effect);
    }
    // Two animations on one opacity would fight, and the older one could finish last.
    for (auto *running : effect->findChildren<QPropertyAnimation *>())
        running->stop();
    const int ms = shown ? fadeInMs : fadeOutMs;
    if (ms <= 0) {
        effect->setOpacity(shown ? 1.0 : 0.0);
        if (!shown)
            widget->hide();
        else
            widget->setGraphicsEffect(nullptr);
        updateHeight();
        return;
    }
    auto *fade = new QPropertyAnimation(effect, "opacity", effect);
    fade->setDuration(ms);
    // A banner that turns back at 0.4 goes on from 0.4, so it does not jump.
    fade->setStartValue(effect->opacity());
    fade->setEndValue(shown ? 1.0 : 0.0);
    QPointer<CoreNotificationsView> self(this);
    connect(fade, &QPropertyAnimation::finished, this, [self, widget, banner, shown] {
        // A fade that finishes after the target has changed must not hide the banner or drop the
        // effect that the newer fade is using.
        if (!self || !widget || self->m_shown[banner] != shown)
            return;
        if (!shown)
            widget->hide();
        else
            // A shown banner drops its effect: the effect's cached picture of the banner would
            // otherwise outlive a change of the banner's height (a strip of colour and a blank).
            widget->setGraphicsEffect(nullptr);
        self->updateHeight();
    });
    fade->start(QAbstractAnimation::DeleteWhenStopped);
    // The area grows at the start of a fade in; on a fade out the widget is not hidden yet, so its
    // room stays until the fade has finished.
    updateHeight();
}

void CoreNotificationsView::rebuildBanners()
{
    for (int i = 0; i < 3; ++i) {
        if (!m_banners[i])
            continue;
        m_stack->removeWidget(m_banners[i]);
        m_banners[i]->deleteLater();
        m_banners[i] = nullptr;
        const bool shown = m_shown[i];
        // Set to false so that setBanner() sees a change. The zero duration below makes the
        // replacement appear without a fade, and the shared static is put back straight after.
        m_shown[i] = false;
        if (shown) {
            const int fade = fadeInMs;
            fadeInMs = 0;
            setBanner(Banner(i), true);
            fadeInMs = fade;
        }
    }
    updateHeight();
}

void CoreNotificationsView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    updateHeight();
}

void CoreNotificationsView::updateHeight()
{
    int h = 0;
    // Before the first layout the width can be 0; 400 is used then, so that wrapped text still
    // gets a height.
    const int w = width() > 0 ? width() : 400;
    for (const QPointer<QWidget> &banner : m_banners) {
        // isHidden() looks only at the banner's own flag, so this works before the window is
        // shown.
        if (!banner || banner->isHidden())
            continue;
        // The banners overlap, so heights of 44 and 64 give 64, not 108.
        h = qMax(h, banner->hasHeightForWidth() ? banner->heightForWidth(w)
                                                : banner->sizeHint().height());
    }
    setFixedHeight(h);
}
