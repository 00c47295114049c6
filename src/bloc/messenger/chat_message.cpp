/*
 * Lines up the messages of the closed dialogs and the open one from oldest to newest, then walks
 * that line backwards to build the view's list.
 */
#include "messenger/chat_message.h"

QList<ChatMessage> dashChatList(const QList<MessengerDialogChatMessage> &open,
                                const QList<MessengerHistoryDialogChat> &history,
                                const ChatUserPtr &manager, const ChatUserPtr &client)
{
    // Pointers into the caller's lists, which outlive this call.
    QList<const MessengerDialogChatMessage *> sequence;
    // History is kept most recent first, hence the reverse walk: history [D2, D1] gives D1, then
    // D2.
    for (auto it = history.crbegin(); it != history.crend(); ++it)
        for (const MessengerDialogChatMessage &m : it->messages)
            sequence << &m;
    for (const MessengerDialogChatMessage &m : open)
        sequence << &m;
    QList<ChatMessage> out;
    out.reserve(sequence.size());
    for (auto it = sequence.crbegin(); it != sequence.crend(); ++it) {
        const MessengerDialogChatMessage &m = **it;
        out << ChatMessage{m.isFromManager() ? manager : client, m.text, m.timestamp.toLocal()};
    }
    return out;
}
