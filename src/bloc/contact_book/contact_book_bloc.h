#pragma once

#include "base/abstract_internet_bloc.h"
#include "contact_book/contact_book_state.h"

class ContactBookRepository;
class UserRepository;

// The state of one contact book view (the main page's or a picker's): the loaded book and the
// user's filters. Filter and search changes show at once and then reload through the
// repository's cache; a further page is fetched directly and appended. Lives as long as its view.
class ContactBookBloc final : public AbstractInternetBloc<ContactBookEvent, ContactBookState>
{
public:
    // Both must outlive the state holder.
    ContactBookBloc(UserRepository &users, ContactBookRepository &repository);

    void onInternetOnline() override;

    [[nodiscard]] const ContactBookLoadedState *loaded() const
    {
        return std::get_if<ContactBookLoadedState>(&state());
    }

private:
    QCoro::Task<> _onContactBookLoadEvent(ContactBookLoadEvent e, Emit emit);
    QCoro::Task<> _onContactBookOnlineFilterEvent(ContactBookOnlineFilterEvent e, Emit emit);
    QCoro::Task<> _onContactBookDeferredUpdateEvent(ContactBookDeferredUpdateEvent e, Emit emit);
    QCoro::Task<> _onContactBookAddDepartmentFilterEvent(ContactBookAddDepartmentFilterEvent e,
                                                         Emit emit);
    QCoro::Task<> _onContactBookRemoveDepartmentFilterEvent(
        ContactBookRemoveDepartmentFilterEvent e, Emit emit);
    QCoro::Task<> _onContactBookSearchEvent(ContactBookSearchEvent e, Emit emit);
    QCoro::Task<> _onContactBookClientsSearchEvent(ContactBookClientsSearchEvent e, Emit emit);
    QCoro::Task<> _onContactBookMiniCrmRemoveContactEvent(ContactBookMiniCrmRemoveContactEvent e,
                                                          Emit emit);

    // The loaded state of book, with the filters of the current state when it is loaded.
    [[nodiscard]] ContactBookLoadedState loadedState(ContactBook book) const;
    void emitFailure(const QString &where, Emit &emit);

    UserRepository &m_users;
    ContactBookRepository &m_repository;
    // The search of the clients shown (the last clients search), which loads keep.
    QString m_clientsSearch;
};
