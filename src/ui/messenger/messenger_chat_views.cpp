/*
 * Builds the messenger and SMS chat pages and the route functions that create them. Each page owns
 * a bloc: input, menu entries and the close button add events to it, and each state it emits comes
 * back through render, which picks the loading, error or chat view. The actions menu is filled
 * anew from the bloc's current state whenever it opens. Refused text and transfer notes are kept
 * in members, so that a retry can start from them. Work that leaves the page or opens a snack bar
 * is queued until render has returned, and destruction closes open sheets before the bloc is given
 * up.
 */
#include "messenger/messenger_chat_views.h"

#include "async/detach.h"
#include "config/app_config.h"
#include "helpers/transformer_helper.h"
#include "i18n/translator.h"
#include "kit/navigation/navigator.h"
#include "kit/notices/snack_bar_alert.h"
#include "kit/notices/snack_bar_info.h"
#include "kit/painting/app_colors.h"
#include "kit/painting/app_fonts.h"
#include "kit/painting/app_icons.h"
#include "kit/painting/app_picture.h"
#include "messenger/chat_view.h"
#include "messenger/dialog_transfer_sheet.h"
#include "messenger/messenger_bloc.h"
#include "messenger/messenger_chat_routes.h"
#include "messenger/messenger_request_phone_number_options.h"
#include "voip/voip_bloc.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Takes the bloc by value, so the coroutine frame owns it until close() has finished and deletes
// it only then. The destructors below use this, as they cannot wait for an asynchronous close.
template <typename B>
QCoro::Task<> closeBloc(std::unique_ptr<B> bloc)
{
    co_await bloc->close();
}

// Dials only a number that is one after cleaning.
bool dialable(const QString &number)
{
    // The length is checked on the cleaned number, not on what the user sees: a cleaned result of
    // 2 characters is refused, 3 to 15 pass and 16 is refused again.
    const QString cleaned = TransformerHelper::clearedPhoneNumber(number);
    return cleaned.size() >= 3 && cleaned.size() <= 15;
}

// An entry of a chat's actions menu: its picture and its (translated) label.
QAction *menuEntry(QMenu *menu, const QString &icon, const QString &label, bool enabled = true)
{
    // The picture is rendered at the menu's pixel ratio to stay sharp on dense screens. A disabled
    // entry gets black at alpha 0x61, that is 97 of 255 or about 38%.
    const qreal dpr = menu->devicePixelRatioF();
    QAction *action = menu->addAction(
        QIcon(AppIcons::getPopupMenuIcon(
                  icon, 24, QColor::fromRgba(enabled ? AppColors::black60 : 0x61000000))
                  .pixmap(dpr)),
        label);
    // The name follows the icon, not the translated label, so it stays the same in every language:
    // "call" gives "chatAction_call".
    action->setObjectName(u"chatAction_" + icon);
    action->setEnabled(enabled);
    return action;
}

} // namespace

// ---- messenger chat ---------------------------------------------------------------------------

MessengerDialogChatView::MessengerDialogChatView(MessengerDeps deps, MessengerDialog dialog,
                                                 MessengerBloc *list, QWidget *parent)
    : ChatPageFrame(false, parent)
    , m_deps(std::move(deps))
    , m_dialog(std::move(dialog))
    , m_list(list)
    , m_bloc(createBloc<MessengerDialogChatBloc>(m_dialog.id, m_dialog.phone, *m_deps.users,
                                                 *m_deps.repository, *m_deps.events,
                                                 m_deps.miniCrm))
{
    // m_bloc is built from m_dialog and m_deps, not from the moved-from parameters. Members are
    // initialised in the order the class declares them, so both must stay declared before m_bloc.
    setObjectName(QStringLiteral("MessengerDialogChatView"));
    setTitle(m_dialog.fio.isEmpty() ? m_dialog.userName : m_dialog.fio, m_dialog.userName);
    numberLabel()->hide();
    // The callbacks below capture a QPointer because some are kept by menus, sheets and timers
    // that may run them after the page is gone.
    QPointer<MessengerDialogChatView> self(this);
    chat()->onSend = [self](const QString &text) {
        if (!self)
            return;
        // Remembered before the event goes out: if an error state follows, render puts this text
        // back into the input; a loaded state clears it.
        self->m_lastSent = text;
        self->m_bloc->add(MessengerDialogChatSendMessageEvent{text});
    };
    chat()->onHistory = [self] {
        if (!self)
            return;
        // The ids are read at the moment of the request, because each newly loaded state may name
        // another previous dialog. Outside the loaded state there is nothing to ask for.
        if (const auto *l = std::get_if<MessengerDialogChatLoadedState>(&self->m_bloc->state()))
            self->m_bloc->add(
                MessengerDialogChatLoadHistoryEvent{l->dialog.clientId, l->previousDialogId});
    };
    connect(closeButton(), &QToolButton::clicked, this, [self] {
        // The page is checked a second time inside the confirmation, since it may have gone while
        // the question was open.
        if (self)
            self->confirmClose([self] {
                if (self)
                    self->m_bloc->add(MessengerDialogChatCloseDialogEvent{});
            });
    });
    auto *menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("chatActionsMenu"));
    actionsButton()->setMenu(menu);
    // Filling the menu as it opens, rather than on each state, keeps its entries in step with the
    // latest client, phone and dialog.
    connect(menu, &QMenu::aboutToShow, this, [self, menu] {
        if (self)
            self->fillActions(menu);
    });
    // Bound before the first event is added, so the states that the load produces reach render.
    m_bloc->bind(this, [this](const MessengerDialogChatState &state) { render(state); });
    m_bloc->add(MessengerDialogChatLoadEvent{false, true});
}

