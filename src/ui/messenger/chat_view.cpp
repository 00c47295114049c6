/*
 * Shows a conversation and the input under it. The model turns a newest-first list into rows
 * running from oldest to newest with day separators, and the delegate measures and paints those
 * rows. ChatView joins them in a list, keeps the scroll position across reloads and hands typed
 * text to the onSend callback. The delegate's sizeHint() and paint() rely on the same fonts,
 * wrapping and padding, so a change to one has to be made in the other.
 */
#include "messenger/chat_view.h"

#include "helpers/sms_counter.h"
#include "i18n/translator.h"
#include "kit/painting/app_colors.h"
#include "kit/painting/app_fonts.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTextLayout>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

const QString kFamily = QStringLiteral("Open Sans");
// kPad is the space between a bubble's edge and its text on every side; kGap is part of the free
// height between neighbouring bubbles.
constexpr int kPad = 10;
constexpr int kGap = 6;

// Used for measuring, painting and the input field alike; measuring with another font would give
// rows of the wrong height.
QFont textFont()
{
    return appFont(kFamily, 15, 400);
}

QFont timeFont()
{
    return appFont(kFamily, 11, 400);
}

// Three quarters of the row, kept between 80 and maxBubble: a 320 px row gives 240, a 600 px row
// gives 300 instead of 450, and a 90 px row gives 80 instead of 67.
int bubbleWidth(int rowWidth)
{
    return std::max(80, std::min(ChatMessageDelegate::maxBubble, rowWidth * 3 / 4));
}

// Lines break between words; a word wider than the bubble breaks anywhere.
int wrapFlags(const QString &text, int maxWidth)
{
    const QFontMetrics fm(textFont());
    // A single word that is too wide, such as a long link, changes the flags for the whole text.
    for (const QString &word : text.split(QRegularExpression(QStringLiteral("\\s+")),
                                          Qt::SkipEmptyParts))
        if (fm.horizontalAdvance(word) > maxWidth)
            return Qt::TextWordWrap | Qt::TextWrapAnywhere;
    return Qt::TextWordWrap;
}

// The size the text takes once wrapped to maxWidth. The height of 100000 is just room enough for
// long messages; the result is the box really used.
QRect textRect(const QString &text, int maxWidth)
{
    const QFontMetrics fm(textFont());
    return fm.boundingRect(QRect(0, 0, maxWidth, 100000), wrapFlags(text, maxWidth), text);
}

} // namespace

// Walks the list backwards and puts a separator in front of the first message of each new date.
// Messages of 2 May 10:00, 1 May 18:00 and 1 May 09:00 become: separator 1 May, 09:00, 18:00,
// separator 2 May, 10:00. An empty list leaves no rows.
void ChatMessagesModel::setMessages(const QList<ChatMessage> &newestFirst,
                                    const ChatUserPtr &current)
{
    beginResetModel();
    m_rows.clear();
    // Twice the messages is the upper limit, as each one brings at most one separator.
    m_rows.reserve(newestFirst.size() * 2);
    QDate day;
    for (auto it = newestFirst.crbegin(); it != newestFirst.crend(); ++it) {
        const QDate date = it->createdAt.date();
        // A message without a valid date gets no separator and leaves the current day as it was.
        if (date.isValid() && date != day) {
            m_rows << Row{true, false, date.toString(QStringLiteral("dd.MM.yyyy")), it->createdAt};
            day = date;
        }
        m_rows << Row{false, it->user == current, it->text, it->createdAt};
    }
    endResetModel();
}

int ChatMessagesModel::rowCount(const QModelIndex &parent) const
{
    // The list is flat, so a valid parent has no children.
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant ChatMessagesModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const Row &row = m_rows.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case TextRole:
        return row.text;
    case MineRole:
        return row.mine;
    case DayRole:
        return row.day;
    case TimeRole:
        // An invalid time gives an empty string, which the delegate then paints as nothing.
        return row.time.isValid() ? row.time.toString(QStringLiteral("HH:mm")) : QString();
    default:
        return {};
    }
}

