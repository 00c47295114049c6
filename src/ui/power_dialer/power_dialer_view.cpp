/*
 * Shows the bar that steers the power dialer: a title, a countdown line and the play, next and
 * pause buttons. The buttons just add events to the bloc; the bar itself changes when the bloc
 * reports a state to render(), which sets texts, visibility and height anew from it. render() also
 * keeps the last two states, and maybeOpenCallScreen(), called at its end, compares them to open
 * the call screen when a countdown has run out. Inside the call view the bar has white ink, paints
 * no ground and never opens that screen.
 */
#include "power_dialer/power_dialer_view.h"

#include "helpers/transformer_helper.h"
#include "i18n/translator.h"
#include "kit/navigation/navigator.h"
#include "kit/painting/app_colors.h"
#include "kit/painting/app_fonts.h"
#include "kit/painting/app_picture.h"
#include "power_dialer/power_dialer_bloc.h"
#include "voip/voip_bloc.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

namespace {
constexpr QRgb kGround = 0x2E000000; // black at 18 %
const QString kFamily = QStringLiteral("Open Sans");
} // namespace

PowerDialerButton::PowerDialerButton(const QString &iconAsset, double iconSize,
                                     const QString &tooltip, std::function<void()> onPressed,
                                     QWidget *parent)
    : QAbstractButton(parent)
    , m_iconAsset(iconAsset)
    , m_iconSize(iconSize)
{
    setFixedSize(30, 30);
    setCursor(Qt::PointingHandCursor);
    setToolTip(tooltip);
    connect(this, &QAbstractButton::clicked, this, [onPressed = std::move(onPressed)] {
        if (onPressed)
            onPressed();
    });
}

void PowerDialerButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(isDown() ? QColor(0xE6, 0xE6, 0xE6) : QColor(Qt::white));
    p.drawEllipse(QRectF(rect()));
    const AppPicture icon(m_iconAsset, m_iconSize, m_iconSize, QColor::fromRgba(AppColors::black85));
    const QPixmap pixmap = icon.pixmap(devicePixelRatioF());
    const QSizeF size = icon.size();
    // The target is in logical pixels and the source in the pixmap's own, so a sharper pixmap is
    // scaled to fit: at ratio 2, 36 px land on 18. An icon of 18 px sits (30 - 18) / 2 = 6 px from
    // the edges.
    p.drawPixmap(QRectF((width() - size.width()) / 2, (height() - size.height()) / 2,
                        size.width(), size.height()),
                 pixmap, QRectF(pixmap.rect()));
}

