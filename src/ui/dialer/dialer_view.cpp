/*
 * Takes a phone number from typing, pasting or the key pad and starts calls or messages with it.
 * User edits run through filterDialerInput(), while pad keys append directly; both end in
 * textChanged, which reports the number to the shared dialer bloc. The bloc's states come back
 * through bind(), where the view tells its own echoes from changes made elsewhere. VoIP states
 * separately drive the controls row, and size changes drive the key size.
 */
#include "dialer/dialer_view.h"

#include "buttons/phone_buttons.h"
#include "dialer/dialer_bloc.h"
#include "helpers/check_helpers.h"
#include "i18n/translator.h"
#include "kit/navigation/navigator.h"
#include "kit/notices/snack_bar_alert.h"
#include "kit/notices/snack_bar_info.h"
#include "kit/painting/app_fonts.h"
#include "kit/painting/display_metrics.h"
#include "kit/painting/styles.h"
#include "logging/app_logs.h"
#include "voip/voip_bloc.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QPainter>
#include <QRegularExpression>
#include <QScrollArea>
#include <algorithm>
#include <QVBoxLayout>

// Strips brackets and whitespace first, then applies one of three character sets. With the caret
// at the end, "+49 (30) 12-3" becomes "+4930123" with caret 8. An exception is logged and reported
// as no value, which makes the field restore its earlier text.
std::optional<DialerInput> filterDialerInput(const QString &oldText, const QString &newText,
                                             int newCaret)
{
    (void)oldText;
    try {
        // Empty or unchanged text is handed back untouched, caret included, before any character
        // is removed.
        if (newText.isEmpty() || newText == oldText)
            return DialerInput{newText, newCaret};
        QString t = newText;
        t.remove(u'(').remove(u')');
        static const QRegularExpression space(QStringLiteral("\\s"));
        t.remove(space);
        t = t.trimmed();
        static const QRegularExpression notPlus(QStringLiteral("[^+0-9]"));
        static const QRegularExpression notStar(QStringLiteral("[^0-9*?+$]"));
        static const QRegularExpression notWord(QStringLiteral("[^A-Za-z0-9_]"));
        // The order of the tests matters: a leading plus wins over a star further on, so "+1a2*"
        // becomes "+12". Without a leading plus or a star, letters, digits and underscores stay:
        // "12-ab" becomes "12ab", and a plus inside "1+2" is dropped.
        if (t.startsWith(u'+'))
            t.remove(notPlus);
        else if (t.contains(u'*'))
            t.remove(notStar);
        else
            t.remove(notWord);
        // The caret is kept by its distance from the end. In "12-34" with the caret at 3, two
        // characters follow it; the result "1234" has length 4, so the caret lands at 2, still
        // before the 3. When more characters were removed behind the caret than this allows, the
        // result is negative and becomes -1: "1---" with caret 0 gives 1 - 4 = -3.
        const int after = int(newText.size()) - std::clamp(newCaret, 0, int(newText.size()));
        const int caret = int(t.size()) - after;
        return DialerInput{t, caret < 0 ? -1 : caret};
    } catch (...) {
        appLogs->e(QStringLiteral("DialerView:NumTextField:TextInputFormatter"));
        return std::nullopt;
    }
}

// ---- number field

NumTextField::NumTextField(QWidget *parent)
    : QLineEdit(parent)
{
    setObjectName(QStringLiteral("numTextField"));
    setAlignment(Qt::AlignCenter);
    setFrame(false);
    setClearButtonEnabled(true);
    setPlaceholderText(i18n(QStringLiteral("Type phone number")));
    setFont(appFont(QStringLiteral("Open Sans"), std::max(12.0, displayWidth() * 0.05)));
    setTextMargins(36, 14, 8, 14);
    setStyleSheet(QStringLiteral(
        "QLineEdit { background: #F5F5F5; border: none; color: rgba(0,0,0,216); }"));
    QPalette pal = palette();
    pal.setColor(QPalette::PlaceholderText, QColor::fromRgba(0xFF9E9E9E));
    setPalette(pal);
    // Qt emits textEdited for the user's edits but not for setText(), so the corrections made in
    // onEdited() and the text appended by keys do not run through the filter again.
    connect(this, &QLineEdit::textEdited, this, &NumTextField::onEdited);
    connect(this, &QLineEdit::textChanged, this, [this](const QString &t) { m_lastText = t; });
}

