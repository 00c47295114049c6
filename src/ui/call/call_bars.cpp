/*
 * Builds the strip of call bars from the current call state. waitingBarSlots() decides which bars
 * are due, and CoreWaitingCallListCallBarView::rebuild() discards the old widgets and makes new
 * ones for them, so a bar is a snapshot of one state. Clicks do not change calls directly: they
 * send events to the voip bloc, and the resulting state leads to the next rebuild. The list of
 * calls lives in a BottomSheet whose rows are remade by a timer, apart from the bars. Handlers
 * that can replace their own widget must copy what they need first.
 */
#include "call/call_bars.h"

#include "buttons/phone_buttons.h"
#include "call/bottom_sheet.h"
#include "helpers/str_helper.h"
#include "helpers/transformer_helper.h"
#include "i18n/translator.h"
#include "kit/navigation/navigator.h"
#include "kit/notices/snack_bar_info.h"
#include "kit/painting/app_fonts.h"
#include "kit/painting/app_picture.h"
#include "kit/painting/display_metrics.h"
#include "kit/painting/styles.h"
#include "voip/voip_bloc.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
constexpr QRgb barGreen = 0xFF59B75C;
constexpr QRgb barBlue = 0xFF2F80ED;
// This colour and darkText are written again in the count bar's style sheet, as #F7DC88 and
// rgba(0,0,0,216), where 0xD8 is 216. Change both places together.
constexpr QRgb paleYellow = 0xFFF7DC88;
constexpr QRgb darkText = 0xD8000000;

// Also false for a null call, so callers may dereference the pointer after a true result.
bool isProgress(const std::shared_ptr<ExtendedCall> &call)
{
    return call && call->extendedStatus == ExtendedCallStatuses::progress;
}

// Sets the colour through the palette, since a style sheet without a selector would also reach the
// child labels and buttons. A child widget fills its Window colour only with autoFillBackground
// on.
void paintBackground(QWidget *w, QRgb colour)
{
    w->setAutoFillBackground(true);
    QPalette pal = w->palette();
    pal.setColor(QPalette::Window, QColor::fromRgba(colour));
    w->setPalette(pal);
}

// A one-line label of outside or translated text, plain, cut to maxWidth with an ellipsis.
QLabel *line(QWidget *parent, const QString &text, double fontSize, int weight, QRgb colour,
             int maxWidth, const QString &name = {})
{
    auto *label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(appFont(QStringLiteral("Open Sans"), fontSize, weight));
    // HexArgb keeps the alpha: darkText becomes #d8000000, a form that Qt style sheets accept.
    label->setStyleSheet(u"color: " + QColor::fromRgba(colour).name(QColor::HexArgb) + u';');
    const QFontMetrics fm(label->font());
    // A maxWidth of 0 means no cutting; the status label of a call row uses that, as its text is
    // shortened beforehand.
    label->setText(maxWidth > 0 ? fm.elidedText(text, Qt::ElideRight, maxWidth) : text);
    // A label that was cut shows its full text as a tooltip. Tooltips can read tag-like text as
    // rich text, hence the escaping.
    if (label->text() != text)
        label->setToolTip(text.toHtmlEscaped());
    if (!name.isEmpty())
        label->setObjectName(name);
    return label;
}

// Tells whether some page lies over the navigator's first one. Without a navigator the answer is
// false, so callers that test for false go on to pushCallView().
bool navigatorCanPop(const CallContext &ctx)
{
    Navigator *nav = ctx.navigator();
    return nav && nav->canPop();
}
} // namespace

// Works on the state alone and creates nothing. With 3 calls the calling bar and the held row both
// drop out and the count bar stands in for them, beside the active bar if that is due. With 2
// calls of which 1 is calling, the count bar stays away and the calling bar may show.
WaitingBarSlots waitingBarSlots(const VoIPState &state, bool showActiveCallBar)
{
    WaitingBarSlots s;
    const auto &active = state.activeCall;
    s.activeBar = isProgress(active) && showActiveCallBar;
    const int calling = state.callingCalls->size();
    const int calls = state.calls->size();
    if (calling == 1 && calls <= 2) {
        const auto first = state.callingCalls->first();
        // With the active bar switched off, a ringing call still gets its bar if it comes in
        // during an active call that is not itself incoming.
        s.callingBar = showActiveCallBar
                       || (first && first->isIncoming() && active && !active->isIncoming());
    }
    s.countBar = calls > 2 || calling > 1;
    s.heldRow = state.getWaitingCallsWithoutActive().size() == 1 && calls <= 2;
    return s;
}

