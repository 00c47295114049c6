/*
 * Turns contact book events into states. Filter and search events first emit a changed copy of the
 * loaded state, so the view reacts at once, and then queue a load that asks the repository. Two
 * searches are kept apart: m_clientsSearch picks the clients requested from the repository, while
 * the state's search is carried from one loaded state to the next. After an await a handler tests
 * emit.isDone() before it shows a result, and results for a clients search that has since changed
 * are dropped. Failures become ContactBookErrorState, which a later load can replace.
 */
#include "contact_book/contact_book_bloc.h"

#include "contact_book/contact_book_repository.h"
#include "logging/app_error.h"
#include "user_repository/user_repository.h"

#include <QPointer>

ContactBookBloc::ContactBookBloc(UserRepository &users, ContactBookRepository &repository)
    : AbstractInternetBloc(ContactBookLoadingState{})
    , m_users(users)
    , m_repository(repository)
{
    on<ContactBookLoadEvent>(&ContactBookBloc::_onContactBookLoadEvent);
    on<ContactBookOnlineFilterEvent>(&ContactBookBloc::_onContactBookOnlineFilterEvent);
    on<ContactBookDeferredUpdateEvent>(&ContactBookBloc::_onContactBookDeferredUpdateEvent);
    on<ContactBookAddDepartmentFilterEvent>(
        &ContactBookBloc::_onContactBookAddDepartmentFilterEvent);
    on<ContactBookRemoveDepartmentFilterEvent>(
        &ContactBookBloc::_onContactBookRemoveDepartmentFilterEvent);
    on<ContactBookSearchEvent>(&ContactBookBloc::_onContactBookSearchEvent);
    on<ContactBookClientsSearchEvent>(&ContactBookBloc::_onContactBookClientsSearchEvent);
    on<ContactBookMiniCrmRemoveContactEvent>(
        &ContactBookBloc::_onContactBookMiniCrmRemoveContactEvent);
}

void ContactBookBloc::onInternetOnline()
{
    AbstractInternetBloc::onInternetOnline();
    // A default event asks for page 1 through the cache. A book already on screen stays there
    // while it loads, because showLoading is false.
    add(ContactBookLoadEvent{});
}

// Reads the user again for each book, so a changed extension, host or CRM flag arrives with the
// next load. It throws without a stored user, so callers keep it inside their try block, which
// turns the throw into an error state.
ContactBookLoadedState ContactBookBloc::loadedState(ContactBook book) const
{
    const std::optional<User> user = m_users.getUser();
    if (!user)
        throw AppError(QStringLiteral("no stored user"));
    ContactBookLoadedState next;
    next.extensionNumber = user->extensionNumber;
    next.host = user->host;
    next.crmIntegrationExists = user->crmIntegrationExists;
    next.contactBook = std::move(book);
    // After a loading or error state there is nothing to carry over, and the defaults apply:
    // onlyOnline true, no departments, an empty search.
    if (const auto *current = loaded()) {
        next.onlyOnline = current->onlyOnline;
        next.onlyDepartments = current->onlyDepartments;
        next.search = current->search;
    }
    return next;
}

// Must be called from inside a catch block, because it picks up the failure with
// std::current_exception().
void ContactBookBloc::emitFailure(const QString &where, Emit &emit)
{
    const std::exception_ptr failure = std::current_exception();
    const LogError error = LogError::fromPointer(failure);
    appLogs->e(where, error);
    QString message = error.text;
    // Rethrowing is the way to get at the concrete type. An AppError gives its own message, or
    // toString() when that is empty; any other exception keeps the text LogError made of it.
    try {
        std::rethrow_exception(failure);
    } catch (const AppError &e) {
        message = e.message().isEmpty() ? e.toString() : e.message();
    } catch (...) {
    }
    emit(ContactBookErrorState{message});
}

QCoro::Task<> ContactBookBloc::_onContactBookLoadEvent(ContactBookLoadEvent e, Emit emit)
{
    const QString where = QStringLiteral("ContactBookBloc:_onContactBookLoadEvent");
    appLogs->d(where);
    // The loading state replaces the loaded one, and its filters go with it. A plain reload
    // therefore skips this step when a book is shown.
    if (!loaded() || e.showLoading)
        emit(ContactBookLoadingState{});
    try {
        if (!m_users.getUser())
            throw AppError(QStringLiteral("no stored user"));
        // The clients follow the server search the user settled on (after the typing delay);
        // the state's search narrows the staff at every keystroke.
        const QString search = m_clientsSearch;
        ContactBook book;
        // Without currentClientsData the book comes through the cache, and a fresher one may
        // follow through onDeferredDone. With it, the page is requested directly, together with
        // the lists the caller already holds.
        if (!e.currentClientsData) {
            // The callback can run after this view's bloc is gone, so it holds a guarded pointer
            // that becomes null instead of a bare this.
            QPointer<ContactBookBloc> self(this);
            // A refreshed book of a search the user has since left would put that search's
            // clients back under the new search: it is dropped.
            CacheCallback<ContactBook> onDeferredDone(this, [self, search](const ContactBook &fresh) {
                if (self && !self->isClosed() && self->m_clientsSearch == search)
                    self->add(ContactBookDeferredUpdateEvent{fresh});
            });
            book = co_await m_repository.getCachedContactBookData(search, e.page, std::nullopt,
                                                                  std::move(onDeferredDone));
        } else {
            book = co_await m_repository.getContactBookData(search, e.page, e.currentClientsData,
                                                            e.departmentsFromStore,
                                                            e.employeesFromStore);
        }
        if (emit.isDone())
            co_return;
        // A load of a search the user has typed over: the newer search's load brings its book.
        if (m_clientsSearch != search)
            co_return;
        emit(loadedState(std::move(book)));
    } catch (...) {
        if (!emit.isDone())
            emitFailure(where, emit);
    }
}