void NumTextField::showEvent(QShowEvent *event)
{
    QLineEdit::showEvent(event);
    setFocus();
}

// Goes to the end of the number wherever the caret was, so a pad key pressed in the middle of an
// edit does not insert there.
void NumTextField::append(const QString &text)
{
    setText(this->text() + text);
    setCursorPosition(int(this->text().size()));
}

void NumTextField::onEdited(const QString &text)
{
    const std::optional<DialerInput> filtered = filterDialerInput(m_lastText, text, cursorPosition());
    if (!filtered) {
        // The line edit already holds the new text at this point, so rejecting it means writing
        // the previous one back.
        setText(m_lastText);
        return;
    }
    DialerInput value = *filtered;
    // The caret must not point past the cut: 125 characters with the caret at 123 become 120
    // characters with the caret at 120.
    if (value.text.size() > maxInput) {
        value.text.truncate(maxInput);
        value.caret = std::min(value.caret, int(maxInput));
    }
    // Skipped when the filter changed nothing, because setText() clears the undo history. It also
    // moves the cursor to the end, so the caret has to be set afterwards.
    if (value.text != text)
        setText(value.text);
    // Without a caret the next character goes to the end.
    setCursorPosition(value.caret < 0 ? int(value.text.size()) : value.caret);
}

// ---- keys

NumberButton::NumberButton(QString value, QString alternative, bool alternativeOnLongPress,
                           QWidget *parent)
    : QAbstractButton(parent)
    , m_value(std::move(value))
    , m_alternative(std::move(alternative))
    , m_alternativeOnLongPress(alternativeOnLongPress)
{
    setObjectName(u"key_" + m_value);
    setCursor(Qt::PointingHandCursor);
    // Pressing a key leaves the keyboard focus in the number field, so typing can go on.
    setFocusPolicy(Qt::NoFocus);
    const int side = int(getButtonSizeDialPad());
    setFixedSize(side, side);
    m_longPress.setSingleShot(true);
    m_longPress.setInterval(longPressMs);
    // Fires while the key is still held. The flag tells the clicked handler below that this press
    // has already been dealt with.
    connect(&m_longPress, &QTimer::timeout, this, [this] {
        m_longPressed = true;
        Q_EMIT keyLongPressed(m_alternativeOnLongPress ? m_alternative : m_value);
    });
    connect(this, &QAbstractButton::pressed, this, [this] {
        m_longPressed = false;
        m_longPress.start();
    });
    // Qt emits released before clicked, so a key let go before 500 ms has its timer stopped by the
    // time the click is handled.
    connect(this, &QAbstractButton::released, this, [this] { m_longPress.stop(); });
    // Reads and clears the flag in one step. Holding 0 for 700 ms emits "+" at 500 ms and nothing
    // on release; holding it for 200 ms emits just "0".
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (!std::exchange(m_longPressed, false))
            Q_EMIT keyPressed(m_value);
    });
}

QSize NumberButton::sizeHint() const
{
    const int side = int(getButtonSizeDialPad());
    return {side, side};
}

void NumberButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    const QColor face = QColor::fromRgba(0xFFE9EDF0);
    p.setBrush(isDown() ? face.darker(110) : face);
    p.drawEllipse(QRectF(rect()));
    p.setPen(QColor::fromRgba(0xD8000000));
    // A key made smaller to fit a short window scales its lettering with it.
    const double scale = std::min(1.0, height() / getButtonSizeDialPad());
    const QFont big = appFont(QStringLiteral("Open Sans"), getFontSizeDialPad() * scale);
    // The letters shrink less than the digit: their scale stops at 0.8 so they stay readable on
    // small keys.
    const QFont small = appFont(QStringLiteral("Open Sans"), getFontSizeExtraSmall() * std::max(scale, 0.8));
    const QFontMetricsF bm(big);
    const QFontMetricsF sm(small);
    // A blank alternative, as the keys 1, * and # have, takes no height, so the digit is centred
    // alone. On a 72 px key with line heights 30 and 12, the digit starts at (72 - 42) / 2 = 15
    // with letters and at 21 without.
    const double total = bm.height() + (m_alternative.trimmed().isEmpty() ? 0 : sm.height());
    const double top = (height() - total) / 2;
    p.setFont(big);
    p.drawText(QRectF(0, top, width(), bm.height()), Qt::AlignCenter, m_value);
    if (!m_alternative.trimmed().isEmpty()) {
        p.setFont(small);
        p.drawText(QRectF(0, top + bm.height(), width(), sm.height()), Qt::AlignCenter,
                   m_alternative);
    }
}

// ---- the view

DialerView::DialerView(CallContext context, QWidget *parent)
    : QWidget(parent)
    , m_context(std::move(context))
{
    setObjectName(QStringLiteral("dialerView"));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *scroll = m_scroll = new QScrollArea(this);
    scroll->viewport()->installEventFilter(this);
    scroll->setObjectName(QStringLiteral("dialerScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    outer->addWidget(scroll);
    auto *body = new QWidget;
    body->setObjectName(QStringLiteral("dialerBody"));
    body->setStyleSheet(QStringLiteral("#dialerBody { background: white; }"));
    scroll->setWidget(body);
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(16, 16, 16, 8);
    column->setSpacing(0);

    m_field = new NumTextField(body);
    // Filled before textChanged is connected, so the number taken from the shared state is not
    // reported straight back to it.
    m_field->setText(m_context.dialer ? m_context.dialer->state().number : QString());
    column->addWidget(m_field);
    connect(m_field, &QLineEdit::returnPressed, this, [this] { callAction(); });
    m_reported = m_field->text();
    connect(m_field, &QLineEdit::textChanged, this, [this](const QString &t) {
        // Compared with what was last reported, not with the state: earlier reports may still
        // be queued.
        if (m_context.dialer && t != m_reported) {
            // Both records are updated before the event is added, so the matching state is
            // recognised however soon it arrives.
            m_reported = t;
            m_sent.push_back(t);
            m_context.dialer->add(PhoneNumberChangedDialerEvent{t});
        }
    });
    if (m_context.dialer)
        m_context.dialer->bind(this, [this](const DialerState &s) {
            // Our own changes come back in order; any other number is the other dialer's (tab
            // or sheet).
            const auto own = std::find(m_sent.begin(), m_sent.end(), s.number);
            // Drops the matching report and the older ones before it, since a later echo makes
            // them obsolete. With "1", "12" and "123" sent, the state "12" leaves just "123"
            // waiting.
            if (own != m_sent.end()) {
                m_sent.erase(m_sent.begin(), own + 1);
                return;
            }
            // A foreign number is taken over only when no report is outstanding, so it cannot
            // overwrite newer typing. m_reported is set before setText(); otherwise the
            // textChanged handler would send the number back as a change of this view.
            if (m_sent.empty() && s.number != m_field->text()) {
                m_reported = s.number;
                m_field->setText(s.number);
            }
        });

    // The pad.
    static const char16_t *keys[4][3][2] = {
        {{u"1", u" "}, {u"2", u"ABC"}, {u"3", u"DEF"}},
        {{u"4", u"GHI"}, {u"5", u"JKL"}, {u"6", u"MNO"}},
        {{u"7", u"PQRS"}, {u"8", u"TUV"}, {u"9", u"WXYZ"}},
        {{u"*", u" "}, {u"0", u"+"}, {u"#", u" "}},
    };
    auto *pad = new QWidget(body);
    pad->setObjectName(QStringLiteral("numPad"));
    auto *padColumn = new QVBoxLayout(pad);
    padColumn->setContentsMargins(0, 0, 0, 0);
    padColumn->setSpacing(0);
    const int vpad = int(getButtonPaddingDialPad());
    for (auto &rowKeys : keys) {
        auto *row = new QHBoxLayout;
        row->setContentsMargins(0, vpad, 0, vpad);
        row->addStretch(1);
        for (auto &key : rowKeys) {
            const QString value = QString::fromUtf16(key[0]);
            // Just the key 0 passes true here, so holding it writes "+". Holding another key
            // writes its own value, for example "2" and not "ABC", and sends no tone.
            auto *button = new NumberButton(value, QString::fromUtf16(key[1]), value == u"0", pad);
            m_keys << button;
            connect(button, &NumberButton::keyPressed, this, [this](const QString &v) {
                m_field->append(v);
                // There is no test for an active call here: the tone event is added for each short
                // press.
                m_context.voip->add(SendDTMFVoipEvent{v});
            });
            connect(button, &NumberButton::keyLongPressed, this,
                    [this](const QString &t) { m_field->append(t); });
            row->addWidget(button);
            row->addStretch(1);
        }
        m_keyRows << row;
        auto *holder = new QWidget(pad);
        holder->setLayout(row);
        holder->setMaximumWidth(int(getRowSizeDialPad()));
        padColumn->addWidget(holder, 0, Qt::AlignHCenter);
    }
    column->addSpacing(12);
    column->addWidget(pad);

    m_controls = new QWidget(body);
    m_controls->setObjectName(QStringLiteral("numPadControl"));
    m_controlsRow = new QHBoxLayout(m_controls);
    m_controlsRow->setContentsMargins(0, 8, 0, 8);
    column->addWidget(m_controls);
    column->addStretch(1);
    // Runs for each VoIP state; renderControls() returns early when the needed set of buttons is
    // the same, so the row is not rebuilt under the user's pointer.
    m_context.voip->bind(this, [this](const VoIPState &) { renderControls(); });
}

void DialerView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    fitKeys();
}

void DialerView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    fitKeys();
}