// Gives the height from the state without building any bar: 120 for two rows, 60 for one, 0 for
// none. An active call in progress plus one held call gives 120 while showActiveCallBar is true.
// With it false, hasTwoCallsInProgress is false too and the result is 60.
int getCallWaitingCallListCallBarViewHeight(const VoIPState &state, bool showActiveCallBar)
{
    const auto &active = state.activeCall;
    const auto first = state.callingCalls->first();
    const bool hasIncomingWhileActive = first && first->isIncoming() && active
                                        && !active->isIncoming();
    const std::size_t held = state.getWaitingCallsWithoutActive().size();
    const bool hasManyWaitingCalls = held > 1 || state.callingCalls->size() > 1;
    const bool hasOneWaitingCall = held == 1;
    // Needs exactly two calls; with three, the 120 case cannot be reached and the result is at
    // most 60.
    const bool hasTwoCallsInProgress = isProgress(active) && state.calls->size() == 2
                                       && showActiveCallBar;
    if (hasTwoCallsInProgress && (hasManyWaitingCalls || hasOneWaitingCall || hasIncomingWhileActive))
        return 120;
    const bool activeShown = active
                             && (active->extendedStatus == ExtendedCallStatuses::incoming
                                 || active->extendedStatus == ExtendedCallStatuses::outgoing
                                 || active->extendedStatus == ExtendedCallStatuses::connecting
                                 || active->extendedStatus == ExtendedCallStatuses::progress);
    if (hasIncomingWhileActive || hasManyWaitingCalls || hasOneWaitingCall || hasTwoCallsInProgress
        || activeShown)
        return 60;
    return 0;
}

// ---- active-call bar

CoreCallBarView::CoreCallBarView(CallContext context, const TelephonyData &data, QWidget *parent)
    : QWidget(parent)
    , m_context(std::move(context))
{
    setObjectName(QStringLiteral("coreCallBar"));
    setFixedHeight(height);
    const auto call = m_context.state().activeCall;
    // Without a call in progress the bar collapses and gets no children. The code below relies on
    // this return, since it dereferences call freely.
    if (!isProgress(call)) {
        setFixedHeight(0);
        return;
    }
    paintBackground(this, barGreen);
    setCursor(Qt::PointingHandCursor);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(16, 2, 12, 2);
    auto *column = new QVBoxLayout;
    column->setSpacing(0);
    // Names get 60 % of the display width, so a width of 400 leaves 240 before the ellipsis.
    const int nameWidth = int(displayWidth() * 0.6);
    // A spied call gets a third line below the duration, and its name is set in the medium size
    // instead of the large one.
    const bool spy = !call->isNotSpy();
    column->addStretch(1);
    column->addWidget(line(this, call->getName(data.name), spy ? getFontSizeMedium() : getFontSizeLarge(),
                           600, 0xFFFFFFFF, nameWidth, QStringLiteral("callBarName")));
    // The duration is read once here, so it moves on only when rebuild() makes a new bar.
    column->addWidget(line(this, call->duration(), getFontSizeSmall(), 400, 0xFFFFFFFF, nameWidth,
                           QStringLiteral("callBarDuration")));
    if (spy)
        column->addWidget(line(this, i18n(QStringLiteral("Spy call")), getFontSizeSmall(), 400,
                               0xFFFFFFFF, nameWidth, QStringLiteral("callBarSpy")));
    column->addStretch(1);
    row->addLayout(column);
    row->addStretch(1);
    // The id is copied so that the button ends the call this bar was built for, even if another
    // call has become active by the time of the press.
    const QString id = call->id;
    VoIPBloc *voip = m_context.voip;
    row->addWidget(putDownPhone([voip, id] { voip->add(EndCallControlVoIPEvent{id}); }, this));
}

void CoreCallBarView::mousePressEvent(QMouseEvent *event)
{
    // QWidget ignores a press by default, which would pass it on to the parent; accepting it keeps
    // the click with this bar.
    event->accept();
}

