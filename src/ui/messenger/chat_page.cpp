/*
 * Builds the frame around a chat: a title bar, a hidden strip and a stacked body. The chat view
 * stays in the stack for the frame's whole life, while the loading view, error page or notice
 * takes a second slot that setBody() empties and refills. The title keeps the full name and
 * recomputes the visible cut whenever the label or the window metrics change. One event filter on
 * the two title labels drives that cut and the long press that copies the number.
 */
#include "messenger/chat_page.h"

#include "helpers/str_helper.h"
#include "helpers/transformer_helper.h"
#include "i18n/translator.h"
#include "kit/notices/snack_bar_info.h"
#include "kit/navigation/navigator.h"
#include "kit/pages/error_page.h"
#include "kit/pages/loading_view.h"
#include "kit/painting/app_colors.h"
#include "kit/painting/app_fonts.h"
#include "kit/painting/app_picture.h"
#include "kit/painting/display_metrics.h"
#include "kit/painting/styles.h"
#include "messenger/chat_view.h"

#include <QApplication>
#include <QClipboard>
#include <QMouseEvent>
#include <QTimer>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QStackedLayout>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
const QString kFamily = QStringLiteral("Open Sans");
}

ChatPageFrame::ChatPageFrame(bool smsMode, QWidget *parent)
    : QWidget(parent)
{
    // A plain child widget doesn't paint its Window colour by itself; without auto fill the white
    // set below would not show.
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *bar = new QHBoxLayout;
    bar->setContentsMargins(4, 4, 8, 4);
    bar->setSpacing(6);
    auto *back = new QToolButton;
    back->setObjectName(QStringLiteral("chatBack"));
    back->setAutoRaise(true);
    back->setFixedSize(48, 48);
    back->setCursor(Qt::PointingHandCursor);
    back->setFocusPolicy(Qt::TabFocus);
    back->setToolTip(i18n(QStringLiteral("Back")));
    // The arrow is rendered once, at the pixel ratio the widget has during construction.
    const AppPicture arrow{QStringLiteral("assets/images/kit/arrow_back.svg"), 24.0, 24.0,
                           QColor(Qt::black)};
    back->setIcon(QIcon(arrow.pixmap(devicePixelRatioF())));
    back->setIconSize(QSize(24, 24));
    connect(back, &QToolButton::clicked, this, &ChatPageFrame::leave);
    bar->addWidget(back, 0, Qt::AlignVCenter);
    auto *names = new QVBoxLayout;
    names->setSpacing(0);
    m_name = new QLabel;
    m_name->setObjectName(QStringLiteral("chatName"));
    m_name->setTextFormat(Qt::PlainText);
    m_name->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // A label without word wrap asks for the full width of its text. The explicit minimum lets the
    // layout squeeze it below that, which gives fitTitle() a real width to cut to.
    m_name->setMinimumWidth(40);
    m_name->installEventFilter(this);
    m_name->hide();
    // New window metrics can change both the font size and the allowed name length, so the whole
    // title is redone, not just the cut.
    connect(&displayMetrics.get(), &DisplayMetrics::sizeChanged, this, &ChatPageFrame::showTitle);
    m_number = new QLabel;
    m_number->setObjectName(QStringLiteral("chatNumber"));
    m_number->setTextFormat(Qt::PlainText);
    m_number->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_number->setFont(appFont(kFamily, 14));
    m_number->installEventFilter(this);
    m_longPress = new QTimer(this);
    m_longPress->setSingleShot(true);
    m_longPress->setInterval(longPressMs);
    // Runs when the left button has been held for longPressMs without a release, leave or hide.
    // The snack bar is put off to the next turn of the event loop, after the timer's handler has
    // returned.
    connect(m_longPress, &QTimer::timeout, this, [this] {
        if (m_copyNumber.isEmpty())
            return;
        QGuiApplication::clipboard()->setText(m_copyNumber);
        QPointer<ChatPageFrame> self(this);
        QTimer::singleShot(0, this, [self] {
            if (self)
                SnackBarInfo(self, i18n(QStringLiteral("Number copied to clipboard")));
        });
    });
    names->addWidget(m_name);
    names->addWidget(m_number);
    bar->addLayout(names, 1);
    m_close = new QToolButton;
    m_close->setObjectName(QStringLiteral("chatCloseDialog"));
    m_close->setText(QStringLiteral("✓"));
    m_close->setToolTip(i18n("Close dialog"));
    m_close->setFixedSize(32, 32);
    m_close->setStyleSheet(QStringLiteral(
        "QToolButton{background:#4BAE50;color:white;border-radius:16px;font-size:16px;}"));
    m_close->hide();
    bar->addWidget(m_close);
    m_actions = new QToolButton;
    m_actions->setObjectName(QStringLiteral("chatActions"));
    m_actions->setText(QStringLiteral("⋯"));
    m_actions->setAutoRaise(true);
    m_actions->setPopupMode(QToolButton::InstantPopup);
    m_actions->setStyleSheet(QStringLiteral(
        "QToolButton{color:#4BAE50;font-size:22px;font-weight:bold;border:none;}"
        "QToolButton:hover{background:#0F000000;border-radius:18px;}"
        "QToolButton::menu-indicator{image:none;}"));
    m_actions->setFixedSize(36, 36);
    m_actions->hide();
    bar->addWidget(m_actions);
    column->addLayout(bar);

    m_strip = new QWidget;
    m_strip->setObjectName(QStringLiteral("chatStrip"));
    m_stripRow = new QHBoxLayout(m_strip);
    m_stripRow->setContentsMargins(12, 2, 12, 2);
    m_strip->hide();
    column->addWidget(m_strip);
    auto *line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setStyleSheet(QStringLiteral("color:#1E000000;"));
    column->addWidget(line);

    auto *bodyHolder = new QWidget;
    m_body = new QStackedLayout(bodyHolder);
    // The chat view is created once and never leaves the stack, so its messages and typed text
    // survive a switch to the loading view or an error and back.
    m_chat = new ChatView(smsMode);
    m_body->addWidget(m_chat);
    column->addWidget(bodyHolder, 1);
    // Has to come after m_body and m_chat exist, since setBody() uses both.
    showLoading();
}

