/*
 * Lets a user hand a dialog over to another employee. A bottom sheet hosts a list built by the
 * supplied picker; choosing someone opens a message dialog above the sheet, and sending there
 * closes both and then runs the transfer callback. Cancelling returns to the list, and the sheet
 * keeps the draft for the next choice. The callbacks hold the sheet through a QPointer, since they
 * may run after it has been deleted.
 */
#include "messenger/dialog_transfer_sheet.h"

#include "core/core_modal_contents.h"
#include "i18n/translator.h"
#include "kit/buttons/cancel_button.h"
#include "kit/buttons/primary_button.h"
#include "kit/overlays/modal_overlay.h"
#include "kit/painting/app_colors.h"
#include "kit/painting/app_fonts.h"
#include "kit/painting/styles.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QVBoxLayout>

namespace {

// Makes a wrapping label whose text is taken literally, so markup in a name or translation isn't
// rendered. The colour goes into WindowText, the palette role a QLabel draws its text with.
QLabel *plainLabel(const QString &value, double size, int weight, QRgb colour, QWidget *parent,
                   const QString &name)
{
    auto *label = new QLabel(value, parent);
    label->setObjectName(name);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setFont(appFont(QStringLiteral("Open Sans"), size, weight));
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, QColor::fromRgba(colour));
    label->setPalette(pal);
    return label;
}

} // namespace

// ---- accompanying message ---------------------------------------------------------------------

AccompanyingMessageDialog::AccompanyingMessageDialog(
    const QString &toManagerFio, const QString &text,
    std::function<void(const QString &message)> onSend, std::function<void()> onCancel,
    QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("accompanyingMessageDialog"));
    auto *card = new CoreModalCard(10, this);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(card);
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(16, 20, 16, 8);
    column->setSpacing(10);
    column->addWidget(plainLabel(i18n("Accompanying message"), getFontSizeLarge(), 600,
                                 AppColors::black75, card, QStringLiteral("accompanyingTitle")));
    // The receiving manager's name is the service's text: it fills the placeholder as it stands.
    m_text = plainLabel(
        i18n("Accompanying_message_text", {{QStringLiteral("toManagerFio"), toManagerFio}}),
        getFontSizeMedium(), 400, AppColors::black60, card, QStringLiteral("accompanyingText"));
    column->addWidget(m_text);
    m_field = new QPlainTextEdit(card);
    m_field->setObjectName(QStringLiteral("accompanyingField"));
    m_field->setPlaceholderText(i18n("Enter the text"));
    m_field->setFont(appFont(QStringLiteral("Open Sans"), getFontSizeMedium()));
    // Tab moves on to the buttons instead of typing a tab character.
    m_field->setTabChangesFocus(true);
    m_field->setPlainText(text);
    m_field->moveCursor(QTextCursor::End);
    // Six lines show; a longer text scrolls.
    const QFontMetrics metrics(m_field->font());
    // The fixed height has to include the frame and the document margin on both sides. With a
    // frame of 1, a margin of 4 and lines of 20 px, that is 6 * 20 + 10 = 130.
    const int frame = 2 * (m_field->frameWidth() + int(m_field->document()->documentMargin()));
    m_field->setFixedHeight(6 * metrics.lineSpacing() + frame);
    column->addWidget(m_field);
    auto *row = new QHBoxLayout;
    row->setSpacing(0);
    // A local copy of the pointer lets the button's callback capture the field alone, without the
    // dialog.
    QPlainTextEdit *field = m_field;
    auto *send = new PrimaryButton(
        i18n("Send"),
        [field, onSend = std::move(onSend)] {
            // Repeats the condition that enables the button, so an empty message is not sent even
            // if the callback is reached another way.
            if (onSend && !field->toPlainText().isEmpty())
                onSend(field->toPlainText());
        },
        90, 40, false, 14);
    send->setParent(card);
    send->setObjectName(QStringLiteral("accompanyingSend"));
    auto *cancel = new CancelButton(
        i18n("Cancel"),
        [onCancel = std::move(onCancel)] {
            if (onCancel)
                onCancel();
        },
        90, 40, true, 14);
    cancel->setParent(card);
    cancel->setObjectName(QStringLiteral("accompanyingCancel"));
    row->addWidget(send, 1);
    row->addWidget(cancel, 1);
    column->addLayout(row);
    m_send = send;
    m_cancel = cancel;
    // The field was filled before the connection below exists, so the first state has to be set by
    // hand; a draft passed in enables the button at once.
    m_send->setEnabled(!m_field->toPlainText().isEmpty());
    connect(m_field, &QPlainTextEdit::textChanged, this,
            [this] { m_send->setEnabled(!m_field->toPlainText().isEmpty()); });
    // Focus given to the dialog goes to the field, which is what askForMessage() relies on when it
    // calls setFocus().
    setFocusProxy(m_field);
}

// ---- the sheets -------------------------------------------------------------------------------

