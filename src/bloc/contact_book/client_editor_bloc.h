#pragma once

#include "base/abstract_internet_bloc.h"
#include "mini_crm/client.h"
#include "mini_crm/text_field_data.h"

#include <optional>
#include <variant>

class MiniCrmRepository;

struct ContactPageClientActionLoadingState
{
    bool operator==(const ContactPageClientActionLoadingState &) const = default;
};
struct ContactPageClientActionLoadedState
{
    bool isDisabledSaveBtn = true;
    // The client already had 5 phones when the number was to be added (not compared).
    bool isSnackBarAlert = false;
    Client client;
    bool operator==(const ContactPageClientActionLoadedState &o) const
    {
        return client == o.client && isDisabledSaveBtn == o.isDisabledSaveBtn;
    }
};
struct ContactPageClientActionSavedState
{
    Client client; // as the service returned it
    bool operator==(const ContactPageClientActionSavedState &) const { return true; }
};
struct ContactPageClientActionErrorState
{
    QString message;
    bool showError = true;
    bool operator==(const ContactPageClientActionErrorState &) const = default;
};
using ContactPageClientActionState
    = std::variant<ContactPageClientActionLoadingState, ContactPageClientActionLoadedState,
                   ContactPageClientActionSavedState, ContactPageClientActionErrorState>;

struct ContactPageClientActionLoadEvent
{
    bool isDisabledSaveBtn = true;
    std::optional<Client> client;
    std::optional<ClientContact> contact;
};
struct ContactPageClientActionSaveEvent
{
    QList<std::optional<TextFieldData>> drafts;
    std::optional<qint64> id;
    QString fullName;
};
struct ContactPageClientActionRemoveDirectionEvent
{
    qint64 id = 0;
    ClientContactType type = ClientContactType::phone;
};
struct ContactPageClientActionAddNewDirectionEvent
{
    ClientContact contact;
};
struct ContactPageClientActionDisabledSaveBtnEvent
{
    bool isDisabled = true;
};
using ContactPageClientActionEvent
    = std::variant<ContactPageClientActionLoadEvent, ContactPageClientActionSaveEvent,
                   ContactPageClientActionRemoveDirectionEvent,
                   ContactPageClientActionAddNewDirectionEvent,
                   ContactPageClientActionDisabledSaveBtnEvent>;

// The client editor's state: the client (handed over, or read by its id), the directions as the
// user adds and deletes them, the save button's state, and the save. A reload (returning
// connectivity) keeps the directions added but not yet saved, so the form and the save agree.
class ContactPageClientActionBloc final
    : public AbstractInternetBloc<ContactPageClientActionEvent, ContactPageClientActionState>
{
public:
    // clientId: absent while a new client is created. repository must outlive the state holder.
    ContactPageClientActionBloc(std::optional<qint64> clientId, MiniCrmRepository &repository);

    void onInternetOnline() override;

private:
    QCoro::Task<> _onLoad(ContactPageClientActionLoadEvent e, Emit emit);
    QCoro::Task<> _onSave(ContactPageClientActionSaveEvent e, Emit emit);
    QCoro::Task<> _onRemoveDirection(ContactPageClientActionRemoveDirectionEvent e, Emit emit);
    QCoro::Task<> _onAddNewDirection(ContactPageClientActionAddNewDirectionEvent e, Emit emit);
    QCoro::Task<> _onDisabledSaveBtn(ContactPageClientActionDisabledSaveBtnEvent e, Emit emit);
    void emitFailure(const QString &where, Emit &emit);

    std::optional<qint64> m_clientId;
    MiniCrmRepository &m_repository;
};
