#pragma once

#include "messenger/messenger_history_dialog_chat.h"

#include <QCoro/QCoroTask>
#include <functional>
#include <optional>

// Steps the messenger chat and the SMS chat take the same way over their own states.
namespace dialog_chat_steps {

// A page of the history has come: the earlier dialog joins the history and is the cursor for
// the page before it; none left ends the history.
template <typename Loaded>
void addEarlierDialog(Loaded &state, const std::optional<MessengerHistoryDialogChat> &earlier)
{
    if (!earlier) {
        state.previousDialogId.clear();
        return;
    }
    state.previousDialogId = earlier->id;
    state.history << *earlier;
}

// A close or a transfer of the chat's dialog: when the service answers that the dialog left the
// manager the chat ends (Gone); when it is still theirs, or the request failed (fail reports it
// while the failure is being handled), the chat loads again.
template <typename Gone, typename Emit>
QCoro::Task<> handOffDialog(std::function<QCoro::Task<bool>()> request, Emit &emit,
                            std::function<void()> reload, std::function<void()> fail)
{
    try {
        const bool gone = co_await request();
        if (emit.isDone())
            co_return;
        if (gone)
            emit(Gone{});
        else
            reload();
    } catch (...) {
        fail();
        if (!emit.isDone())
            reload();
    }
}

} // namespace dialog_chat_steps
