/*
 * Turns call records into a list of expandable rows and places calls from them. Each record is
 * flattened into a CallHistoryRowModel, and CallHistoryList builds one CallHistoryRow per model,
 * in the given order. A row does not open itself on a tap: it emits toggled, and the list closes
 * the others before it opens that one. Pressing the call button first collapses the list, then
 * sends the call event to the VoIP bloc and last opens the call screen through the hooks. The
 * hooks also feed the action row, which exists only while its row is open.
 */
#include "call_history/call_history_list.h"

#include "call/call_lead.h"
#include "call_history/elided_label.h"
#include "elements/menu_tile.h"
#include "helpers/str_helper.h"
#include "i18n/translator.h"
#include "kit/list/list_separator.h"
#include "kit/notices/snack_bar_alert.h"
#include "kit/painting/app_colors.h"
#include "kit/painting/app_fonts.h"
#include "kit/painting/app_picture.h"
#include "kit/painting/styles.h"
#include "voip/voip_bloc.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
constexpr QRgb kRed = 0xFFEB5757;
constexpr QRgb kGreyText = 0x99000000;
constexpr int kMaxCalls = 5;
const QString kFamily = QStringLiteral("Open Sans");

QFont lineFont(double size)
{
    return appFont(kFamily, size, 400, 0.15);
}

// QLabel draws its text with the WindowText role. The label's own palette is copied, changed and
// set back, so its other roles stay as they were.
void paint(QLabel *label, QColor color)
{
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
}
} // namespace

// Qt guesses a tooltip's format from its text, so without the wrapper an escaped ampersand could
// appear as its entity. The result is never an empty string, even for empty text, so callers that
// want no tooltip must not set one.
QString plainToolTip(const QString &text)
{
    // Forced rich text of escaped content: markup in the text is shown, never interpreted.
    return u"<qt>" + text.toHtmlEscaped() + u"</qt>";
}

// An internal call shows the caller as it stands; another call shows the client name, or the
// formatted number when there is no name. The second line depends on the client name alone, so a
// nameless external call shows its number once, not twice. Only the displayed lines go through
// ellipsis; clientName is kept whole for the action row.
CallHistoryRowModel CallHistoryRowModel::of(const MyCall &call)
{
    CallHistoryRowModel m;
    m.callType = call.getCallType();
    m.disposition = call.disposition;
    const QString formatted = call.getFormattedCallerNumber();
    const QString first = call.isInternal()
                              ? call.caller
                              : (call.clientName.isEmpty() ? formatted : call.clientName);
    m.firstLine = StrHelper::ellipsis(40, first);
    if (!call.clientName.isEmpty())
        m.secondLine = StrHelper::ellipsis(40, formatted);
    m.red = call.isNotSuccessFullCall();
    m.lowerLeft = call.getDuration();
    m.time = call.getCallTime();
    m.callNumber = call.getCallerNumber();
    m.clientId = call.clientId;
    m.clientName = call.clientName;
    m.contactId = call.clvrContactId;
    m.clearedNumber = call.getClearedPhoneNumber();
    return m;
}

// Differs from the own calls in three ways: there is no case for internal calls, red keeps its
// default of false, and the lower left holds the scheme name instead of the duration. That name
// goes through ellipsis with 17 while the tooltip carries it in full.
CallHistoryRowModel CallHistoryRowModel::of(const MissedCall &call)
{
    CallHistoryRowModel m;
    m.callType = call.getCallType();
    m.disposition = call.disposition;
    const QString formatted = call.getFormattedCallerNumber();
    m.firstLine = StrHelper::ellipsis(40, call.clientName.isEmpty() ? formatted : call.clientName);
    if (!call.clientName.isEmpty())
        m.secondLine = StrHelper::ellipsis(40, formatted);
    m.lowerLeft = StrHelper::ellipsis(17, call.schemeName);
    m.lowerLeftToolTip = call.schemeName;
    m.time = call.getCallTime();
    m.callNumber = call.getCallerNumber();
    m.clientId = call.clientId;
    m.clientName = call.clientName;
    m.contactId = call.clvrContactId;
    m.clearedNumber = call.getClearedPhoneNumber();
    return m;
}