PowerDialerView::PowerDialerView(PowerDialerBloc &bloc, bool isInCallView,
                                 OpenCallScreen openCallScreen, QWidget *parent)
    : QWidget(parent)
    , m_bloc(bloc)
    , m_isInCallView(isInCallView)
    , m_openCallScreen(std::move(openCallScreen))
{
    setObjectName(QStringLiteral("powerDialerView"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // A separate child holds all the widgets, so render() can hide them together while the view
    // itself stays and goes on receiving states.
    m_content = new QWidget(this);
    m_content->setObjectName(QStringLiteral("powerDialerContent"));
    outer->addWidget(m_content);

    const QColor ink = m_isInCallView ? QColor(Qt::white) : QColor::fromRgba(AppColors::black85);
    auto *row = new QHBoxLayout(m_content);
    row->setContentsMargins(16, 0, 16, 0);
    row->setSpacing(8);
    m_icon = AppPicture(QStringLiteral("assets/images/powerDialer.svg"), 16, std::nullopt, ink)
                 .label(m_content);
    m_icon->setObjectName(QStringLiteral("powerDialerIcon"));
    row->addWidget(m_icon, 0, Qt::AlignVCenter);

    auto *texts = new QVBoxLayout;
    texts->setSpacing(0);
    texts->setContentsMargins(0, 0, 0, 0);
    m_title = new QLabel(m_content);
    m_title->setObjectName(QStringLiteral("powerDialerTitle"));
    m_subtitle = new QLabel(m_content);
    m_subtitle->setObjectName(QStringLiteral("powerDialerSubtitle"));
    for (QLabel *label : {m_title, m_subtitle}) {
        label->setTextFormat(Qt::PlainText);
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, ink);
        label->setPalette(palette);
        texts->addWidget(label);
    }
    texts->setAlignment(Qt::AlignVCenter);
    row->addLayout(texts, 1);

    m_play = new PowerDialerButton(QStringLiteral("assets/images/kit/play_arrow.svg"), 18,
                                   i18n("Start power dialer"),
                                   [this] { m_bloc.add(PowerDialerStartEvent{m_bloc.voIPBloc()}); },
                                   m_content);
    m_play->setObjectName(QStringLiteral("powerDialerPlay"));
    // Adds the same event as play. The two differ in when render() offers them: play while stopped
    // or paused, next while a countdown runs. The VoIP bloc is asked for at the click, not stored.
    m_next = new PowerDialerButton(QStringLiteral("assets/images/kit/skip_next.svg"), 21,
                                   i18n("Next call"),
                                   [this] { m_bloc.add(PowerDialerStartEvent{m_bloc.voIPBloc()}); },
                                   m_content);
    m_next->setObjectName(QStringLiteral("powerDialerNext"));
    m_pause = new PowerDialerButton(QStringLiteral("assets/images/kit/pause.svg"), 18,
                                    i18n("Pause power dialer"),
                                    [this] { m_bloc.add(PowerDialerSetPauseEvent{true}); },
                                    m_content);
    m_pause->setObjectName(QStringLiteral("powerDialerPause"));
    for (PowerDialerButton *button : {m_play, m_next, m_pause})
        row->addWidget(button, 0, Qt::AlignVCenter);

    applyFonts();
    // Comes last because render() writes to the labels and buttons, which must exist before a
    // state can arrive.
    m_bloc.bind(this, [this](const PowerDialerState &state) { render(state); });
}

void PowerDialerView::applyFonts()
{
    m_title->setFont(appFont(kFamily, 14));
    m_subtitle->setFont(appFont(kFamily, 12));
}

void PowerDialerView::paintEvent(QPaintEvent *)
{
    if (m_isInCallView || !m_shown)
        return;
    QPainter p(this);
    p.fillRect(rect(), QColor::fromRgba(kGround));
}

void PowerDialerView::render(const PowerDialerState &state)
{
    // The state it is built with becomes the last one, the former last one the one before.
    m_previousState = std::exchange(m_lastState, state);

    bool shown = true;
    QString title;
    QString subtitle;
    bool play = false;
    bool next = false;
    bool pause = false;
    if (std::holds_alternative<PowerDialerLoadingState>(state)) {
        title = i18n("Power Dialer - waiting...");
    } else if (std::holds_alternative<PowerDialerErrorState>(state)) {
        title = i18n("Power Dialer");
        subtitle = i18n("Unknown error");
        play = true;
    } else {
        // Loading and error are ruled out above, so the loaded state must be what is left;
        // std::get would throw on another alternative.
        const auto &s = std::get<PowerDialerLoadedState>(state);
        shown = s.isOffered();
        // The running title is the product's name and stays as it is.
        title = s.isPaused ? i18n("Power Dialer - paused") : QStringLiteral("Power Dialer");
        if (s.isStarted && s.isTimer)
            subtitle = i18n("Next call in: ")
                       + TransformerHelper::getTimeFormatFromSeconds(s.timeToCall);
        // Not started gives play alone, and so does started but paused. Started and not paused
        // gives pause, with next beside it while the timer runs, so play and pause never show
        // together.
        play = !s.isStarted || s.isPaused;
        next = s.isStarted && !s.isPaused && s.isTimer;
        pause = s.isStarted && !s.isPaused;
    }
    m_shown = shown;
    m_content->setVisible(shown);
    // Height 0 gives the room back to the surrounding layout when the dialer is not offered;
    // hiding the content alone would leave the view's fixed height in place.
    setFixedHeight(shown ? barHeight : 0);
    m_title->setText(title);
    m_subtitle->setText(subtitle);
    m_subtitle->setVisible(!subtitle.isEmpty());
    m_play->setVisible(shown && play);
    m_next->setVisible(shown && next);
    m_pause->setVisible(shown && pause);
    update();
    maybeOpenCallScreen(state);
}

void PowerDialerView::maybeOpenCallScreen(const PowerDialerState &state)
{
    if (m_isInCallView || !m_openCallScreen
        || std::holds_alternative<PowerDialerLoadingState>(state))
        return;
    // A page that can be popped already lies over the main one, so no call screen is put on top of
    // it. Without a navigator this check is passed over.
    if (const Navigator *navigator = Navigator::of(this); navigator && navigator->canPop())
        return;
    // render() has already moved the states on, so m_previousState is the one before state. The
    // first state ever received opens nothing, and neither does a repeat equal to the last.
    if (!m_previousState || *m_previousState == state)
        return;
    // A countdown of 2, 1, 0 passes at 0 and not before; a dialer that is not started stops here
    // even at 0.
    const auto *loaded = std::get_if<PowerDialerLoadedState>(&state);
    if (!loaded || !loaded->isStarted || loaded->timeToCall != 0)
        return;
    // Stays unset when the state carries no call data; the callback then runs without a number and
    // has to cope with that.
    std::optional<QString> number;
    if (loaded->powerDialerData)
        number = loaded->powerDialerData->phoneNumber;
    // Once the current frame is drawn.
    QPointer<PowerDialerView> self(this);
    // number is a copy, so a later state cannot change it. The view and its callback are checked
    // again, as the view may be gone when the timer fires.
    QTimer::singleShot(0, this, [self, number] {
        if (self && self->m_openCallScreen)
            self->m_openCallScreen(self, number);
    });
}