MessengerDialogChatView::~MessengerDialogChatView()
{
    // The sheet lies over the window, not the page: it would hand over a dialog no page shows.
    if (m_transferSheet)
        m_transferSheet->close();
    // The bloc goes last: the transfer sheet's callback dereferences m_bloc, which is null once it
    // has been moved from. The detached coroutine then owns the bloc and outlives the page.
    detach(closeBloc(std::move(m_bloc)), QStringLiteral("MessengerDialogChatView:close"));
}

// Entries appear only where their dependency is set and the data they need is there; each action
// looks at the page again when triggered, as it may have gone since the menu was built.
void MessengerDialogChatView::fillActions(QMenu *menu)
{
    menu->clear();
    const auto *loaded = std::get_if<MessengerDialogChatLoadedState>(&m_bloc->state());
    // The loaded dialog's phone decides which entries are offered, as it may have become known
    // after the list was read; without a loaded state the list's phone stands in.
    const QString phone = loaded ? loaded->dialog.phone : m_dialog.phone;
    // Without a list both flags are false, so the account is treated as one without a CRM and the
    // contact entries may be offered.
    const bool crmEnabled = m_list && m_list->user.crmIntegrationEnabled;
    const bool crmExists = m_list && m_list->user.crmIntegrationExists;
    // Having no client and having a client without an id both end as an empty optional, and both
    // lead to "Create contact" instead of "Edit contact".
    const std::optional<qint64> clientId
        = loaded && loaded->clientMiniCrm ? loaded->clientMiniCrm->id : std::nullopt;
    QPointer<MessengerDialogChatView> self(this);
    // A client saved in the editor is looked up again, so the menu offers to edit it next.
    const auto saved = [self] {
        // The callback is handed out to the contact editor and may run when the page or its bloc
        // is finished, so both are checked before the event is added.
        if (self && !self->m_bloc->isClosed())
            self->m_bloc->add(MessengerDialogChatLoadEvent{false, true});
    };
    if (!phone.isEmpty()) {
        if (m_deps.call) {
            QAction *call = menuEntry(menu, QStringLiteral("call"), i18n("Call"), dialable(phone));
            // The open menu offers a call: its media is readied while the user picks.
            if (m_deps.voip && dialable(phone))
                m_deps.voip->callIsNear();
            connect(call, &QAction::triggered, this, [self] {
                // The list's number, as the menu was built for it.
                if (self && dialable(self->m_dialog.phone))
                    self->m_deps.call(self,
                                      TransformerHelper::clearedPhoneNumber(self->m_dialog.phone));
            });
        }
        // Contacts belong to the mini-CRM, so a single CRM flag is enough to hide these entries. A
        // known id offers editing only; otherwise creating is offered, and adding to an existing
        // contact if that dependency is set.
        if (!crmEnabled && !crmExists && m_deps.openContact) {
            if (clientId) {
                connect(menuEntry(menu, QStringLiteral("edit"), i18n("Edit contact")),
                        &QAction::triggered, this, [self, clientId, saved] {
                            if (self)
                                self->m_deps.openContact(
                                    self,
                                    ChatContactRequest{clientId, self->m_dialog.phone, {}, {}},
                                    saved);
                        });
            } else {
                connect(menuEntry(menu, QStringLiteral("add_contact"), i18n("Create contact")),
                        &QAction::triggered, this, [self, saved] {
                            if (!self)
                                return;
                            const MessengerDialog &d = self->m_dialog;
                            self->m_deps.openContact(
                                self,
                                ChatContactRequest{std::nullopt, d.phone, d.fio, d.googleClientId},
                                saved);
                        });
                if (m_deps.addToExisting)
                    connect(
                        menuEntry(menu, QStringLiteral("add_to_contact"), i18n("Add to existing")),
                        &QAction::triggered, this, [self, phone, saved] {
                            if (self)
                                self->m_deps.addToExisting(self, phone, saved);
                        });
            }
        }
    }
    // Stands outside the phone branch, since a visitor can be looked up by the client id even when
    // no phone is known.
    if (m_deps.openVisitorInsight)
        connect(menuEntry(menu, QStringLiteral("vantrel_info"), i18n("Vantrel info")),
                &QAction::triggered, this, [self] {
                    if (self)
                        self->m_deps.openVisitorInsight(self, self->m_dialog.googleClientId,
                                                        self->m_dialog.phone);
                });
    // Covers the case without a phone and so sends an empty one. Once the phone is known, the
    // strip's button makes the same request with the number.
    if (phone.isEmpty() && crmEnabled && crmExists)
        connect(menuEntry(menu, QStringLiteral("sendToCRM"), i18n("Send client data to CRM")),
                &QAction::triggered, this, [self] {
                    if (self)
                        self->m_bloc->add(
                            MessengerDialogChatCreateEntityInCRMEvent{self->m_dialog, QString()});
                });
    if (m_deps.staffPicker && loaded) {
        // Copied while the menu is built, so the transfer names the dialog the user saw even if
        // another state arrives while the menu or the sheet is open.
        const QString dialogId = loaded->dialog.id;
        connect(menuEntry(menu, QStringLiteral("transfer_dialog"), i18n("Transfer dialog")),
                &QAction::triggered, this, [self, dialogId] {
                    if (self)
                        self->openTransferSheet(dialogId);
                });
    }
    // An empty menu would not open at all, so a disabled line tells the user that there is nothing
    // to do here.
    if (menu->isEmpty())
        menu->addAction(i18n("No actions"))->setEnabled(false);
}