// The height must match what paint() draws. With text 18 px high and a time line of 15, the row is
// 18 + 15 + 20 + 6 + 4 = 63, while the bubble takes 53; paint() starts it 5 px down, leaving 5 px
// below as well.
QSize ChatMessageDelegate::sizeHint(const QStyleOptionViewItem &option,
                                    const QModelIndex &index) const
{
    if (index.data(ChatMessagesModel::DayRole).toBool())
        return {option.rect.width(), 32};
    const int inner = bubbleWidth(option.rect.width()) - 2 * kPad;
    const QRect text = textRect(index.data(ChatMessagesModel::TextRole).toString(), inner);
    const QFontMetrics tm(timeFont());
    return {option.rect.width(), text.height() + tm.height() + 2 * kPad + kGap + 4};
}

void ChatMessageDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                const QModelIndex &index) const
{
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QRect r = option.rect;
    if (index.data(ChatMessagesModel::DayRole).toBool()) {
        painter->setFont(timeFont());
        painter->setPen(QColor::fromRgba(AppColors::black60));
        painter->drawText(r, Qt::AlignCenter | Qt::TextSingleLine,
                          index.data(ChatMessagesModel::TextRole).toString());
        // This early exit needs its own restore() to balance the save() above.
        painter->restore();
        return;
    }
    const bool mine = index.data(ChatMessagesModel::MineRole).toBool();
    const QString text = index.data(ChatMessagesModel::TextRole).toString();
    const int maxInner = bubbleWidth(r.width()) - 2 * kPad;
    const QRect textBox = textRect(text, maxInner);
    const QFontMetrics tm(timeFont());
    const QString time = index.data(ChatMessagesModel::TimeRole).toString();
    // A short text such as "Ok" can be narrower than its time, so the bubble takes the wider of
    // the two.
    const int inner = std::max(textBox.width(), tm.horizontalAdvance(time));
    const int w = inner + 2 * kPad;
    const int h = textBox.height() + tm.height() + 2 * kPad;
    // Own messages are placed from the right edge, others from the left. In a row from 0 to 399
    // with a bubble 100 wide, an own message starts at 399 - 12 - 100 = 287 and another's at 12.
    const int x = mine ? r.right() - 12 - w : r.left() + 12;
    const QRect bubble(x, r.top() + kGap / 2 + 2, w, h);
    QPainterPath path;
    path.addRoundedRect(bubble, 12, 12);
    painter->fillPath(path, mine ? QColor::fromRgba(0xFFDCF3DD) : QColor::fromRgba(0xFFF1F1F1));
    painter->setFont(textFont());
    painter->setPen(QColor::fromRgba(AppColors::black85));
    painter->drawText(QRect(bubble.left() + kPad, bubble.top() + kPad, inner, textBox.height()),
                      wrapFlags(text, inner) | Qt::AlignLeft, text);
    painter->setFont(timeFont());
    painter->setPen(QColor::fromRgba(AppColors::black60));
    // Puts the time just under the text. With text 18 and time 15 the bubble is 53 high, so its
    // bottom is top + 52 and the time starts at 52 - 10 - 15 + 2 = 29; the text fills 10 to 27.
    painter->drawText(QRect(bubble.left() + kPad, bubble.bottom() - kPad - tm.height() + 2, inner,
                            tm.height()),
                      Qt::AlignRight | Qt::TextSingleLine, time);
    painter->restore();
}