ChatPickerSheet::ChatPickerSheet(const QString &title, const QString &name)
{
    setObjectName(name);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 14, 0, 0);
    column->setSpacing(8);
    auto *label
        = plainLabel(title, getFontSizeLarge(), 600, AppColors::black75, this, name + u"Title");
    label->setContentsMargins(16, 0, 16, 0);
    column->addWidget(label);
    auto *divider = new QWidget(this);
    divider->setObjectName(name + u"Divider");
    divider->setFixedHeight(1);
    divider->setAutoFillBackground(true);
    QPalette line = divider->palette();
    line.setColor(QPalette::Window, QColor::fromRgba(0x1F000000));
    divider->setPalette(line);
    column->addWidget(divider);
    m_box = new QWidget(this);
    auto *boxColumn = new QVBoxLayout(m_box);
    boxColumn->setContentsMargins(0, 0, 0, 0);
    // A fixed height keeps the sheet the same size whatever body it holds and however long the
    // list is.
    m_box->setFixedHeight(int(getModalHeight()));
    column->addWidget(m_box);
}

// Adding the body to the layout also makes m_box its parent. A null body leaves the box empty.
void ChatPickerSheet::setBody(QWidget *body)
{
    m_body = body;
    if (m_body)
        m_box->layout()->addWidget(m_body);
}

// Puts the sheet into a bottom overlay over context. Until this has run there is no overlay, and
// isClosing() answers true.
void ChatPickerSheet::show(QWidget *context)
{
    m_overlay = new ModalOverlay(context, this, ModalOverlay::Kind::BottomSheet, true);
}

void ChatPickerSheet::paintEvent(QPaintEvent *)
{
    // White, with the top corners rounded.
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    const QRectF r = rect();
    p.drawRoundedRect(r, cornerRadius, cornerRadius);
    // A square rectangle from cornerRadius down covers the lower rounded corners. With a radius of
    // 16, for example, it starts at y = 16 and leaves just the top two round.
    p.drawRect(r.adjusted(0, cornerRadius, 0, 0));
}

// Having no overlay counts as closing, so callers need one test to learn whether the sheet can
// still be acted on.
bool ChatPickerSheet::isClosing() const
{
    return !m_overlay || m_overlay->isClosing();
}

void ChatPickerSheet::close()
{
    if (m_overlay)
        m_overlay->dismiss();
}

// Creates the sheet and shows it straight away. Returns null, with nothing created, if there is no
// context or the picker is empty.
DialogTransferSheet *DialogTransferSheet::open(QWidget *context, const StaffPicker &picker,
                                               DialogTransfer transfer, const QString &draft)
{
    if (!context || !picker)
        return nullptr;
    auto *sheet = new DialogTransferSheet(picker, std::move(transfer), draft);
    sheet->show(context);
    return sheet;
}

DialogTransferSheet::DialogTransferSheet(const StaffPicker &picker, DialogTransfer transfer,
                                         const QString &draft)
    : ChatPickerSheet(i18n("Transfer dialog"), QStringLiteral("dialogTransfer"))
    , m_transfer(std::move(transfer))
    , m_draft(draft)
{
    QPointer<DialogTransferSheet> self(this);
    // The picker builds the list and reports a choice through the callback. It runs inside the
    // constructor, before show(); a choice reported that early is dropped, because askForMessage()
    // sees a sheet without an overlay.
    setBody(picker(this, [self](const QString &fio, const QString &nexaId) {
        if (self)
            self->askForMessage(fio, nexaId);
    }));
}

// Gives the message dialog only while it is really open. One that is closing counts as gone, so
// another employee can be chosen without waiting for it to disappear.
AccompanyingMessageDialog *DialogTransferSheet::messageDialog() const
{
    if (!m_message || m_message->isClosing())
        return nullptr;
    return qobject_cast<AccompanyingMessageDialog *>(m_message->content());
}

void DialogTransferSheet::close()
{
    // The message lies above the sheet in its own overlay, so it has to be dismissed separately.
    if (m_message)
        m_message->dismiss();
    ChatPickerSheet::close();
}

void DialogTransferSheet::askForMessage(const QString &fio, const QString &nexaId)
{
    // Ignores a second choice while a message is open, a choice on a closing sheet and an employee
    // without an id, who could not be a transfer target.
    if (messageDialog() || isClosing() || nexaId.isEmpty())
        return;
    QPointer<DialogTransferSheet> self(this);
    auto *dialog = new AccompanyingMessageDialog(
        fio, m_draft,
        [self, nexaId](const QString &message) {
            // After the first send the sheet is closing, so another click on "Send" doesn't start
            // a second transfer.
            if (!self || self->isClosing())
                return;
            // The message and the sheet beneath it close; the chat leaves once the service
            // confirms the transfer.
            const DialogTransfer transfer = self->m_transfer;
            // The transfer callback was copied to a local first, so it can still run if closing
            // takes the sheet and its members away.
            self->close();
            if (transfer)
                transfer(nexaId, message);
        },
        [self] {
            // Dismisses the message alone; the sheet and its list stay for another choice.
            if (self && self->m_message)
                self->m_message->dismiss();
        });
    // What is typed stays when "Cancel" leads to another employee.
    connect(dialog->field(), &QPlainTextEdit::textChanged, this, [self, dialog] {
        // Each edit is stored in m_draft, which is the starting text of the next dialog. Type
        // "Please call back", cancel, choose someone else, and the field opens with those words.
        if (self)
            self->m_draft = dialog->field()->toPlainText();
    });
    // The sheet itself is the context, so the dialog opens over the list. Focus is requested
    // afterwards, once the overlay has taken the dialog in.
    m_message = new ModalOverlay(this, dialog, ModalOverlay::Kind::Dialog);
    dialog->setFocus();
}
