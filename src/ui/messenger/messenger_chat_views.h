#pragma once

#include "messenger/messenger_dialog_chat_bloc.h"
#include "messenger/sms_messenger_dialog_chat_bloc.h"
#include "messenger/chat_page.h"
#include "messenger_deps.h"

#include <QPointer>
#include <memory>
#include <optional>

class DialogTransferSheet;
class MessengerBloc;
class QMenu;

// The page of one open messenger dialog over its own state holder.
class MessengerDialogChatView final : public ChatPageFrame
{
    Q_OBJECT
public:
    MessengerDialogChatView(MessengerDeps deps, MessengerDialog dialog, MessengerBloc *list,
                            QWidget *parent = nullptr);
    ~MessengerDialogChatView() override;
    [[nodiscard]] MessengerDialogChatBloc *bloc() const { return m_bloc.get(); }
    // The transfer sheet while it is open.
    [[nodiscard]] DialogTransferSheet *transferSheet() const { return m_transferSheet; }
    // Builds the actions menu as the current state offers it (the menu button's pop-up).
    void fillActions(QMenu *menu);

private:
    void render(const MessengerDialogChatState &state);
    void buildStrip(const MessengerDialogChatLoadedState &state);
    void openTransferSheet(const QString &dialogId);

    MessengerDeps m_deps;
    MessengerDialog m_dialog;
    QPointer<MessengerBloc> m_list;
    std::unique_ptr<MessengerDialogChatBloc> m_bloc;
    std::optional<MessengerDialogChatState> m_built;
    bool m_autoReloaded = false; // one automatic reload per error episode
    QString m_lastSent;
    int m_stripKind = -1;
    QPointer<DialogTransferSheet> m_transferSheet;
    // The accompanying message of the last transfer asked for, offered again by the next sheet.
    QString m_transferMessage;
};

// The SMS conversation with one number over its own state holder.
class SMSMessengerDialogChatView final : public ChatPageFrame
{
    Q_OBJECT
public:
    SMSMessengerDialogChatView(MessengerDeps deps, QString number, QString clientId,
                               QWidget *parent = nullptr);
    ~SMSMessengerDialogChatView() override;
    [[nodiscard]] SMSMessengerDialogChatBloc *bloc() const { return m_bloc.get(); }
    // The sender sheet while it is open.
    [[nodiscard]] QWidget *senderSheet() const { return m_sheet; }
    [[nodiscard]] DialogTransferSheet *transferSheet() const { return m_transferSheet; }
    // Builds the actions menu as the current state offers it (the menu button's pop-up).
    void fillActions(QMenu *menu);

private:
    void render(const SMSMessengerDialogChatState &state);
    void send(const QString &text);
    void openSenderSheet(const QString &text);

    MessengerDeps m_deps;
    QString m_number;
    QString m_clientId;
    std::unique_ptr<SMSMessengerDialogChatBloc> m_bloc;
    std::optional<SMSMessengerDialogChatState> m_built;
    QPointer<QWidget> m_sheet;
    QString m_lastSent;
    QPointer<DialogTransferSheet> m_transferSheet;
    // The accompanying message of the last transfer asked for, offered again by the next sheet.
    QString m_transferMessage;
};