QCoro::Task<> ContactBookBloc::_onContactBookOnlineFilterEvent(ContactBookOnlineFilterEvent e,
                                                               Emit emit)
{
    appLogs->d(QStringLiteral("ContactBookBloc:_onContactBookOnlineFilterEvent"));
    // Without a loaded state there is no filter to change, so the event has no effect.
    if (const auto *current = loaded()) {
        // current points into the bloc's state, which this emit replaces, so it must not be read
        // afterwards.
        emit(current->copyWith({.onlyOnline = e.onlyOnline}));
        add(ContactBookLoadEvent{});
    }
    co_return;
}

QCoro::Task<> ContactBookBloc::_onContactBookDeferredUpdateEvent(ContactBookDeferredUpdateEvent e,
                                                                 Emit emit)
{
    appLogs->d(QStringLiteral("ContactBookBloc:_onContactBookDeferredUpdateEvent"));
    // Just the book is swapped, so filters and search text changed since the request stay. If the
    // state has left loaded in the meantime, the update is dropped.
    if (const auto *current = loaded())
        emit(current->copyWith({.contactBook = std::move(e.contactBook)}));
    co_return;
}

QCoro::Task<> ContactBookBloc::_onContactBookAddDepartmentFilterEvent(
    ContactBookAddDepartmentFilterEvent e, Emit emit)
{
    appLogs->d(QStringLiteral("ContactBookBloc:_onContactBookAddDepartmentFilterEvent"));
    if (const auto *current = loaded()) {
        // Works on a copy, since the state is const. Adding an id twice changes nothing in the
        // set: {a} plus a stays {a}, though the load is still queued.
        QSet<QString> departments = current->onlyDepartments;
        departments.insert(e.id);
        emit(current->copyWith({.onlyDepartments = std::move(departments)}));
        add(ContactBookLoadEvent{});
    }
    co_return;
}

QCoro::Task<> ContactBookBloc::_onContactBookRemoveDepartmentFilterEvent(
    ContactBookRemoveDepartmentFilterEvent e, Emit emit)
{
    appLogs->d(QStringLiteral("ContactBookBloc:_onContactBookRemoveDepartmentFilterEvent"));
    if (const auto *current = loaded()) {
        QSet<QString> departments = current->onlyDepartments;
        // An id that is not in the set is ignored, and the load is queued all the same.
        departments.remove(e.id);
        emit(current->copyWith({.onlyDepartments = std::move(departments)}));
        add(ContactBookLoadEvent{});
    }
    co_return;
}

QCoro::Task<> ContactBookBloc::_onContactBookSearchEvent(ContactBookSearchEvent e, Emit emit)
{
    appLogs->d(QStringLiteral("ContactBookBloc:_onContactBookSearchEvent"));
    if (const auto *current = loaded()) {
        // m_clientsSearch is left alone here. If it holds "ann" and the user types "anna", the
        // queued load still asks for the clients of "ann" until a clients search event brings the
        // new text.
        emit(current->copyWith({.search = e.search}));
        add(ContactBookLoadEvent{});
    }
    co_return;
}

QCoro::Task<> ContactBookBloc::_onContactBookClientsSearchEvent(ContactBookClientsSearchEvent e,
                                                                Emit emit)
{
    const QString where = QStringLiteral("ContactBookBloc:_onContactBookClientsSearchEvent");
    appLogs->d(where);
    // Set before any await, so that loads already under way for the earlier search see the
    // difference and drop their result.
    m_clientsSearch = e.search;
    if (const auto *current = loaded()) {
        emit(current->copyWith({.search = e.search}));
        add(ContactBookLoadEvent{});
        co_return;
    }
    // With no loaded state to copy, the book is fetched here directly, and the loading or error
    // state stays until it arrives.
    try {
        if (!m_users.getUser())
            throw AppError(QStringLiteral("no stored user"));
        ContactBook book = co_await m_repository.getContactBookData(e.search);
        if (emit.isDone() || m_clientsSearch != e.search)
            co_return;
        // Another handler may have reached a loaded state during the await. loadedState then takes
        // over its filters and search; otherwise it starts from the defaults.
        ContactBookLoadedState next = loadedState(std::move(book));
        // The list shows this search's clients, so the state says so.
        if (!loaded())
            next.search = e.search;
        emit(next);
    } catch (...) {
        if (!emit.isDone())
            emitFailure(where, emit);
    }
}

QCoro::Task<> ContactBookBloc::_onContactBookMiniCrmRemoveContactEvent(
    ContactBookMiniCrmRemoveContactEvent e, Emit emit)
{
    const QString where = QStringLiteral("ContactBookBloc: _onContactBookMiniCrmRemoveContactEvent");
    appLogs->d(where);
    emit(ContactBookLoadingState{});
    // Matches the unfiltered book requested below. It also makes a load still running for a search
    // such as "ann" drop its result instead of bringing that list back.
    m_clientsSearch.clear();
    try {
        co_await m_repository.removeClientContact(e.id);
        if (emit.isDone())
            co_return;
        if (!m_users.getUser())
            throw AppError(QStringLiteral("no stored user"));
        // Requested after the removal has finished, and not through the cached call, so the answer
        // is not a book stored before the removal.
        ContactBook book = co_await m_repository.getContactBookData();
        if (emit.isDone())
            co_return;
        emit(loadedState(std::move(book)));
    } catch (...) {
        if (!emit.isDone())
            emitFailure(where, emit);
    }
}
