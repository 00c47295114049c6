/*
 * Runs the client editing page: loading a client, saving it, and changing its contact directions
 * in between. A load or save goes through the loading state to a loaded, saved or error state.
 * Adding or removing a direction and switching the save button work on a copy of the loaded state,
 * without the repository, and do nothing in other states. Directions not saved yet therefore live
 * only in the state.
 */
#include "contact_book/client_editor_bloc.h"

#include "logging/app_error.h"
#include "mini_crm/mini_crm_repository.h"

ContactPageClientActionBloc::ContactPageClientActionBloc(std::optional<qint64> clientId,
                                                         MiniCrmRepository &repository)
    : AbstractInternetBloc(ContactPageClientActionLoadingState{})
    , m_clientId(clientId)
    , m_repository(repository)
{
    on<ContactPageClientActionLoadEvent>(&ContactPageClientActionBloc::_onLoad);
    on<ContactPageClientActionSaveEvent>(&ContactPageClientActionBloc::_onSave);
    on<ContactPageClientActionRemoveDirectionEvent>(
        &ContactPageClientActionBloc::_onRemoveDirection);
    on<ContactPageClientActionAddNewDirectionEvent>(
        &ContactPageClientActionBloc::_onAddNewDirection);
    on<ContactPageClientActionDisabledSaveBtnEvent>(
        &ContactPageClientActionBloc::_onDisabledSaveBtn);
}

void ContactPageClientActionBloc::onInternetOnline()
{
    AbstractInternetBloc::onInternetOnline();
    // Reloads by the stored client id; if there is none, _onLoad() leaves the page as it is.
    add(ContactPageClientActionLoadEvent{true, std::nullopt, std::nullopt});
}

// Call it only from inside a catch block: it reads the current exception and rethrows it to learn
// its type.
void ContactPageClientActionBloc::emitFailure(const QString &where, Emit &emit)
{
    const std::exception_ptr failure = std::current_exception();
    const LogError error = LogError::fromPointer(failure);
    appLogs->e(where, error);
    QString message = error.text;
    try {
        std::rethrow_exception(failure);
    } catch (const AppError &e) {
        message = e.message().isEmpty() ? e.toString() : e.message();
    } catch (...) {
    }
    emit(ContactPageClientActionErrorState{message, true});
}

QCoro::Task<> ContactPageClientActionBloc::_onLoad(ContactPageClientActionLoadEvent e, Emit emit)
{
    const QString where
        = QStringLiteral("ContactPageClientActionBloc: _onContactPageClientActionLoadedEvent");
    appLogs->d(where);
    if (!e.client && !m_clientId)
        co_return;
    // Directions added on the page and not saved yet stay on it through a reload.
    QList<ClientContact> unsaved;
    // Must run before the loading state is emitted, which replaces state() at once and leaves
    // shown pointing at a value that is gone.
    if (const auto *shown = std::get_if<ContactPageClientActionLoadedState>(&state()))
        for (const auto *list : {&shown->client.contactDirections.phones,
                                 &shown->client.contactDirections.emails,
                                 &shown->client.contactDirections.messengers})
            for (const ClientContact &c : *list)
                if (c.isNew)
                    unsaved << c;
    emit(ContactPageClientActionLoadingState{});
    try {
        Client client;
        // A client handed in wins over the id and saves the repository call.
        if (e.client)
            client = *e.client;
        else
            client = co_await m_repository.getClientById(QString::number(*m_clientId));
        if (emit.isDone())
            co_return;
        // Only a client read from the repository gets the unsaved directions back; one from the
        // event is taken as it comes.
        if (!e.client)
            for (const ClientContact &c : std::as_const(unsaved))
                client.contactDirections.listOf(c.type) << c;
        // Counts phones only, with the restored ones but before e.contact is added, and is already
        // true when the limit is just reached.
        const bool isSnackBarAlert
            = client.contactDirections.phones.size() >= kClientDirectionsLimit;
        if (e.contact)
            client = Client::addNewContact(client, *e.contact, e.contact->type);
        emit(ContactPageClientActionLoadedState{e.isDisabledSaveBtn, isSnackBarAlert, client});
    } catch (...) {
        // Once closing has begun, a failure is neither logged nor shown.
        if (!emit.isDone())
            emitFailure(where, emit);
    }
}

QCoro::Task<> ContactPageClientActionBloc::_onSave(ContactPageClientActionSaveEvent e, Emit emit)
{
    const QString where = QStringLiteral("ContactPageClientActionBloc: _onContactPageClientActionSaveEvent");
    appLogs->d(where);
    // From here the loaded state is gone, so direction edits are ignored until a new load
    // succeeds.
    emit(ContactPageClientActionLoadingState{});
    try {
        const Client saved = co_await m_repository.saveClient(e.drafts, e.id, e.fullName);
        if (emit.isDone())
            co_return;
        emit(ContactPageClientActionSavedState{saved});
    } catch (...) {
        if (!emit.isDone())
            emitFailure(where, emit);
    }
}

QCoro::Task<> ContactPageClientActionBloc::_onRemoveDirection(
    ContactPageClientActionRemoveDirectionEvent e, Emit emit)
{
    appLogs->d(QStringLiteral(
        "ContactPageClientActionBloc: _onContactPageClientActionRemoveDirectionEvent"));
    if (const auto *loaded = std::get_if<ContactPageClientActionLoadedState>(&state())) {
        // Edited as a copy, because state() is read-only and the comparison with the old value
        // decides whether changed() fires.
        ContactPageClientActionLoadedState next = *loaded;
        next.client = loaded->client.copyWith(
            ClientContacts::removeDirection(loaded->client.contactDirections, e.type, e.id));
        emit(next);
    }
    co_return;
}

QCoro::Task<> ContactPageClientActionBloc::_onAddNewDirection(
    ContactPageClientActionAddNewDirectionEvent e, Emit emit)
{
    appLogs->d(QStringLiteral(
        "ContactPageClientActionBloc: _onContactPageClientActionAddNewDirectionEvent"));
    if (const auto *loaded = std::get_if<ContactPageClientActionLoadedState>(&state())) {
        ContactPageClientActionLoadedState next = *loaded;
        ClientContacts directions = loaded->client.contactDirections;
        // Appends to the list of the contact's own type inside the copy; the limit is not checked
        // here.
        directions.listOf(e.contact.type) << e.contact;
        next.client = loaded->client.copyWith(directions);
        emit(next);
    }
    co_return;
}

QCoro::Task<> ContactPageClientActionBloc::_onDisabledSaveBtn(
    ContactPageClientActionDisabledSaveBtnEvent e, Emit emit)
{
    appLogs->d(QStringLiteral(
        "ContactPageClientActionBloc: _onContactPageClientActionDisabledSaveBtnEvent"));
    if (const auto *loaded = std::get_if<ContactPageClientActionLoadedState>(&state())) {
        ContactPageClientActionLoadedState next = *loaded;
        // Only the flag differs from the shown state, so unsaved directions stay; setting the same
        // value again does not fire changed().
        next.isDisabledSaveBtn = e.isDisabled;
        emit(next);
    }
    co_return;
}
