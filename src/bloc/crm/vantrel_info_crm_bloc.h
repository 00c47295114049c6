#pragma once

#include "base/abstract_events_bloc.h"
#include "crm/vantrel_info_crm_state.h"

#include <optional>

class TelephonyDataStoreRepository;
class VantrelInfoLookup;

// The CRM caller card's state holder: looks the number up (a newer request drops the result of
// an older one still running), merges the CRM data the service pushes for the same number, and
// after a look-up tells the caller data store the caller's name, organisations and contact id.
class VantrelInfoCRMBloc final : public AbstractEventsBloc<VantrelInfoCRMEvent, VantrelInfoCRMState>
{
public:
    VantrelInfoCRMBloc(VantrelInfoLookup &repository, TelephonyDataStoreRepository &telephony,
                       EventsRepository &events);

    void onCrmData(const QString &caller, const nlohmann::ordered_json &data) override;

    // The number of the last request; unset until the first one is handled.
    [[nodiscard]] std::optional<QString> number() const { return m_number; }

private:
    QCoro::Task<> _requestVantrelInfoCRMEvent(VantrelInfoCRMRequestEvent e, Emit emit);
    QCoro::Task<> _showMessageErrorEvent(VantrelInfoCRMShowErrorMessageEvent e, Emit emit);
    void _processDataFromWebhook(const nlohmann::ordered_json &data, Emit &emit);

    VantrelInfoLookup &m_repository;
    TelephonyDataStoreRepository &m_telephony;
    std::optional<QString> m_number;
};