void CoreCallBarView::mouseReleaseEvent(QMouseEvent *event)
{
    // Only a left-button release inside the bar counts, so dragging off the bar cancels the click.
    if (event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint()))
        return;
    // The call screen is opened only from the first page; with another page on top, the click
    // changes nothing.
    if (!navigatorCanPop(m_context))
        m_context.pushCallView();
}

// ---- ringing or dialing bar

CoreCallingCallBarView::CoreCallingCallBarView(CallContext context, QWidget *parent)
    : QWidget(parent)
    , m_context(std::move(context))
{
    setObjectName(QStringLiteral("coreCallingCallBar"));
    const VoIPState &state = m_context.state();
    // A call started from a link brings the call screen up by itself, once.
    if (state.isDeepLinkCall && !navigatorCanPop(m_context) && state.activeCall) {
        // The lambda holds its own copy of the context because a rebuild may delete this bar
        // before the timer fires. With mainPage as the receiver, the shot is dropped if that page
        // goes away first.
        const CallContext ctx = m_context;
        QTimer::singleShot(0, ctx.mainPage, [ctx] {
            // Tested again because several rebuilds in one loop turn can each queue a shot; once a
            // page has been pushed, the later shots do nothing.
            if (!navigatorCanPop(ctx))
                ctx.pushCallView();
        });
    }
    const auto call = state.callingCalls->first();
    if (!call
        || (call->extendedStatus != ExtendedCallStatuses::incoming
            && call->extendedStatus != ExtendedCallStatuses::outgoing
            && call->extendedStatus != ExtendedCallStatuses::connecting)) {
        // On this path m_id stays empty and the height is 0. mouseReleaseEvent() tests the former,
        // and rebuild() uses the latter to leave the bar out of its row count.
        setFixedHeight(0);
        return;
    }
    m_id = call->id;
    m_number = call->number;
    setFixedHeight(CoreCallBarView::height);
    const bool incoming = call->isIncoming();
    paintBackground(this, incoming ? barBlue : barGreen);
    setCursor(Qt::PointingHandCursor);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(16, 2, 12, 2);
    row->setSpacing(10);
    auto *column = new QVBoxLayout;
    column->setSpacing(0);
    const int nameWidth = int(displayWidth() * 0.6);
    column->addStretch(1);
    column->addWidget(line(this, call->getName(m_context.data(call->number).name),
                           getFontSizeLarge(), 600, 0xFFFFFFFF, nameWidth,
                           QStringLiteral("callingBarName")));
    // Only the incoming text is shortened to the status length; the whole line, with the duration,
    // is then still cut to nameWidth.
    const QString status = incoming ? StrHelper::ellipsis(getEllipsisCallStatusLength(),
                                                          i18n(QStringLiteral("Incoming call")))
                                    : i18n(QStringLiteral("Calling"));
    column->addWidget(line(this, status + u' ' + call->duration(), getFontSizeSmall(), 400,
                           0xFFFFFFFF, nameWidth, QStringLiteral("callingBarStatus")));
    column->addStretch(1);
    row->addLayout(column);
    row->addStretch(1);
    // Accepting makes sense only for an incoming call, so a dialled one gets just the red button.
    if (incoming)
        row->addWidget(pickUpPhone([this] { pickUp(); }, this));
    VoIPBloc *voip = m_context.voip;
    const QString id = m_id;
    row->addWidget(putDownPhone([voip, id] { voip->add(DeclineCallControlVoIPEvent{id}); }, this));
}

// The call is made active before it is accepted, and the call screen follows unless a page is
// already open over the first one.
void CoreCallingCallBarView::pickUp()
{
    m_context.voip->add(ChangeActiveControlVoipEvent{m_id});
    m_context.voip->add(AcceptCallControlVoIPEvent{m_id});
    if (!navigatorCanPop(m_context))
        m_context.pushCallView(m_number);
}

void CoreCallingCallBarView::mousePressEvent(QMouseEvent *event)
{
    event->accept();
}

void CoreCallingCallBarView::mouseReleaseEvent(QMouseEvent *event)
{
    if (m_id.isEmpty() || event->button() != Qt::LeftButton
        || !rect().contains(event->position().toPoint()))
        return;
    // A click on the bar selects the call and shows it but does not accept it; only the green
    // button does that.
    m_context.voip->add(ChangeActiveControlVoipEvent{m_id});
    if (!navigatorCanPop(m_context))
        m_context.pushCallView(m_number);
}