// Keeps the sheet in m_transferSheet so that the destructor can close it, and passes the last
// transfer message as the draft. On the first attempt that draft is empty; after a refusal it
// holds what the user typed.
void MessengerDialogChatView::openTransferSheet(const QString &dialogId)
{
    QPointer<MessengerDialogChatView> self(this);
    m_transferSheet = DialogTransferSheet::open(
        this, m_deps.staffPicker,
        [self, dialogId](const QString &to, const QString &message) {
            // The sheet lies over the window and keeps this callback itself, so it checks that the
            // page is still there and that its bloc can still take an event.
            if (!self || self->m_bloc->isClosed())
                return;
            // Kept for a retry should the service refuse; the chat leaves once it accepts.
            self->m_transferMessage = message;
            self->m_bloc->add(MessengerDialogChatTransferDialogEvent{dialogId, to, message});
        },
        m_transferMessage);
}

void MessengerDialogChatView::buildStrip(const MessengerDialogChatLoadedState &state)
{
    // 0: ask for the phone; 1: send the client to the CRM; 2: none.
    const int kind = state.dialog.phone.isEmpty() ? 0 : (state.crmIntegrationEnabled ? 1 : 2);
    // render calls this for each loaded state, for example on each new message. Leaving an
    // unchanged strip alone keeps an open language menu from being deleted under the user. When a
    // phone arrives with the CRM enabled, the kind goes from 0 to 1 and the strip is rebuilt.
    if (kind == m_stripKind)
        return;
    m_stripKind = kind;
    // takeAt hands the layout item to the caller, and deleting the item does not delete its
    // widget, so both are deleted here. The language menu goes with its button, which is its
    // parent.
    while (QLayoutItem *item = strip()->layout()->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    strip()->setVisible(kind != 2);
    if (kind == 2)
        return;
    auto *button = new QToolButton;
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button->setIconSize(QSize(20, 20));
    button->setStyleSheet(QStringLiteral(
        "QToolButton{color:#4BAE50;font-size:14px;border:none;padding:4px 8px;}"
        "QToolButton:hover{background:#0A000000;border-radius:6px;}"
        "QToolButton::menu-indicator{image:none;width:0;}"));
    QPointer<MessengerDialogChatView> self(this);
    if (kind == 0) {
        button->setObjectName(QStringLiteral("chatRequestPhone"));
        // The arrow says that a choice of languages opens.
        button->setText(i18n("Request phone number") + QStringLiteral("  ▾"));
        button->setPopupMode(QToolButton::InstantPopup);
        // Parented to the button, because setMenu does not take ownership.
        auto *menu = new QMenu(button);
        for (const QString &option : RequestPhoneNumberOptions::options()) {
            // The menu shows the option's name, while the chat gets the message that belongs to
            // it, looked up at the click.
            QObject::connect(menu->addAction(option), &QAction::triggered, this, [self, option] {
                if (self)
                    self->m_bloc->add(MessengerDialogChatRequestPhoneNumberEvent{
                        RequestPhoneNumberOptions::getMessage(option)});
            });
        }
        button->setMenu(menu);
    } else {
        button->setObjectName(QStringLiteral("chatSendToCrm"));
        button->setText(i18n("Send client data to CRM"));
        AppPicture icon(QStringLiteral("assets/images/popup_menu_icons/sendToCRM.svg"), 20.0, 20.0,
                        QColor::fromRgba(AppColors::green));
        button->setIcon(QIcon(icon.pixmap(devicePixelRatioF())));
        connect(button, &QToolButton::clicked, this, [self] {
            if (!self)
                return;
            // The phone comes from the state at the time of the click: the button survives later
            // loads of the same kind, so a number captured when it was built could be out of date.
            if (const auto *l = std::get_if<MessengerDialogChatLoadedState>(&self->m_bloc->state()))
                self->m_bloc->add(
                    MessengerDialogChatCreateEntityInCRMEvent{self->m_dialog, l->dialog.phone});
        });
    }
    // The button was made without a parent; adding it to the strip's layout gives it one, and with
    // it an owner.
    strip()->layout()->addWidget(button);
}

// Maps the bloc's state to the page. Error and update states return early, then whatever else is
// not loaded shows the loading view, so the code after that can rely on loaded being set.
void MessengerDialogChatView::render(const MessengerDialogChatState &state)
{
    // Stores a copy of the new state and yields the one shown before, which the checks for a fresh
    // error and for a first CRM success compare against.
    const std::optional<MessengerDialogChatState> before = std::exchange(m_built, state);
    const auto *loaded = std::get_if<MessengerDialogChatLoadedState>(&state);
    // Both buttons act on a loaded dialog, so they are hidden while loading and on errors.
    closeButton()->setVisible(loaded);
    actionsButton()->setVisible(loaded);
    QPointer<MessengerDialogChatView> self(this);
    if (std::holds_alternative<MessengerDialogChatErrorState>(state)) {
        // A refused send puts the typed text back.
        if (!m_lastSent.isEmpty() && chat()->inputText().isEmpty())
            chat()->setInputText(std::exchange(m_lastSent, QString()));
        // Allows one automatic reload per failure. A loaded chat that fails sets m_autoReloaded
        // and reloads; if that fails too, even with a loading state in between, the flag is still
        // set and only the retry in the error view remains. The next loaded state arms it again.
        const bool fresh = !before || !std::holds_alternative<MessengerDialogChatErrorState>(*before);
        if (fresh && !m_autoReloaded) {
            m_autoReloaded = true;
            // Queued, so the event is added after this render has returned and not while the bloc
            // is still delivering the error.
            QTimer::singleShot(0, this, [self] {
                if (self)
                    self->m_bloc->add(MessengerDialogChatLoadEvent{});
            });
        }
        showError([self] {
            if (self)
                self->m_bloc->add(MessengerDialogChatLoadEvent{});
        });
        return;
    }
    if (std::holds_alternative<MessengerDialogChatUpdateState>(state)) {
        // The list is refreshed before the page leaves, so the dialog that was closed or
        // transferred is read anew there. The list is optional and may already be closed.
        if (m_list && !m_list->isClosed())
            m_list->add(MessengerLoadEvent{});
        showLoading();
        // Leaving can destroy this page, so it waits until render and its callers are off the
        // stack; the loading view fills the gap.
        QTimer::singleShot(0, this, [self] {
            if (self)
                self->leave();
        });
        return;
    }
    if (!loaded) {
        showLoading();
        return;
    }
    // A good load arms the automatic reload again and forgets the last sent text, so a later,
    // unrelated error does not put an old message into the input.
    m_autoReloaded = false;
    m_lastSent.clear();
    // The mini-CRM's name for the client, unless the account keeps its clients in a CRM of its
    // own; the tooltip names the mini-CRM client whenever there is one.
    const bool crmExists = m_list && m_list->user.crmIntegrationExists;
    const QString listName = m_dialog.fio.isEmpty() ? m_dialog.userName : m_dialog.fio;
    const std::optional<Client> &client = loaded->clientMiniCrm;
    setTitle(client && !crmExists ? client->fullName : listName,
             client ? client->fullName : m_dialog.userName);
    if (!loaded->dialog.phone.isEmpty()) {
        // The label gets the formatted number, while copying gets the number as the dialog holds
        // it. The other branch clears both, so a number from an earlier state cannot be copied.
        numberLabel()->setText(TransformerHelper::prettyDirectionTransformer(loaded->dialog.phone));
        setCopyableNumber(loaded->dialog.phone);
        numberLabel()->show();
    } else {
        numberLabel()->hide();
        setCopyableNumber(QString());
    }
    buildStrip(*loaded);
    chat()->setMessages(loaded->getDashChatList(), loaded->managerUser);
    // Both conditions are needed, because the history request carries previousDialogId and would
    // have nothing to name without it.
    chat()->setHistoryVisible(loaded->dialog.showHistoryButton
                              && !loaded->previousDialogId.isEmpty());
    showChat();
    // The flag stays in the state, so the notice is shown only on its change: loaded without it,
    // then with it, shows the notice; a following loaded state that still has it, such as one with
    // a new message, does not.
    if (loaded->isSuccessCreateEntityInCrm
        && !(before && std::holds_alternative<MessengerDialogChatLoadedState>(*before)
             && std::get<MessengerDialogChatLoadedState>(*before).isSuccessCreateEntityInCrm))
        QTimer::singleShot(0, this, [self] {
            if (self)
                SnackBarInfo(self, i18n("Data successfully sent"));
        });
}

// ---- SMS chat ---------------------------------------------------------------------------------

SMSMessengerDialogChatView::SMSMessengerDialogChatView(MessengerDeps deps, QString number,
                                                       QString clientId, QWidget *parent)
    : ChatPageFrame(true, parent)
    , m_deps(std::move(deps))
    , m_number(std::move(number))
    , m_clientId(std::move(clientId))
    , m_bloc(createBloc<SMSMessengerDialogChatBloc>(m_number, *m_deps.users, *m_deps.repository,
                                                    *m_deps.events, m_deps.miniCrm))
{
    // As on the messenger page, m_bloc reads m_number and m_deps, so both must be declared before
    // it in the class.
    setObjectName(QStringLiteral("SMSMessengerDialogChatView"));
    numberLabel()->setText(TransformerHelper::prettyDirectionTransformer(m_number));
    setCopyableNumber(m_number);
    numberLabel()->setFont(appFont(QStringLiteral("Open Sans"), 18, 600));
    QPointer<SMSMessengerDialogChatView> self(this);
    chat()->onSend = [self](const QString &text) {
        if (self)
            self->send(text);
    };
    chat()->onHistory = [self] {
        if (!self)
            return;
        // A loaded SMS chat may have no dialog yet, when nothing has been exchanged with the
        // number, and then there is no history to request.
        if (const auto *l = std::get_if<SMSMessengerDialogChatLoadedState>(&self->m_bloc->state());
            l && l->dialog)
            self->m_bloc->add(
                SMSMessengerDialogChatLoadHistoryEvent{l->dialog->clientId, l->previousDialogId});
    };
    connect(closeButton(), &QToolButton::clicked, this, [self] {
        if (!self)
            return;
        const auto *l = std::get_if<SMSMessengerDialogChatLoadedState>(&self->m_bloc->state());
        if (!l || !l->dialog)
            return;
        // Taken before the question is asked, so the confirmation closes the dialog the user was
        // looking at, whatever state arrives meanwhile.
        const QString id = l->dialog->id;
        self->confirmClose([self, id] {
            if (self)
                self->m_bloc->add(SMSMessengerDialogChatCloseDialogEvent{id});
        });
    });
    auto *menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("chatActionsMenu"));
    actionsButton()->setMenu(menu);
    connect(menu, &QMenu::aboutToShow, this, [self, menu] {
        if (self)
            self->fillActions(menu);
    });
    // The page is opened by number rather than by dialog, so the load passes the number; binding
    // comes first so that render sees the result.
    m_bloc->bind(this, [this](const SMSMessengerDialogChatState &state) { render(state); });
    m_bloc->add(SMSMessengerDialogChatLoadEvent{m_number, std::nullopt});
}