ChatView::ChatView(bool smsMode, QWidget *parent)
    : QWidget(parent)
    , m_smsMode(smsMode)
{
    setObjectName(QStringLiteral("chatView"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_model = new ChatMessagesModel(this);
    m_list = new QListView;
    m_list->setObjectName(QStringLiteral("chatMessages"));
    m_list->setModel(m_model);
    // A view doesn't take ownership of its delegate, so the list is made its parent to have it
    // deleted too.
    m_list->setItemDelegate(new ChatMessageDelegate(m_list));
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Scroll values are then pixels, which the arithmetic in setMessages() counts on.
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Row heights depend on the width through the wrapping, so the items are laid out again when
    // the list is resized.
    m_list->setResizeMode(QListView::Adjust);
    m_list->setWordWrap(true);
    m_history = new QToolButton;
    m_history->setObjectName(QStringLiteral("chatHistoryButton"));
    m_history->setText(u"⟲ " + i18n("History"));
    m_history->setToolButtonStyle(Qt::ToolButtonTextOnly);
    m_history->setStyleSheet(QStringLiteral(
        "QToolButton{background:#4BAE50;color:white;border-radius:14px;padding:4px 10px;margin:6px 12px 2px 0;}"));
    m_history->hide();
    // The callback is looked up at the moment of the click, so it may be assigned after
    // construction or left empty.
    connect(m_history, &QToolButton::clicked, this, [this] {
        if (onHistory)
            onHistory();
    });
    column->addWidget(m_history, 0, Qt::AlignRight);
    column->addWidget(m_list, 1);

    auto *bar = new QWidget;
    bar->setObjectName(QStringLiteral("chatInputBar"));
    auto *barColumn = new QVBoxLayout(bar);
    barColumn->setContentsMargins(10, 4, 10, 8);
    barColumn->setSpacing(2);
    m_counter = new QLabel;
    m_counter->setObjectName(QStringLiteral("chatSmsCounter"));
    m_counter->setTextFormat(Qt::PlainText);
    m_counter->setFont(appFont(kFamily, 12));
    m_counter->setVisible(smsMode);
    barColumn->addWidget(m_counter);
    auto *row = new QHBoxLayout;
    m_input = new QPlainTextEdit;
    m_input->setObjectName(QStringLiteral("chatInput"));
    m_input->setPlaceholderText(i18n("Write message") + QStringLiteral(" ..."));
    m_input->setFixedHeight(64);
    m_input->setFont(textFont());
    m_input->installEventFilter(this);
    row->addWidget(m_input, 1);
    m_send = new QToolButton;
    m_send->setObjectName(QStringLiteral("chatSend"));
    m_send->setText(QStringLiteral("➤"));
    m_send->setToolTip(i18n("Send"));
    m_send->setFixedSize(44, 44);
    m_send->setStyleSheet(QStringLiteral(
        "QToolButton{background:#4BAE50;color:white;border-radius:22px;font-size:18px;}"));
    connect(m_send, &QToolButton::clicked, this, &ChatView::send);
    row->addWidget(m_send, 0, Qt::AlignBottom);
    barColumn->addLayout(row);
    column->addWidget(bar);
    connect(m_input, &QPlainTextEdit::textChanged, this, &ChatView::updateCounter);
    // No textChanged has fired yet; this call gives the counter its first text in SMS mode.
    updateCounter();
}

void ChatView::setMessages(const QList<ChatMessage> &newestFirst, const ChatUserPtr &current)
{
    // The position is read before the model reset, which would lose it.
    QScrollBar *bar = m_list->verticalScrollBar();
    const bool atBottom = bar->value() >= bar->maximum() - 4;
    const int fromBottom = bar->maximum() - bar->value();
    m_model->setMessages(newestFirst, current);
    // Lays the rows out now, so that maximum() below already belongs to the new content. A reader
    // at 400 of 1000 is 600 from the end; if older messages raise the maximum to 1800, the bar
    // goes to 1200 and the same lines stay in view.
    m_list->doItemsLayout();
    // Stays at the newest message, or keeps the place being read when older ones come above.
    bar->setValue(atBottom ? bar->maximum() : bar->maximum() - fromBottom);
}

void ChatView::setHistoryVisible(bool visible)
{
    m_history->setVisible(visible);
}

QString ChatView::inputText() const
{
    return m_input->toPlainText();
}

void ChatView::setInputText(const QString &text)
{
    m_input->setPlainText(text);
    // setPlainText() leaves the cursor at the start; moving it lets the user go on typing after
    // the text.
    m_input->moveCursor(QTextCursor::End);
}

QString ChatView::counterText() const
{
    return m_counter->text();
}

// Serves both the button and the Enter key. Blank text is ignored and stays in the field;
// otherwise the text goes out as typed, since trimming is only for the test. Clearing comes before
// the callback, so a handler that puts text back with setInputText() isn't undone.
void ChatView::send()
{
    const QString text = m_input->toPlainText();
    if (text.trimmed().isEmpty())
        return;
    m_input->clear();
    if (onSend)
        onSend(text);
}

void ChatView::updateCounter()
{
    // Outside SMS mode the label is hidden, so nothing is counted.
    if (!m_smsMode)
        return;
    const QString text = m_input->toPlainText();
    m_counter->setText(text.isEmpty() ? i18n("Write message") + QStringLiteral(" ...")
                                      : sms_counter::count(text).label());
}

bool ChatView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_input && event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)
            && !(key->modifiers() & Qt::ShiftModifier)) {
            send();
            // Consuming the key keeps a line break out of the field, even when send() ignored
            // blank text. With Shift the event goes on to the editor, which breaks the line.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void ChatView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
}