// Builds the header alone; m_actions stays null, which is what isExpanded() reads as closed. The
// model, user and hooks are kept as the row's own members, so the row does not depend on the
// caller's objects after construction.
CallHistoryRow::CallHistoryRow(CallHistoryRowModel model, const User &user, VoIPBloc *voIPBloc,
                               const CallHistoryHooks &hooks, QWidget *parent)
    : QWidget(parent)
    , m_model(std::move(model))
    , m_user(user)
    , m_voIPBloc(voIPBloc)
    , m_hooks(hooks)
{
    setObjectName(QStringLiteral("callHistoryRow"));
    setCursor(Qt::PointingHandCursor);
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(12, 8, 8, 8);
    m_column->setSpacing(2);

    auto *header = new QHBoxLayout;
    header->setSpacing(12);
    const double iconSize = getSizeIconSize();
    QLabel *icon = AppPicture(u"assets/images/call_statuses_and_types/" + m_model.callType + u".svg",
                              std::nullopt, iconSize)
                       .label(this);
    icon->setObjectName(QStringLiteral("callTypeIcon"));
    icon->setToolTip(plainToolTip(i18n(m_model.disposition)));
    header->addWidget(icon, 0, Qt::AlignVCenter);

    // One ink serves both text lines, so an unsuccessful own call is red throughout; the lower
    // line stays grey either way.
    const QColor ink = m_model.red ? QColor::fromRgba(kRed) : QColor(Qt::black);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(0);
    auto *first = new ElidedLabel(this);
    first->setObjectName(QStringLiteral("firstLine"));
    first->setFont(lineFont(getFontSizeLarge()));
    first->setFullText(m_model.firstLine);
    paint(first, ink);
    texts->addWidget(first);
    if (!m_model.secondLine.isEmpty()) {
        auto *second = new ElidedLabel(this);
        second->setObjectName(QStringLiteral("secondLine"));
        second->setFont(lineFont(getFontSizeMedium()));
        second->setFullText(m_model.secondLine);
        paint(second, ink);
        texts->addWidget(second);
    }
    auto *lower = new QHBoxLayout;
    auto *left = new ElidedLabel(this);
    left->setObjectName(QStringLiteral("lowerLeft"));
    left->setFullText(m_model.lowerLeft);
    // The check is needed because plainToolTip wraps even an empty text into a non-empty one.
    if (!m_model.lowerLeftToolTip.isEmpty())
        left->setToolTip(plainToolTip(m_model.lowerLeftToolTip));
    auto *time = new QLabel(this);
    time->setObjectName(QStringLiteral("callTime"));
    time->setTextFormat(Qt::PlainText);
    time->setText(m_model.time);
    // The cast gives both list elements one type, without which the braced list could not be
    // deduced.
    for (QLabel *label : {static_cast<QLabel *>(left), time}) {
        label->setFont(lineFont(getFontSizeSmall()));
        paint(label, QColor::fromRgba(kGreyText));
    }
    lower->addWidget(left, 1);
    lower->addWidget(time, 0, Qt::AlignRight);
    texts->addLayout(lower);
    header->addLayout(texts, 1);

    m_call = new QToolButton(this);
    m_call->setObjectName(QStringLiteral("historyCallButton"));
    m_call->setAutoRaise(true);
    m_call->setToolTip(i18n("Call"));
    const AppPicture phone(QStringLiteral("assets/images/popup_menu_icons/call.svg"), 24, 24,
                           QColor(Qt::black));
    // The pixmap is rendered for the device pixel ratio at construction, so the 24 by 24 icon is
    // sharp on a scaled screen.
    m_call->setIcon(QIcon(phone.pixmap(devicePixelRatioF())));
    m_call->setIconSize(QSize(24, 24));
    m_call->setFixedSize(40, 40);
    readyCallOnApproach(m_call, m_voIPBloc);
    // The signal goes first: the list's collapseAll runs inside the emit, so every action row is
    // closed before the call is placed and the call screen opens.
    connect(m_call, &QToolButton::clicked, this, [this] {
        Q_EMIT callPressed();
        placeCall();
    });
    header->addWidget(m_call, 0, Qt::AlignVCenter);
    m_column->addLayout(header);
}

// Counts as a tap only when the left button is released inside the row, so dragging off the row
// before letting go cancels it. The row just reports the tap; CallHistoryList::toggle decides what
// opens.
void CallHistoryRow::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        Q_EMIT toggled();
    QWidget::mouseReleaseEvent(event);
}

void CallHistoryRow::setExpanded(bool expanded)
{
    // Also protects the branch below: collapseAll calls this with false on every row, and for a
    // closed row m_actions is null.
    if (expanded == isExpanded())
        return;
    if (!expanded) {
        // Hiding takes the tile out of the layout at once, while deleteLater lets a handler of the
        // tile that is still running finish. Clearing the pointer makes isExpanded() false
        // immediately, so the row can be opened again before the old tile is gone.
        m_actions->hide();
        m_actions->deleteLater();
        m_actions = nullptr;
        return;
    }
    // Made when opened: a list of many entries builds only what is shown.
    MenuTileActions actions;
    actions.openSmsChat = m_hooks.openSmsChat;
    // Wrapped only when the hook is set. A lambda around an empty hook would itself count as set,
    // and the action would no longer look unavailable.
    if (m_hooks.openAddToExisting) {
        const auto open = m_hooks.openAddToExisting;
        const auto reload = m_hooks.reload;
        // Captures copies of the hooks and not the row, so the action still works if the row is
        // deleted while the page it opened is in use. reload becomes the saved callback, which
        // refreshes the history.
        actions.openAddToExisting = [open, reload](QWidget *context, const QString &number) {
            open(context, number, reload);
        };
    }
    if (m_hooks.openContact) {
        const auto open = m_hooks.openContact;
        const auto reload = m_hooks.reload;
        // Adapts the argument order: the tile passes the contact id first, the hook takes it after
        // number and name. The unnamed string is dropped because the hook has no place for it.
        actions.openContactEditor = [open, reload](QWidget *context, std::optional<qint64> contactId,
                                                   const QString &number, const QString &,
                                                   const QString &clientName) {
            open(context, number, clientName, contactId, reload);
        };
    }
    m_actions = new MenuTile(m_model.contactId, m_model.clientId, m_model.clientName,
                             m_model.clearedNumber, m_user, std::move(actions), this, this);
    m_column->addWidget(m_actions, 0, Qt::AlignHCenter);
}