SMSMessengerDialogChatView::~SMSMessengerDialogChatView()
{
    // An open sender sheet goes first, while this page is still whole, and without handing its
    // text back to a page that is going.
    if (m_sheet) {
        // The sheet's destroyed handler, set in openSenderSheet, has this page as its receiver and
        // would run inside the delete. The sheet is also a child of the page: left to the QWidget
        // destructor, it would go after this class's members are destroyed.
        disconnect(m_sheet, nullptr, this, nullptr);
        delete m_sheet.data();
    }
    if (m_transferSheet)
        m_transferSheet->close();
    // Done after both sheets are gone, as their callbacks use m_bloc, which is null from here on.
    detach(closeBloc(std::move(m_bloc)), QStringLiteral("SMSMessengerDialogChatView:close"));
}

// Unlike the messenger chat's menu, this one keeps entries in place and disables them when they
// cannot be used: calling without a dialable number, and visitor info and transfer without a
// dialog.
void SMSMessengerDialogChatView::fillActions(QMenu *menu)
{
    menu->clear();
    const auto *loaded = std::get_if<SMSMessengerDialogChatLoadedState>(&m_bloc->state());
    // Empty in two cases: the chat is not loaded, or it is loaded but no dialog with this number
    // exists yet.
    const std::optional<MessengerDialogChat> dialog
        = loaded ? loaded->dialog : std::optional<MessengerDialogChat>();
    QPointer<SMSMessengerDialogChatView> self(this);
    QAction *call
        = menuEntry(menu, QStringLiteral("call"), i18n("Call"), m_deps.call && dialable(m_number));
    // Guarded by the same conditions as the entry above, so media is not readied for a call the
    // menu cannot start.
    if (m_deps.call && m_deps.voip && dialable(m_number))
        m_deps.voip->callIsNear();
    connect(call, &QAction::triggered, this, [self] {
        if (self && self->m_deps.call && dialable(self->m_number))
            self->m_deps.call(self, TransformerHelper::clearedPhoneNumber(self->m_number));
    });
    // A client saved in the editor is looked up again, so the menu offers to edit it next.
    const auto saved = [self] {
        if (self && !self->m_bloc->isClosed())
            self->m_bloc->add(SMSMessengerDialogChatLoadEvent{self->m_number, std::nullopt});
    };
    if (loaded && !loaded->crmIntegrationExists && m_deps.openContact) {
        // The client's id is itself optional. A client without one cannot be opened for editing,
        // so it is offered for creation like an unknown one.
        if (loaded->clientMiniCrm && loaded->clientMiniCrm->id) {
            const std::optional<qint64> clientId = loaded->clientMiniCrm->id;
            connect(menuEntry(menu, QStringLiteral("edit"), i18n("Edit contact")),
                    &QAction::triggered, this, [self, clientId, saved] {
                        if (self)
                            self->m_deps.openContact(
                                self, ChatContactRequest{clientId, self->m_number, {}, {}}, saved);
                    });
        } else {
            connect(menuEntry(menu, QStringLiteral("add_contact"), i18n("Create contact")),
                    &QAction::triggered, this, [self, saved] {
                        if (!self)
                            return;
                        // No name yet: the editor asks for one before it saves.
                        self->m_deps.openContact(self,
                                                 ChatContactRequest{std::nullopt, self->m_number,
                                                                    QString(), self->m_clientId,
                                                                    true},
                                                 saved);
                    });
            if (m_deps.addToExisting)
                connect(menuEntry(menu, QStringLiteral("add_to_contact"), i18n("Add to existing")),
                        &QAction::triggered, this, [self, saved] {
                            if (self)
                                self->m_deps.addToExisting(self, self->m_number, saved);
                        });
        }
    }
    if (m_deps.openVisitorInsight) {
        // The visitor id found by the load wins when it is there and not empty; otherwise the one
        // the opener passed is used.
        const QString clientId = loaded && loaded->clientId && !loaded->clientId->isEmpty()
                                     ? *loaded->clientId
                                     : m_clientId;
        const QString phone = dialog ? dialog->phone : QString();
        // Without a dialog the entry stays but is disabled, and its label says that there is no
        // info.
        connect(menuEntry(menu, QStringLiteral("vantrel_info"),
                          dialog ? i18n("Vantrel info") : i18n("No vantrel info"),
                          dialog.has_value()),
                &QAction::triggered, this, [self, clientId, phone] {
                    if (self)
                        self->m_deps.openVisitorInsight(self, clientId, phone);
                });
    }
    if (m_deps.staffPicker) {
        const QString dialogId = dialog ? dialog->id : QString();
        connect(menuEntry(menu, QStringLiteral("transfer_dialog"), i18n("Transfer dialog"),
                          dialog.has_value()),
                &QAction::triggered, this, [self, dialogId] {
                    // The entry is disabled without a dialog, and this check keeps the sheet from
                    // opening with an empty id in any case.
                    if (!self || dialogId.isEmpty())
                        return;
                    self->m_transferSheet = DialogTransferSheet::open(
                        self, self->m_deps.staffPicker,
                        [self, dialogId](const QString &to, const QString &message) {
                            if (!self || self->m_bloc->isClosed())
                                return;
                            // Kept for a retry should the service refuse.
                            self->m_transferMessage = message;
                            self->m_bloc->add(
                                SMSMessengerDialogChatTransferDialogEvent{dialogId, to, message});
                        },
                        self->m_transferMessage);
                });
    }
}