// ---- call rows

CallRow::CallRow(CallContext context, const std::shared_ptr<ExtendedCall> &call,
                 CoreWaitingCallListCallBarView *owner, QWidget *parent)
    : QWidget(parent)
    , m_context(std::move(context))
    , m_id(call->id)
    , m_number(call->number)
    , m_owner(owner)
{
    setObjectName(u"callRow_" + call->id);
    setFixedHeight(CoreWaitingCallListCallBarView::slotHeight);
    setCursor(Qt::PointingHandCursor);
    const bool held = call->isHold();
    const bool incoming = call->isIncoming();
    // Being held outranks the direction: a held call is yellow with dark text, other incoming
    // calls are blue and the rest green.
    const QRgb bg = held ? paleYellow : incoming ? barBlue : barGreen;
    const QRgb fg = held ? darkText : 0xFFFFFFFF;
    paintBackground(this, bg);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(16, 2, 12, 2);
    row->setSpacing(8);
    auto *column = new QVBoxLayout;
    column->setSpacing(0);
    // Rows give the name only 30 % of the display width, 120 of 400, because the status text and
    // up to two buttons share the line.
    const int nameWidth = int(displayWidth() * 0.3);
    column->addStretch(1);
    auto *name = line(this, call->getName(m_context.data(call->number).name), getFontSizeLarge(),
                      600, fg, nameWidth, QStringLiteral("rowName"));
    // A fixed width keeps a short name from shrinking its column, so the names take the same space
    // in each row of the list.
    name->setFixedWidth(nameWidth);
    column->addWidget(name);
    if (held)
        column->addWidget(line(this, call->duration(), getFontSizeExtraSmall(), 400, fg, nameWidth,
                               QStringLiteral("rowDuration")));
    column->addStretch(1);
    row->addLayout(column);
    row->addStretch(1);
    QString status;
    if (incoming)
        status = i18n(QStringLiteral("Incoming call")) + u' ';
    else if (call->isOutgoing())
        status = i18n(QStringLiteral("Calling")) + u' ';
    else
        status = i18n(QStringLiteral("On hold"));
    row->addWidget(line(this, StrHelper::ellipsis(getEllipsisCallStatusLength(), status),
                        getFontSizeExtraSmall(), 400, fg, 0, QStringLiteral("rowStatus")));
    if (held) {
        const VoIPState &state = m_context.state();
        // The same condition as TileTransferButton::transferAllowed(): there must be a talking
        // party to connect, and no call may be ringing or being dialled.
        const bool enabled = isProgress(state.activeCall) && state.callingCalls->isEmpty();
        auto *transferButton = new QToolButton(this);
        auto *transfer = transferButton;
        transfer->setObjectName(QStringLiteral("rowTransfer"));
        transfer->setEnabled(enabled);
        transfer->setAutoRaise(true);
        transfer->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        transfer->setText(i18n(QStringLiteral("Transfer")));
        transfer->setFont(appFont(QStringLiteral("Open Sans"), getFontSizeExtraSmall()));
        const QColor tint = enabled ? QColor::fromRgba(darkText) : QColor::fromRgba(0xFF979797);
        transfer->setIcon(QIcon(AppPicture(QStringLiteral("assets/images/call/fork.svg"), 20, 20, tint)
                                    .pixmap(devicePixelRatioF())));
        transfer->setIconSize(QSize(20, 20));
        transfer->setStyleSheet(u"QToolButton { color: " + tint.name(QColor::HexArgb)
                                + u"; border: none; padding: 0; }");
        // The this-> is needed because the local variable transfer hides the method of that name.
        connect(transferButton, &QToolButton::clicked, this, [this] { this->transfer(); });
        row->addWidget(transfer);
    }
    if (incoming)
        row->addWidget(pickUpPhone([this] { pickUp(); }, this));
    row->addWidget(putDownPhone([this] { putDown(); }, this));
}

// Does nothing for a row standing in the bar while the list is closed. With the list open it can
// remove the row it is called on, so callers must not touch members afterwards.
void CallRow::closeSheet()
{
    if (m_owner && m_owner->isCallsSheetOpen())
        m_owner->closeCallsSheet();
}

