/*
 * Holds the values that pass through the contact book's bloc: events go in, and a loading, loaded
 * or error state comes out. A loaded state is not edited in place; copyWith makes the next one
 * from it. The events' defaults count, since a load event without arguments is how the bloc asks
 * for a plain reload.
 */
#pragma once

#include "contact_book/contact_book.h"

#include <QSet>
#include <QString>
#include <optional>
#include <variant>

struct ContactBookLoadingState
{
    bool operator==(const ContactBookLoadingState &) const = default;
};

struct ContactBookLoadedState
{
    QString extensionNumber; // the signed-in user's
    QString host;            // the account's
    ContactBook contactBook;
    // A first loaded state starts with this filter on, while the filter event's own field defaults
    // to false, so senders should set that field explicitly.
    bool onlyOnline = true;
    QSet<QString> onlyDepartments;
    QString search;
    bool crmIntegrationExists = false;

    // An absent field means "keep the old value". To clear a filter, pass an empty value: an empty
    // search string empties the search, while nullopt leaves it as it was.
    struct Changes
    {
        std::optional<ContactBook> contactBook = std::nullopt;
        std::optional<QSet<QString>> onlyDepartments = std::nullopt;
        std::optional<bool> onlyOnline = std::nullopt;
        std::optional<QString> search = std::nullopt;
    };
    [[nodiscard]] ContactBookLoadedState copyWith(Changes changes) const
    {
        ContactBookLoadedState copy = *this;
        if (changes.contactBook)
            copy.contactBook = std::move(*changes.contactBook);
        if (changes.onlyDepartments)
            copy.onlyDepartments = std::move(*changes.onlyDepartments);
        if (changes.onlyOnline)
            copy.onlyOnline = *changes.onlyOnline;
        if (changes.search)
            copy.search = std::move(*changes.search);
        return copy;
    }
    // Compares all fields, the whole book included, so a change in any one of them makes the
    // states differ.
    bool operator==(const ContactBookLoadedState &) const = default;
};

struct ContactBookErrorState
{
    QString message;
    bool operator==(const ContactBookErrorState &) const = default;
};

using ContactBookState
    = std::variant<ContactBookLoadingState, ContactBookLoadedState, ContactBookErrorState>;

struct ContactBookLoadEvent
{
    bool showLoading = false;
    qint64 page = 1;
    // When set, the load bypasses the cached call and hands these clients to the repository with
    // the page. The two lists below are read in that case alone.
    std::optional<ClientsData> currentClientsData;
    std::optional<QList<Department>> departmentsFromStore;
    std::optional<QList<Employee>> employeesFromStore;
};
struct ContactBookOnlineFilterEvent
{
    bool onlyOnline = false;
};
struct ContactBookDeferredUpdateEvent
{
    ContactBook contactBook;
};
struct ContactBookAddDepartmentFilterEvent
{
    QString id;
};
struct ContactBookRemoveDepartmentFilterEvent
{
    QString id;
};
// The employees and departments narrow at once.
struct ContactBookSearchEvent
{
    QString search;
};
// The server's client search, after the typing delay.
struct ContactBookClientsSearchEvent
{
    QString search;
};
struct ContactBookMiniCrmRemoveContactEvent
{
    qint64 id = 0;
};

using ContactBookEvent
    = std::variant<ContactBookLoadEvent, ContactBookOnlineFilterEvent,
                   ContactBookDeferredUpdateEvent, ContactBookAddDepartmentFilterEvent,
                   ContactBookRemoveDepartmentFilterEvent, ContactBookSearchEvent,
                   ContactBookClientsSearchEvent, ContactBookMiniCrmRemoveContactEvent>;