// Chooses the sender. No dialog and exactly one number: a dialog is started from it at once. A
// dialog whose own number is among the loaded numbers: the message goes into that dialog. What
// remains, such as no dialog with three numbers, or a dialog whose number is no longer listed,
// lets the user choose in the sheet.
void SMSMessengerDialogChatView::send(const QString &text)
{
    const auto *l = std::get_if<SMSMessengerDialogChatLoadedState>(&m_bloc->state());
    if (!l) {
        // Without a loaded state neither the dialog nor the sender numbers are known, so the text
        // goes back into the input instead of being lost.
        chat()->setInputText(text);
        return;
    }
    const QString to = TransformerHelper::clearedPhoneNumber(m_number);
    // Set before any event is added, so that render can restore the text should an error state
    // follow.
    m_lastSent = text;
    if (!l->dialog && l->numbers.size() == 1) {
        const SMSMessengerNumber &from = l->numbers.first();
        m_bloc->add(SMSMessengerInitiateDialogEvent{from.number, to, text, from.integration});
        return;
    }
    if (l->dialog) {
        // The dialog's number is looked up among the current ones first, since it may have been
        // dropped from the project after the dialog began.
        for (const SMSMessengerNumber &n : l->numbers)
            if (n.number == l->dialog->smsNumber) {
                m_bloc->add(SMSMessengerDialogChatSendMessageEvent{to, text, l->dialog->id});
                return;
            }
    }
    openSenderSheet(text);
}

