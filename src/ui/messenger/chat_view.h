#pragma once

#include "messenger/chat_message.h"

#include <QAbstractListModel>
#include <QStyledItemDelegate>
#include <QWidget>
#include <functional>

class QLabel;
class QListView;
class QPlainTextEdit;
class QToolButton;

// The rows of a conversation, oldest at the top: messages and a separator before each new day.
class ChatMessagesModel final : public QAbstractListModel
{
    Q_OBJECT
public:
    enum Role { TextRole = Qt::UserRole + 1, MineRole, TimeRole, DayRole };
    using QAbstractListModel::QAbstractListModel;

    // newestFirst as the state holders give it; current is the manager.
    void setMessages(const QList<ChatMessage> &newestFirst, const ChatUserPtr &current);
    [[nodiscard]] int rowCount(const QModelIndex &parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex &index, int role) const override;

private:
    struct Row
    {
        bool day = false;
        bool mine = false;
        QString text;
        QDateTime time;
    };
    QList<Row> m_rows;
};

// Paints a message bubble (at most 300 px wide, the manager's on the right) or a day separator.
class ChatMessageDelegate final : public QStyledItemDelegate
{
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    [[nodiscard]] QSize sizeHint(const QStyleOptionViewItem &option,
                                 const QModelIndex &index) const override;
    static constexpr int maxBubble = 300;
};

// The chat shared by the messenger and SMS pages: the message list with a history button at its
// top end, and the input bar (Enter sends, Shift+Enter breaks the line) with, in SMS mode, the
// count of characters and SMS parts.
class ChatView final : public QWidget
{
    Q_OBJECT
public:
    explicit ChatView(bool smsMode, QWidget *parent = nullptr);

    void setMessages(const QList<ChatMessage> &newestFirst, const ChatUserPtr &current);
    void setHistoryVisible(bool visible);
    // Called with the typed text when the user sends; the input is emptied before the call.
    std::function<void(const QString &text)> onSend;
    std::function<void()> onHistory;

    [[nodiscard]] QString inputText() const;
    void setInputText(const QString &text);
    [[nodiscard]] QString counterText() const;
    [[nodiscard]] QListView *list() const { return m_list; }
    [[nodiscard]] QPlainTextEdit *input() const { return m_input; }
    [[nodiscard]] QToolButton *sendButton() const { return m_send; }
    [[nodiscard]] QToolButton *historyButton() const { return m_history; }
    [[nodiscard]] ChatMessagesModel *model() const { return m_model; }
    void send();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void updateCounter();

    bool m_smsMode;
    QListView *m_list = nullptr;
    ChatMessagesModel *m_model = nullptr;
    QToolButton *m_history = nullptr;
    QLabel *m_counter = nullptr;
    QPlainTextEdit *m_input = nullptr;
    QToolButton *m_send = nullptr;
};