QWidget *ChatPageFrame::shownBody() const
{
    return m_body->currentWidget();
}

// Makes body the visible page and drops the previous temporary one. Going from loading to chat,
// the loading view is taken out of the stack, m_extra becomes null and m_chat turns current; going
// from loading to a notice, m_extra ends up pointing at the notice.
void ChatPageFrame::setBody(QWidget *body)
{
    if (m_extra && m_extra != body) {
        m_body->removeWidget(m_extra);
        // Deletion is deferred because the call may come from a handler of the old body itself,
        // such as a reload button that leads to showLoading().
        m_extra->deleteLater();
        m_extra = nullptr;
    }
    if (body != m_chat) {
        m_extra = body;
        m_body->addWidget(body);
    }
    m_body->setCurrentWidget(body);
}

void ChatPageFrame::showLoading()
{
    // A loading view already in place is reused. The cast also gives null when m_extra is null, so
    // the first call creates one.
    if (!qobject_cast<LoadingView *>(m_extra))
        setBody(new LoadingView);
    else
        m_body->setCurrentWidget(m_extra);
}

void ChatPageFrame::showChat()
{
    setBody(m_chat);
    // The first time the conversation shows, the keyboard goes to its input: the manager came
    // to write.
    if (!m_chatShown) {
        // Set before the focus test, so later calls leave the focus alone even if this one didn't
        // move it.
        m_chatShown = true;
        QWidget *focused = QApplication::focusWidget();
        // Focus moves when nothing has it, when it lies outside this page or when it sits on the
        // back button. Another control of the page that already has the focus keeps it.
        if (!focused || !isAncestorOf(focused) || focused->objectName() == u"chatBack")
            m_chat->input()->setFocus(Qt::OtherFocusReason);
    }
}

void ChatPageFrame::showError(std::function<void()> onReload)
{
    if (!qobject_cast<ErrorPage *>(m_extra))
        setBody(new ErrorPage(i18n(ErrorPage::sentence), std::move(onReload)));
    else
        m_body->setCurrentWidget(m_extra);
}