// Does nothing once the VoIP bloc is gone, which the QPointer shows as null. The call event is
// added before the screen is opened, and the call is placed even when no call screen hook is set.
void CallHistoryRow::placeCall()
{
    if (!m_voIPBloc)
        return;
    // The limit is checked before adding: with 4 calls a fifth is placed, with 5 the user gets the
    // notice and neither the event nor the call screen follows.
    if (m_voIPBloc->state().calls->size() >= kMaxCalls) {
        SnackBarAlert(this, i18n("You have reached maximum active calls"));
        return;
    }
    m_voIPBloc->add(
        CallTheNumberVoipEvent{m_model.callNumber, m_model.clientId, ExtendedCallTypes::outgoing});
    if (m_hooks.openCallScreen)
        m_hooks.openCallScreen(this, m_model.callNumber);
}

CallHistoryList::CallHistoryList(const std::vector<CallHistoryRowModel> &rows, const User &user,
                                 VoIPBloc *voIPBloc, const CallHistoryHooks &hooks,
                                 QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("callHistoryList"));
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Qt::white);
    setPalette(palette);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_rows.reserve(rows.size());
    // Separators go between rows only: 3 rows get 2, and a single row gets none.
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (i > 0)
            column->addWidget(new ListSeparator(this));
        auto *row = new CallHistoryRow(rows[i], user, voIPBloc, hooks, this);
        // Captured by value as the row's position. It stays valid because rows are appended to
        // m_rows in the same order and not removed or reordered afterwards.
        const int index = int(i);
        connect(row, &CallHistoryRow::toggled, this, [this, index] { toggle(index); });
        connect(row, &CallHistoryRow::callPressed, this, [this] { collapseAll(); });
        column->addWidget(row);
        m_rows.push_back(row);
    }
    // Takes up the spare height, so a short list stays at the top instead of spreading its rows.
    column->addStretch(1);
}

std::optional<int> CallHistoryList::openRow() const
{
    for (std::size_t i = 0; i < m_rows.size(); ++i)
        if (m_rows[i]->isExpanded())
            return int(i);
    return std::nullopt;
}

// The wanted state is read before collapseAll, which would otherwise make every row look closed.
// With row 2 open, a tap on row 2 gives false and leaves all closed; a tap on row 4 gives true,
// closes row 2 and opens row 4.
void CallHistoryList::toggle(int index)
{
    const bool open = !m_rows[std::size_t(index)]->isExpanded();
    collapseAll();
    m_rows[std::size_t(index)]->setExpanded(open);
}

void CallHistoryList::collapseAll()
{
    for (CallHistoryRow *row : m_rows)
        row->setExpanded(false);
}

namespace {
// The element type picks the matching CallHistoryRowModel::of overload. Order is kept, so a row's
// position equals its call's position in the history.
template <typename T>
std::vector<CallHistoryRowModel> modelsOf(const QList<T> &calls)
{
    std::vector<CallHistoryRowModel> out;
    out.reserve(std::size_t(calls.size()));
    for (const T &call : calls)
        out.push_back(CallHistoryRowModel::of(call));
    return out;
}
} // namespace

// The temporary models live until the base constructor returns, which is enough because each row
// keeps its own copy. The object name set here replaces the one from the base class.
MyCallsWidget::MyCallsWidget(const QList<MyCall> &calls, const User &user, VoIPBloc *voIPBloc,
                             const CallHistoryHooks &hooks, QWidget *parent)
    : CallHistoryList(modelsOf(calls), user, voIPBloc, hooks, parent)
{
    setObjectName(QStringLiteral("myCallsWidget"));
}

MissedCallsWidget::MissedCallsWidget(const QList<MissedCall> &calls, const User &user,
                                     VoIPBloc *voIPBloc, const CallHistoryHooks &hooks,
                                     QWidget *parent)
    : CallHistoryList(modelsOf(calls), user, voIPBloc, hooks, parent)
{
    setObjectName(QStringLiteral("missedCallsWidget"));
}