bool DialerView::eventFilter(QObject *watched, QEvent *event)
{
    // The height may change while the view is hidden under another page: the viewport's own
    // resize comes when it shows again.
    if (watched == m_scroll->viewport() && event->type() == QEvent::Resize)
        fitKeys();
    // The filter just observes the resize; the viewport still has to receive it.
    return QWidget::eventFilter(watched, event);
}

// Starts from the full key size each time, not from the current one, so keys grow back when height
// returns. While the controls row is hidden, a full key plus 16 px is reserved for it, which
// leaves it room when it appears.
void DialerView::fitKeys()
{
    // The scroll area fills the view without a frame; its viewport is laid out only later.
    const int available = height();
    if (available <= 0)
        return;
    const double side = getButtonSizeDialPad();
    const double vpad = getButtonPaddingDialPad();
    constexpr double smallest = 36;
    // Above and below the pad: the column's margins, the field, the gap and the controls row.
    const int fixed = 16 + 8 + m_field->sizeHint().height() + 12
                      + (m_controls && !m_controls->isHidden() ? m_controls->sizeHint().height()
                                                               : int(side) + 16);
    // Scales keys and row padding together over the four rows. With side 72, padding 6, 188 px
    // taken and 440 available, the ratio is 252 / (4 * 84) = 0.75, giving 54 px keys and 4 px
    // padding. Below the 36 px floor the content scrolls. The full side must be at least 36,
    // because std::clamp needs its lower bound not to exceed the upper.
    const double ratio
        = std::clamp((available - fixed) / (4 * (side + 2 * vpad)), smallest / side, 1.0);
    const int key = int(side * ratio);
    const int padding = int(vpad * ratio);
    for (NumberButton *button : std::as_const(m_keys))
        button->setFixedSize(key, key);
    for (QHBoxLayout *row : std::as_const(m_keyRows))
        row->setContentsMargins(0, padding, 0, padding);
}

