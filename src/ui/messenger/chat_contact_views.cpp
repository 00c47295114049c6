/*
 * Installs callbacks in MessengerDeps that open contact and CRM views from a chat. Each one runs
 * later, when a chat asks for it, so it carries what it needs: pointers to the two repositories
 * and copies of the staff and CRM contexts. Pages opened here are pushed on the Navigator found
 * from the calling widget.
 */
#include "messenger/chat_contact_views.h"

#include "contact_book/client_editor_view.h"
#include "contact_book/contact_entries.h"
#include "contact_book/contact_book_repository.h"
#include "contact_book/contact_book_view.h"
#include "crm/vantrel_info_tpx_view.h"
#include "i18n/translator.h"
#include "kit/navigation/navigator.h"
#include "user_repository/user_repository.h"

namespace messenger_contacts {

void addContactViews(MessengerDeps &deps, UserRepository &users, ContactBookRepository &book,
                     const CallContext &staff, const CrmViewDeps &crm)
{
    // Pointers are taken so that the callbacks capture the address by value; the repositories must
    // outlive deps and its copies.
    UserRepository *userRepository = &users;
    ContactBookRepository *contacts = &book;
    deps.miniCrm = contacts;
    deps.staffPicker
        = [userRepository, contacts, staff](QWidget *parent, HandOver handOver) -> QWidget * {
        ContactBookHooks hooks;
        hooks.handOverDialog = [handOver](const Employee &employee) {
            // An employee without a nexaId is handed over with an empty string.
            handOver(employee.fio, employee.nexaId.value_or(QString()));
        };
        return new ContactBookView(*userRepository, *contacts, staff,
                                   ContactBookMode::transferDialog, std::move(hooks), parent);
    };
    deps.openContact = [userRepository, contacts](QWidget *from, const ChatContactRequest &request,
                                                  std::function<void()> saved) {
        // Without a navigator nothing opens and saved is not called.
        Navigator *nav = Navigator::of(from);
        if (!nav)
            return;
        ClientEditorArgs args;
        // A known client is opened by its id. Otherwise the editor starts from a template with the
        // chat's number as a phone contact and the request's name, and the disabled save button
        // applies to this case alone.
        if (request.clientId) {
            args.clientId = request.clientId;
        } else {
            // With no stored user, the template gets 0 as the user id.
            const std::optional<User> user = userRepository->getUser();
            args.templateClient = Client::newClientFromTemplate(
                ClientContact::makeNew(ClientContactType::phone, request.number), request.fullName,
                request.googleClientId, user ? user->id : 0);
            args.isDisabledSaveBtn = request.isDisabledSaveBtn;
        }
        nav->push(new ClientEditorView(*contacts, args, [saved](const Client &) {
            if (saved)
                saved();
        }));
    };
    // The client picker: the number goes into the chosen client's editor as a new phone.
    deps.addToExisting = [userRepository, contacts, staff](QWidget *from, const QString &number,
                                                           std::function<void()> saved) {
        // The check on saved is needed because calling an empty std::function throws.
        openAddToExistingSheet(from, ContactEntryDeps{userRepository, contacts, staff}, number,
                               [saved](const Client &) {
                                   if (saved)
                                       saved();
                               });
    };
    deps.openVisitorInsight = [crm](QWidget *from, const QString &clientId, const QString &number) {
        // An empty number becomes no phone at all, so the page does not receive an empty string as
        // if it were one.
        const std::optional<QString> phone
            = number.isEmpty() ? std::nullopt : std::optional<QString>(number);
        if (Navigator *nav = Navigator::of(from))
            nav->push(VantrelInfoView::route(crm, VantrelInfoArgs{clientId, phone, {}, {}, {}}),
                      QStringLiteral("VantrelInfoView"));
    };
}

} // namespace messenger_contacts