void ChatPageFrame::showNotice(const QString &text)
{
    auto *label = new QLabel(text);
    label->setObjectName(QStringLiteral("chatNotice"));
    // Plain text keeps any markup in the notice visible as typed instead of being rendered.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignCenter);
    label->setMargin(24);
    label->setFont(appFont(kFamily, 16));
    setBody(label);
}

// Returns at once: open() doesn't block, and the answer arrives through buttonClicked. "No" or an
// empty onYes does nothing, and the box deletes itself on closing.
void ChatPageFrame::confirmClose(std::function<void()> onYes)
{
    auto *box = new QMessageBox(QMessageBox::Question, QString(),
                                i18n("Are you sure you want to end the conversation?"),
                                QMessageBox::NoButton, this);
    box->setObjectName(QStringLiteral("chatCloseConfirmation"));
    box->setTextFormat(Qt::PlainText);
    QPushButton *yes = box->addButton(i18n("Yes"), QMessageBox::YesRole);
    box->addButton(i18n("No"), QMessageBox::NoRole);
    box->setAttribute(Qt::WA_DeleteOnClose);
    connect(box, &QMessageBox::buttonClicked, this, [yes, onYes](QAbstractButton *button) {
        if (button == yes && onYes)
            onYes();
    });
    box->open();
}

void ChatPageFrame::setCopyableNumber(const QString &number)
{
    m_copyNumber = TransformerHelper::clearedPhoneNumber(number);
}

void ChatPageFrame::setTitle(const QString &name, const QString &tooltip)
{
    m_title = name;
    // The wrapper makes Qt treat the tooltip as rich text, which wraps long lines; escaping keeps
    // characters such as "<" in the text literal.
    m_name->setToolTip(tooltip.isEmpty() ? QString() : u"<qt>" + tooltip.toHtmlEscaped() + u"</qt>");
    showTitle();
}

void ChatPageFrame::showTitle()
{
    // The font goes first, because fitTitle() measures with the label's current font metrics.
    m_name->setFont(appFont(kFamily, getFontSizeLarge(), 600));
    m_name->setVisible(!m_title.isEmpty());
    fitTitle();
}

// Cuts twice: first by number of characters, then by pixels. If the shortened name measures 150 px
// and the label is 120 px wide, it is elided again to 120. Both cuts start from m_title, so a
// wider window brings letters back.
void ChatPageFrame::fitTitle()
{
    // Wide letters may still not fit beside the bar's buttons at the narrowest width: what does
    // not fit ends in an ellipsis too, rather than being clipped.
    const QString cut = StrHelper::ellipsis(getEllipsisLengthName(), m_title);
    const QString shown = m_name->fontMetrics().horizontalAdvance(cut) <= m_name->width()
                              ? cut
                              : m_name->fontMetrics().elidedText(cut, Qt::ElideRight, m_name->width());
    // Setting a text can cause a new layout and another Resize, which calls this method again;
    // skipping an unchanged text ends that round.
    if (m_name->text() != shown)
        m_name->setText(shown);
}

bool ChatPageFrame::eventFilter(QObject *watched, QEvent *event)
{
    // By the time a Resize event is delivered the label already has its new width, so measuring
    // here is right even though the filter runs before the label's own handler.
    if (watched == m_name && event->type() == QEvent::Resize)
        fitTitle();
    // A press released after 300 ms stops the timer and copies nothing; one held for 500 ms
    // copies. The events are passed on, so selecting the number with the mouse still works.
    if (watched == m_number) {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
            if (static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton)
                m_longPress->start();
            break;
        case QEvent::MouseButtonRelease:
        case QEvent::Leave:
        case QEvent::Hide:
            m_longPress->stop();
            break;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void ChatPageFrame::leave()
{
    // Pops only while this page is on top; otherwise the call would remove the route lying above
    // it.
    if (Navigator *navigator = Navigator::of(this); navigator && navigator->topPage() == this)
        navigator->pop();
}