// Reduces the call status to a short key naming the row to show: nothing for an incoming call,
// hang up while outgoing or connecting, the call button otherwise, including when there is no
// active call.
void DialerView::renderControls()
{
    const auto active = m_context.state().activeCall;
    const auto status = active ? active->extendedStatus : ExtendedCallStatuses::init;
    QString kind;
    if (status == ExtendedCallStatuses::incoming)
        kind = QStringLiteral("none");
    else if (status == ExtendedCallStatuses::outgoing || status == ExtendedCallStatuses::connecting)
        kind = u"hangup " + active->id;
    else
        kind = QStringLiteral("call");
    // The hang-up key contains the call id, so a change from "hangup 7" to "hangup 8" does rebuild
    // the row; the old button would still end call 7.
    if (kind == m_controlsKind)
        return;
    m_controlsKind = kind;
    // Spacers have no widget and are simply deleted. Buttons are hidden at once so they don't
    // overlap the new ones, but destroyed later, since a click handler of theirs may still be
    // running.
    while (QLayoutItem *item = m_controlsRow->takeAt(0)) {
        if (QWidget *w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    m_controls->setVisible(kind != u"none");
    if (kind == u"none")
        return;
    const double side = getButtonSizeDialPad();
    const int gap = int(getDialerPadding());
    m_controlsRow->addStretch(1);
    auto *sms = new SmsNumber([this] { sendSms(); }, 18, side, side, m_controls);
    sms->setToolTip(i18n(QStringLiteral("Send SMS")));
    m_controlsRow->addWidget(sms);
    m_controlsRow->addSpacing(2 * gap);
    PhoneButton *middle = nullptr;
    if (kind.startsWith(u"hangup")) {
        // The id is copied because the handler runs long after the local active call is gone.
        const QString id = active->id;
        VoIPBloc *voip = m_context.voip;
        middle = putDownPhoneBig([voip, id] { voip->add(EndCallControlVoIPEvent{id}); }, m_controls);
    } else {
        middle = pickUpPhoneBig([this] { callAction(); }, m_controls);
    }
    m_controlsRow->addWidget(middle);
    m_controlsRow->addSpacing(2 * gap);
    auto *erase = erasePhoneNumber(
        [this] {
            // Removes the last character wherever the caret is; setText() then reports the shorter
            // number through textChanged.
            QString t = m_field->text();
            if (!t.isEmpty()) {
                t.chop(1);
                m_field->setText(t);
            }
        },
        m_controls);
    erase->setToolTip(i18n(QStringLiteral("Delete symbol")));
    m_controlsRow->addWidget(erase);
    m_controlsRow->addStretch(1);
}

void DialerView::sendSms()
{
    const QString text = m_field->text();
    if (text.isEmpty()) {
        SnackBarAlert(this, i18n(QStringLiteral("Enter recipient's number")));
        return;
    }
    if (!checkNumberIsFull(text)) {
        SnackBarAlert(this, i18n(QStringLiteral("Enter full recipient's number")));
        return;
    }
    if (m_context.openSmsChat)
        m_context.openSmsChat(this, text, QString());
    else
        m_context.pushComingSoon(this);
}

void DialerView::callAction()
{
    const QString text = m_field->text();
    if (text.isEmpty()) {
        SnackBarInfo(this, i18n(QStringLiteral("Please fill phone number")));
        return;
    }
    // The fifth call is still placed; with five in the list the next is refused and the typed
    // number stays in the field.
    if (m_context.state().calls->size() >= 5) {
        SnackBarAlert(this, i18n(QStringLiteral("You have reached maximum active calls")));
        return;
    }
    m_context.voip->add(CallTheNumberVoipEvent{text, QString(), ExtendedCallTypes::outgoing});
    // When the navigator has nothing to pop, the dialer is on its root page and the call view is
    // pushed on top. On a page that can be popped, or without a navigator, nothing is pushed.
    Navigator *nav = Navigator::of(this);
    if (nav && !nav->canPop())
        m_context.pushCallView(text);
    // Comes last and reports an empty number to the shared bloc, so other dialers bound to it are
    // cleared too.
    m_field->clear();
}