// Lists the numbers in a window-modal sheet and starts a dialog from the chosen one. Rows are
// added in the order of the numbers, so a row's index is also the index of its number; sorting or
// filtering the list would break that.
void SMSMessengerDialogChatView::openSenderSheet(const QString &text)
{
    const auto *l = std::get_if<SMSMessengerDialogChatLoadedState>(&m_bloc->state());
    if (!l)
        return;
    auto *sheet = new QDialog(this);
    sheet->setObjectName(QStringLiteral("smsSenderSheet"));
    // Closing deletes the sheet, and the destroyed signal is what returns the text after a
    // dismissal, so this attribute must stay.
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setWindowTitle(i18n("Send SMS from number:"));
    sheet->setAutoFillBackground(true);
    // White is set for the window and the list base alike, so the sheet does not take on a dark
    // system palette.
    QPalette pal = sheet->palette();
    pal.setColor(QPalette::Window, Qt::white);
    pal.setColor(QPalette::Base, Qt::white);
    sheet->setPalette(pal);
    auto *column = new QVBoxLayout(sheet);
    column->setContentsMargins(16, 12, 16, 8);
    column->setSpacing(6);
    auto *title = new QLabel(i18n("Send SMS from number:"));
    title->setObjectName(QStringLiteral("smsSenderTitle"));
    title->setTextFormat(Qt::PlainText);
    title->setFont(appFont(QStringLiteral("Open Sans"), 16, 600));
    column->addWidget(title);
    auto *list = new QListWidget;
    list->setObjectName(QStringLiteral("smsSenderList"));
    list->setFrameShape(QFrame::NoFrame);
    list->setFont(appFont(QStringLiteral("Open Sans"), 14));
    list->setIconSize(QSize(24, 18));
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    list->setCursor(Qt::PointingHandCursor);
    list->setStyleSheet(QStringLiteral(
        "QListWidget{outline:0;}"
        "QListWidget::item{border-bottom:1px solid #1E000000;padding:6px 0;color:#D9000000;}"
        "QListWidget::item:hover{background:#0A000000;}"
        "QListWidget::item:selected{background:#14000000;}"));
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    // Senders without a flag keep an empty slot, so every number starts at the same place.
    QPixmap blank(QSize(24, 18) * devicePixelRatioF());
    // The pixmap is allocated in device pixels and then told its ratio: at ratio 2 it has 48 by 36
    // pixels but takes up 24 by 18, like the icons beside it.
    blank.setDevicePixelRatio(devicePixelRatioF());
    // A new pixmap's content is undefined until it is filled.
    blank.fill(Qt::transparent);
    for (const SMSMessengerNumber &n : l->numbers) {
        auto *item = new QListWidgetItem(TransformerHelper::prettyDirectionTransformer(n.number)
                                         + u"\n(" + n.integration + u')');
        QPixmap flag;
        if (n.integration != u"turbosms")
            flag = AppIcons::getFlagByPhone(n.number).pixmap(devicePixelRatioF());
        item->setIcon(QIcon(flag.isNull() ? blank : flag));
        list->addItem(item);
    }
    column->addWidget(list, 1);
    // As wide as the page but at most 400: a page 320 wide gives 320, one 900 wide gives 400. The
    // height is fixed, and longer lists scroll.
    sheet->resize(std::min(width(), 400), 185);
    // A copy, because l points into the bloc's state, which may be replaced while the sheet is
    // open. Rows are matched against the numbers they were built from.
    const QList<SMSMessengerNumber> numbers = l->numbers;
    const QString to = TransformerHelper::clearedPhoneNumber(m_number);
    QPointer<SMSMessengerDialogChatView> self(this);
    // Shared by the choice and the destroyed handler. It lives outside the sheet because the
    // latter runs while the sheet is being destroyed.
    auto chosen = std::make_shared<bool>(false);
    const auto choose = [self, sheet, list, numbers, to, text, chosen](QListWidgetItem *item) {
        const int row = list->row(item);
        // One click can emit both itemClicked and itemActivated, depending on the platform style,
        // and a double click repeats them; the flag lets only the first start a dialog.
        if (!self || *chosen || row < 0 || row >= numbers.size())
            return;
        *chosen = true;
        self->m_bloc->add(
            SMSMessengerInitiateDialogEvent{numbers[row].number, to, text, numbers[row].integration});
        // The flag is already set here, so the destroyed handler that follows leaves the input
        // alone.
        sheet->close();
    };
    // A click, or Enter on the row chosen with the arrow keys.
    connect(list, &QListWidget::itemClicked, sheet, choose);
    connect(list, &QListWidget::itemActivated, sheet, choose);
    // Dismissed without a sender: the text goes back into the input.
    connect(sheet, &QObject::destroyed, this, [self, text, chosen] {
        if (self && !*chosen && self->chat()->inputText().isEmpty())
            self->chat()->setInputText(text);
    });
    m_sheet = sheet;
    // open() returns at once, so send() ends before a number is chosen; the choice arrives later
    // through the connections above.
    sheet->open();
}

