#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>

class ModalOverlay;
class QLabel;
class QPlainTextEdit;
class QAbstractButton;

// The employees a dialog may be handed to: a list whose rows call handOver with the chosen
// employee's name and messenger id. Made by the contact book; the sheet owns what it returns.
using HandOver = std::function<void(const QString &fio, const QString &nexaId)>;
using StaffPicker = std::function<QWidget *(QWidget *parent, HandOver handOver)>;
// Hands the chat's dialog to the manager with that messenger id, with the typed message.
using DialogTransfer = std::function<void(const QString &toManagerId, const QString &message)>;

// "Accompanying message": the note for the receiving manager, starting with text. "Send" is
// enabled while the field holds a character and runs onSend with the text; "Cancel" runs onCancel.
class AccompanyingMessageDialog final : public QWidget
{
    Q_OBJECT
public:
    AccompanyingMessageDialog(const QString &toManagerFio, const QString &text,
                              std::function<void(const QString &message)> onSend,
                              std::function<void()> onCancel, QWidget *parent = nullptr);

    [[nodiscard]] QPlainTextEdit *field() const { return m_field; }
    [[nodiscard]] QAbstractButton *sendButton() const { return m_send; }
    [[nodiscard]] QAbstractButton *cancelButton() const { return m_cancel; }
    [[nodiscard]] QLabel *textLabel() const { return m_text; }

private:
    QPlainTextEdit *m_field = nullptr;
    QAbstractButton *m_send = nullptr;
    QAbstractButton *m_cancel = nullptr;
    QLabel *m_text = nullptr;
};

// A sheet over the whole window for a chat's picker: its title, a divider and, in a box of the
// view kit's modal height, the picker. A tap outside the sheet closes it.
class ChatPickerSheet : public QWidget
{
    Q_OBJECT
public:
    [[nodiscard]] QWidget *body() const { return m_body; }
    [[nodiscard]] bool isClosing() const;
    virtual void close();

    static constexpr double cornerRadius = 10;

protected:
    ChatPickerSheet(const QString &title, const QString &name);
    void setBody(QWidget *body);
    void show(QWidget *context);
    void paintEvent(QPaintEvent *event) override;

private:
    QWidget *m_box = nullptr;
    QWidget *m_body = nullptr;
    QPointer<ModalOverlay> m_overlay;
};

// The sheet "Transfer dialog": the employees of the staff picker; a row's hand-over button asks
// for the accompanying message, whose "Send" transfers the dialog and closes the message and the
// sheet, while "Cancel" returns to the sheet for another choice. The message starts as the draft
// (the one a refused transfer carried) and what is typed stays for the next choice in the sheet.
class DialogTransferSheet final : public ChatPickerSheet
{
    Q_OBJECT
public:
    // Opens the sheet over the window of context; null when context or picker is missing.
    static DialogTransferSheet *open(QWidget *context, const StaffPicker &picker,
                                     DialogTransfer transfer, const QString &draft = {});

    [[nodiscard]] QWidget *picker() const { return body(); }
    // The accompanying-message dialog while it is open.
    [[nodiscard]] AccompanyingMessageDialog *messageDialog() const;
    void close() override;

private:
    DialogTransferSheet(const StaffPicker &picker, DialogTransfer transfer, const QString &draft);
    void askForMessage(const QString &fio, const QString &nexaId);

    DialogTransfer m_transfer;
    QString m_draft;
    QPointer<ModalOverlay> m_message;
};