// The notice names the active call's party, while the event carries the id of this held row; the
// two calls are the ones being joined. If no call is active any more, the notice falls back to a
// fixed text and the event is still sent.
void CallRow::transfer()
{
    const auto active = m_context.state().activeCall;
    const QString who = active ? TransformerHelper::prettyDirectionTransformer(active->number)
                               : QStringLiteral("unknown user");
    SnackBarInfo(m_context.mainPage ? m_context.mainPage.data() : this, u"Transfer to " + who);
    m_context.voip->add(AttendedTransferTheNumberVoipEvent{m_id});
}

void CallRow::pickUp()
{
    // The context, id and number are copied first, because the members may be gone after
    // closeSheet().
    const CallContext ctx = m_context;
    const QString id = m_id;
    const QString number = m_number;
    ctx.voip->add(AcceptCallControlVoIPEvent{id});
    closeSheet(); // may delete this row
    ctx.voip->add(ChangeActiveControlVoipEvent{id});
    // Compares the page name instead of asking canPop(), because a page other than the call screen
    // may be on top, and the call screen should still open then.
    if (ctx.currentPageName() != u"CallView")
        ctx.pushCallView(number);
}

void CallRow::putDown()
{
    // A row can outlive its call, since the rows in the sheet are remade only once a second; a
    // call that has already left the state gets no end event.
    if (m_context.state().calls->contains(m_id))
        m_context.voip->add(EndCallControlVoIPEvent{m_id});
}

void CallRow::mousePressEvent(QMouseEvent *event)
{
    event->accept();
}

void CallRow::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint()))
        return;
    const CallContext ctx = m_context;
    const QString id = m_id;
    // The sheet goes first so that the call screen is not pushed above it.
    closeSheet(); // may delete this row
    ctx.voip->add(ChangeActiveControlVoipEvent{id});
    if (ctx.currentPageName() != u"CallView")
        ctx.pushCallView();
}

// ---- waiting-call list bar

CoreWaitingCallListCallBarView::CoreWaitingCallListCallBarView(CallContext context,
                                                               bool showActiveCallBar,
                                                               QWidget *parent)
    : QWidget(parent)
    , m_context(std::move(context))
    , m_showActiveCallBar(showActiveCallBar)
{
    setObjectName(QStringLiteral("waitingCallListBar"));
    // Without a main page given, the strip itself takes the role. The bars and rows copy this
    // context, so it must be set before the first rebuild.
    if (!m_context.mainPage)
        m_context.mainPage = this;
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(0);
    m_column->setAlignment(Qt::AlignTop);
    // The state argument is ignored because rebuild() reads the current state from the context,
    // which lets the size change below share the same path.
    m_context.voip->bind(this, [this](const VoIPState &) { rebuild(); });
    // The label widths are worked out from the display width while building, so a new size needs
    // new bars.
    connect(&displayMetrics.get(), &DisplayMetrics::sizeChanged, this, [this] { rebuild(); });
}

CoreWaitingCallListCallBarView::~CoreWaitingCallListCallBarView() = default;

void CoreWaitingCallListCallBarView::setShowActiveCallBar(bool show)
{
    // An unchanged value returns early, because a rebuild would throw away all the bars for
    // nothing.
    if (show == m_showActiveCallBar)
        return;
    m_showActiveCallBar = show;
    rebuild();
}