// Tests the special states first and returns from each, so the end of the method deals with a
// loaded chat only.
void SMSMessengerDialogChatView::render(const SMSMessengerDialogChatState &state)
{
    const std::optional<SMSMessengerDialogChatState> before = std::exchange(m_built, state);
    const auto *loaded = std::get_if<SMSMessengerDialogChatLoadedState>(&state);
    // Closing needs a dialog, while the actions need only a loaded chat: calling or adding a
    // contact works with the number alone.
    closeButton()->setVisible(loaded && loaded->dialog);
    actionsButton()->setVisible(loaded);
    QPointer<SMSMessengerDialogChatView> self(this);
    const auto reload = [self] {
        if (self)
            self->m_bloc->add(SMSMessengerDialogChatLoadEvent{self->m_number, std::nullopt});
    };
    if (const auto *error = std::get_if<SMSMessengerDialogChatErrorState>(&state)) {
        if (!m_lastSent.isEmpty() && chat()->inputText().isEmpty())
            chat()->setInputText(std::exchange(m_lastSent, QString()));
        // The same error delivered twice in a row shows one snack bar, though the error view is
        // set each time. With another state in between, it is announced again.
        if (!(before && *before == state)) {
            // Copied out of the state, because the queued call runs after render, when that state
            // may have been replaced.
            const TranslatableErrorPtr e = error->error;
            QTimer::singleShot(0, this, [self, e] {
                if (!self)
                    return;
                const QString site = appConfig->hasStage() ? appConfig->stage().webSite : QString();
                if (e->withSupportLink)
                    SnackBarAlert(self, i18n(e->text), true, site + QStringLiteral("/#chat_link"),
                                  i18n("support"));
                else
                    SnackBarAlert(self, i18n(e->text));
            });
        }
        showError(reload);
        return;
    }
    // Only the disabled answer stops here. An enabled one falls through to the loading view below,
    // until the loaded state arrives.
    if (const auto *enabled = std::get_if<SMSMessengerIsEnabledState>(&state);
        enabled && !enabled->isEnabled) {
        showNotice(i18n("There are no numbers in the project that support sending SMS. Please "
                        "activate at least 1 number in your Calvora account or contact the "
                        "project administrator."));
        return;
    }
    if (std::holds_alternative<SMSMessengerDialogChatUpdateState>(state)) {
        showLoading();
        // Queued for the same reason as in the messenger chat: leaving may destroy the page while
        // render is still running.
        QTimer::singleShot(0, this, [self] {
            if (self)
                self->leave();
        });
        return;
    }
    // Shown like an error with the same retry, but without a snack bar, as this state carries no
    // error text.
    if (std::holds_alternative<SMSMessengerNoNexaIdState>(state)) {
        showError(reload);
        return;
    }
    // Catches the remaining states, among them the enabled answer from the check above.
    if (!loaded) {
        showLoading();
        return;
    }
    // A loaded state means there is no refused text to give back, so a later error does not refill
    // the input with it.
    m_lastSent.clear();
    // Above the number, the mini-CRM's name for the client when it knows one.
    const QString client = loaded->clientMiniCrm ? loaded->clientMiniCrm->fullName : QString();
    setTitle(client, client);
    chat()->setMessages(loaded->getDashChatList(), loaded->managerUser);
    // The dialog is tested first because a loaded chat can lack one, and then there is no history
    // flag to read.
    chat()->setHistoryVisible(loaded->dialog && loaded->dialog->showHistoryButton
                              && !loaded->previousDialogId.isEmpty());
    showChat();
}

// ---- routes -----------------------------------------------------------------------------------

namespace messenger_routes {

// The page copies deps and dialog but keeps list as given. It is made without a parent, so the
// caller has to place it or delete it.
QWidget *messengerChatPage(const MessengerDeps &deps, const MessengerDialog &dialog,
                           MessengerBloc *list)
{
    return new MessengerDialogChatView(deps, dialog, list);
}

// Also made without a parent; number and clientId are copied into the page.
QWidget *smsChatPage(const MessengerDeps &deps, const QString &number, const QString &clientId)
{
    return new SMSMessengerDialogChatView(deps, number, clientId);
}

bool openSmsChat(const MessengerDeps &deps, QWidget *context, const QString &number,
                 const QString &clientId)
{
    // Looked up before the page is created, so a failure leaves no page without an owner and no
    // bloc already loading.
    Navigator *navigator = Navigator::of(context);
    if (!navigator)
        return false;
    navigator->push(smsChatPage(deps, number, clientId), smsChat);
    return true;
}

} // namespace messenger_routes
