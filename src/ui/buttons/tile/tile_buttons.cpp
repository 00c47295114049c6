/*
 * Builds the icon buttons of list entries and action rows. Each constructor fixes the picture's
 * tint and the enabled state once, from its arguments, so a button does not follow later call
 * states by itself. The call and transfer buttons turn a click into an event for the voip bloc and
 * then move the navigator, while the add and menu buttons just run the function they were given.
 */
#include "buttons/tile/tile_buttons.h"

#include "i18n/translator.h"
#include "kit/navigation/navigator.h"
#include "kit/notices/snack_bar_alert.h"
#include "kit/notices/snack_bar_info.h"
#include "kit/painting/app_picture.h"
#include "kit/painting/styles.h"
#include "kit/painting/app_fonts.h"
#include "voip/voip_bloc.h"

namespace {
// Renders the picture at the screen's pixel ratio, so it stays sharp on dense displays. The colour
// becomes part of the pixmap, which is why callers must pick the enabled or disabled tint
// beforehand.
QIcon tinted(const QString &path, double size, QRgb colour, qreal dpr)
{
    return QIcon(AppPicture(path, size, size, QColor::fromRgba(colour)).pixmap(dpr));
}
} // namespace

TileCallButton::TileCallButton(CallContext context, std::optional<QString> clientId, QString number,
                               bool isDisabled, bool isPop, std::function<void()> onPressed,
                               QWidget *parent)
    : QToolButton(parent)
    , m_context(std::move(context))
    , m_clientId(std::move(clientId))
    , m_number(std::move(number))
    , m_isPop(isPop)
    , m_onPressed(std::move(onPressed))
{
    setObjectName(QStringLiteral("tileCallButton"));
    setAutoRaise(true);
    setIcon(tinted(QStringLiteral("assets/images/call/call.svg"), 28,
                   isDisabled ? 0xFF979797 : 0xFF000000, devicePixelRatioF()));
    setIconSize(QSize(28, 28));
    setToolTip(i18n(QStringLiteral("Call")));
    setEnabled(!isDisabled);
    m_context.readyCallOnApproach(this);
    connect(this, &QToolButton::clicked, this, &TileCallButton::press);
}

// The steps run in order: the caller's hook, the limit check, the call event, then navigation. The
// hook therefore runs even when the limit refuses the call. With 4 calls the fifth is placed; with
// 5 the press ends at the notice and no page is opened or closed.
void TileCallButton::press()
{
    if (m_onPressed)
        m_onPressed();
    if (m_context.state().calls->size() >= 5) {
        SnackBarAlert(this, i18n(QStringLiteral("You have reached maximum active calls")));
        return;
    }
    m_context.voip->add(
        CallTheNumberVoipEvent{m_number, m_clientId.value_or(QString()), ExtendedCallTypes::outgoing});
    Navigator *nav = Navigator::of(this);
    if (nav && !nav->canPop())
        m_context.pushCallView(m_number);
    if (m_isPop && nav && nav->canPop())
        nav->pop();
}

TileTransferButton::TileTransferButton(CallContext context, QString number, bool isEnabled,
                                       QWidget *parent)
    : QToolButton(parent)
    , m_context(std::move(context))
    , m_number(std::move(number))
{
    setObjectName(QStringLiteral("tileTransferButton"));
    setAutoRaise(true);
    setIcon(tinted(QStringLiteral("assets/images/call/forwarded_call.svg"), 28,
                   isEnabled ? 0xFF000000 : 0xFF979797, devicePixelRatioF()));
    setIconSize(QSize(28, 28));
    setToolTip(i18n(QStringLiteral("Transfer call")));
    setEnabled(isEnabled);
    connect(this, &QToolButton::clicked, this, &TileTransferButton::press);
}

// The activeCall test comes first because the pointer is dereferenced right after it.
bool TileTransferButton::transferAllowed(const VoIPState &state)
{
    return state.activeCall && state.activeCall->extendedStatus == ExtendedCallStatuses::progress
           && state.callingCalls->isEmpty();
}

void TileTransferButton::press()
{
    // The notice hangs on the main page when there is one, because the pop below may take away the
    // page that holds this button.
    QWidget *host = m_context.mainPage ? m_context.mainPage.data() : this;
    SnackBarInfo(host, u"Transfer to " + m_number);
    m_context.voip->add(BlindTransferVoipEvent{m_number});
    Navigator *nav = Navigator::of(this);
    if (nav && nav->canPop())
        nav->pop();
}

TileAddButton::TileAddButton(std::function<void()> onPressed, QWidget *parent)
    : QToolButton(parent)
{
    setObjectName(QStringLiteral("tileAddButton"));
    setAutoRaise(true);
    setIcon(tinted(QStringLiteral("assets/images/popup_menu_icons/add_to_contact.svg"), 28,
                   0xFF000000, devicePixelRatioF()));
    setIconSize(QSize(28, 28));
    setToolTip(i18n(QStringLiteral("Add to existing")));
    setAccessibleName(toolTip());
    // An empty function is not connected, since calling an empty std::function throws.
    if (onPressed)
        connect(this, &QToolButton::clicked, this, [fn = std::move(onPressed)] { fn(); });
}

TileMenuButton::TileMenuButton(const QString &iconPath, const QString &text,
                               std::function<void()> onPressed, QWidget *parent)
    : QToolButton(parent)
{
    setObjectName(QStringLiteral("tileMenuButton"));
    setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    setAutoRaise(true);
    setText(text);
    setFont(appFont(QStringLiteral("Open Sans"), getFontSizeSmall()));
    // Read before the std::move below, because a moved-from function no longer tells whether it
    // was set.
    const bool enabled = bool(onPressed);
    // The alpha 0x99 is 153, the same translucent black that restyle() gives the label when it is
    // not hovered.
    setIcon(tinted(iconPath, 28, enabled ? 0x99000000 : 0xFF979797, devicePixelRatioF()));
    setIconSize(QSize(28, 28));
    setEnabled(enabled);
    if (onPressed)
        connect(this, &QToolButton::clicked, this, [fn = std::move(onPressed)] { fn(); });
    restyle();
}

void TileMenuButton::enterEvent(QEnterEvent *event)
{
    m_isHovered = !m_isHovered;
    restyle();
    QToolButton::enterEvent(event);
}

void TileMenuButton::leaveEvent(QEvent *event)
{
    m_isHovered = !m_isHovered;
    restyle();
    QToolButton::leaveEvent(event);
}

// Replaces the whole style sheet, so the rules that do not change are repeated in both strings.
// Only the label's colour differs; the icon keeps the tint from the constructor.
void TileMenuButton::restyle()
{
    setStyleSheet(m_isHovered ? QStringLiteral("QToolButton { color: black; border: none; background: transparent; }")
                              : QStringLiteral("QToolButton { color: rgba(0,0,0,153); border: none; background: transparent; }"));
}