// Replaces all the bars and then sets the height to the number of visible ones times slotHeight.
// An active bar plus a held row gives 2 slots; with nothing to show, the strip shrinks to 0.
void CoreWaitingCallListCallBarView::rebuild()
{
    const VoIPState &state = m_context.state();
    if (state.calls->isEmpty() && m_isCallsSheetOpen)
        closeCallsSheet();
    // Old items go on the next loop turn: this may run inside one of their handlers.
    while (QLayoutItem *item = m_column->takeAt(0)) {
        // Deleting a layout item does not delete its widget, so both are disposed of separately.
        // Hiding the widget at once keeps it from showing over the new bars until its deferred
        // deletion.
        if (QWidget *w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    m_slots = waitingBarSlots(state, m_showActiveCallBar);
    int shown = 0;
    if (m_slots.activeBar) {
        // The activeBar slot is set only for a call in progress, so activeCall is not null here.
        m_column->addWidget(new CoreCallBarView(
            m_context, m_context.data(state.activeCall->number), this));
        ++shown;
    }
    if (m_slots.callingBar) {
        auto *bar = new CoreCallingCallBarView(m_context, this);
        m_column->addWidget(bar);
        // The calling bar may have collapsed itself, so its height is asked instead of trusting
        // the slot flag.
        shown += bar->height() > 0 ? 1 : 0;
    }
    if (m_slots.countBar) {
        auto *count = new QToolButton(this);
        count->setObjectName(QStringLiteral("waitingCountBar"));
        count->setText(QString::number(state.getWaitingCalls().size()) + u' '
                       + i18n(QStringLiteral("calls waiting")));
        count->setFont(appFont(QStringLiteral("Open Sans"), getFontSizeMedium(), 600));
        count->setFixedHeight(slotHeight);
        count->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        count->setCursor(Qt::PointingHandCursor);
        count->setStyleSheet(QStringLiteral(
            "QToolButton { background: #F7DC88; color: rgba(0,0,0,216); border: none; }"));
        connect(count, &QToolButton::clicked, this, [this] { callsListSlide(); });
        m_column->addWidget(count);
        ++shown;
    }
    if (m_slots.heldRow) {
        // front() relies on heldRow, which is set only when this list holds exactly one call.
        m_column->addWidget(
            new CallRow(m_context, state.getWaitingCallsWithoutActive().front(), this, this));
        ++shown;
    }
    setFixedHeight(shown * slotHeight);
}

void CoreWaitingCallListCallBarView::callsListSlide()
{
    if (m_isCallsSheetOpen)
        return;
    // Set before opening, so that a second request arriving while the sheet is being pushed
    // returns at the test above.
    m_isCallsSheetOpen = true;
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("allCallsSheet"));
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 12);
    m_sheet = BottomSheet::open(m_context.navigator(), content);
    // Without a navigator, open() has already deleted content, so only the flag has to be taken
    // back.
    if (!m_sheet) {
        m_isCallsSheetOpen = false;
        return;
    }
    connect(m_sheet, &BottomSheet::closed, this, [this] { sheetClosed(); });
    rebuildSheet();
}

// Remakes the rows from the current calls, the active one included. rebuild() does not call this,
// so while the sheet is open a new duration or a changed call shows at the next tick, within about
// a second.
void CoreWaitingCallListCallBarView::rebuildSheet()
{
    if (!m_sheet)
        return;
    QWidget *content = m_sheet->content();
    // The cast relies on callsListSlide() having given content a QVBoxLayout.
    auto *column = static_cast<QVBoxLayout *>(content->layout());
    if (m_sheetRows) {
        // Deferred deletion matters here too, as a row may still be inside one of its own
        // handlers.
        m_sheetRows->hide();
        m_sheetRows->deleteLater();
    }
    auto *rows = new QWidget(content);
    rows->setObjectName(QStringLiteral("allCallsRows"));
    auto *list = new QVBoxLayout(rows);
    list->setContentsMargins(0, 0, 0, 0);
    list->setSpacing(1);
    for (const auto &call : m_context.state().calls->values())
        list->addWidget(new CallRow(m_context, call, this, rows));
    column->addWidget(rows);
    m_sheetRows = rows;
    // The first fill starts the timer and the ticks that follow reuse it; sheetClosed() destroys
    // it, which ends the refreshing.
    if (!m_sheetTimer) {
        m_sheetTimer = std::make_unique<QTimer>();
        m_sheetTimer->setInterval(1000);
        connect(m_sheetTimer.get(), &QTimer::timeout, this, [this] { rebuildSheet(); });
        m_sheetTimer->start();
    }
}

// Takes a copy of the pointer, since sheetClosed() clears the member that close() would need. The
// sheet's closed() signal may then run sheetClosed() a second time, which only clears what is
// already empty.
void CoreWaitingCallListCallBarView::closeCallsSheet()
{
    // Cleared before the pop: two states in one loop turn must not pop twice.
    const QPointer<BottomSheet> sheet = m_sheet;
    sheetClosed();
    if (sheet)
        sheet->close();
}

// Resets the bookkeeping without deleting any widget: the rows belong to the sheet's content and
// go with it.
void CoreWaitingCallListCallBarView::sheetClosed()
{
    m_isCallsSheetOpen = false;
    m_sheetTimer.reset();
    m_sheet = nullptr;
    m_sheetRows = nullptr;
}
