/*
 * Searches the mini-CRM by the cleaned number, then compares the returned clients' phones, cleaned
 * the same way, and stops at the first equal one.
 */
#include "messenger/mini_crm_lookup.h"

#include "helpers/transformer_helper.h"
#include "mini_crm/mini_crm_repository.h"

QCoro::Task<std::optional<Client>> findMiniCrmClient(MiniCrmRepository &crm, QString number)
{
    const QString wanted = TransformerHelper::clearedPhoneNumber(number);
    if (wanted.isEmpty())
        co_return std::nullopt;
    // Only this one returned list is compared; a client missing from it is not found.
    const ClientsData page = co_await crm.getClientsList(wanted);
    for (const Client &client : page.clients)
        for (const ClientContact &phone : client.contactDirections.phones)
            if (TransformerHelper::clearedPhoneNumber(phone.value) == wanted) {
                std::optional<Client> found = client;
                co_return found;
            }
    co_return std::nullopt;
}
