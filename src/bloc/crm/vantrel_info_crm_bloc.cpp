/*
 * Fills the CRM card for one phone number from look-ups and from data pushed by the service. Both
 * arrive as the same request event: with webhookData it is merged into the card at once, without
 * it the number is looked up. The handler records the number in m_number, and onCrmData() accepts
 * pushes only for that number, so a request has to be handled before any push counts. Failures
 * from either path end in the error state.
 */
#include "crm/vantrel_info_crm_bloc.h"

#include "api_exception.h"
#include "crm/vantrel_info_lookup.h"
#include "logging/log_error.h"
#include "telephony/telephony_data_store_repository.h"

namespace {

const QString kRequest = QStringLiteral("VantrelInfoCRMBloc:_requestVantrelInfoCRMEvent");

// The error must not be null; the caller tests it first. Rethrowing is how the type held in an
// exception_ptr is found: an ApiException gives its own message, anything else the log text.
QString messageOf(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const ApiException &e) {
        return e.message();
    } catch (...) {
        return LogError::fromPointer(error).text;
    }
}

} // namespace

VantrelInfoCRMBloc::VantrelInfoCRMBloc(VantrelInfoLookup &repository,
                                       TelephonyDataStoreRepository &telephony,
                                       EventsRepository &events)
    : AbstractEventsBloc(VantrelInfoCRMEmptyState{}, events)
    , m_repository(repository)
    , m_telephony(telephony)
{
    // Pushes are request events too, so a push also takes over from a look-up still running.
    on<VantrelInfoCRMRequestEvent>(&VantrelInfoCRMBloc::_requestVantrelInfoCRMEvent,
                                   Concurrency::Restartable);
    on<VantrelInfoCRMShowErrorMessageEvent>(&VantrelInfoCRMBloc::_showMessageErrorEvent);
}

void VantrelInfoCRMBloc::onCrmData(const QString &caller, const nlohmann::ordered_json &data)
{
    if (m_number && caller == *m_number)
        add(VantrelInfoCRMRequestEvent{caller, {}, {}, {}, data});
}

QCoro::Task<> VantrelInfoCRMBloc::_requestVantrelInfoCRMEvent(VantrelInfoCRMRequestEvent e,
                                                              Emit emit)
{
    appLogs->d(kRequest);
    // Set before any branch, so pushes are matched against this number even when no look-up
    // follows or it fails.
    m_number = e.number;
    std::exception_ptr failure;
    try {
        // Comes before the length check, so pushed data is shown for short numbers too.
        if (e.webhookData) {
            _processDataFromWebhook(*e.webhookData, emit);
            co_return;
        }
        // Five characters or fewer are not looked up: "12345" empties the card, "123456" goes on
        // to the repository.
        if (e.number.size() <= 5) {
            emit(VantrelInfoCRMEmptyState{});
            co_return;
        }
        emit(VantrelInfoCRMLoadingState{});
        const CRMCallData data
            = co_await m_repository.getCallerDataFromCRM(e.number, e.id, e.leadId, e.externalId);
        // A newer request took over: this answer is dropped, the store is not told.
        if (emit.isDone())
            co_return;
        emit(VantrelInfoCRMLoadedState{e.number, data});
        const auto known = m_telephony.getTelephonyData(e.number);
        TelephonyData stored{known->clientId, known->from, known->to,
                             data.firstName + u' ' + data.patronymic + u' ' + data.lastName,
                             data.getOrganizationsNamesText(), data.id};
        m_telephony.setTelephonyData(e.number, stored);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure || emit.isDone())
        co_return;
    appLogs->e(kRequest, LogError::fromPointer(failure));
    emit(VantrelInfoCRMErrorState{messageOf(failure), true});
}

void VantrelInfoCRMBloc::_processDataFromWebhook(const nlohmann::ordered_json &json, Emit &emit)
{
    appLogs->d(QStringLiteral("VantrelInfoCRMBloc:_processDataFromWebhook"));
    // Throws on a member of the wrong type; the calling handler catches it and shows the error.
    const CRMCallData pushed = CRMCallData::fromJson(json);
    CRMCallData result = pushed;
    // Pushed values are laid over the card already loaded. In any other state, such as loading or
    // empty, there is nothing to merge with and the push alone becomes the card.
    if (const auto *loaded = std::get_if<VantrelInfoCRMLoadedState>(&state()))
        result = loaded->data.copyWith(pushed.asChanges());
    emit(VantrelInfoCRMLoadedState{*m_number, result});
}

QCoro::Task<> VantrelInfoCRMBloc::_showMessageErrorEvent(VantrelInfoCRMShowErrorMessageEvent e,
                                                         Emit emit)
{
    appLogs->d(QStringLiteral("VantrelInfoCRMBloc:_showMessageErrorEvent"));
    // Shows a given message without a request; m_number stays, so pushes for that number still
    // count.
    emit(VantrelInfoCRMErrorState{e.message, e.showError});
    co_return;
}
