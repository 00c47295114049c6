#pragma once

#include "call/crm_call_data.h"
#include "crm/vantrel_info_crm_state.h"

#include <QPointer>
#include <QWidget>
#include <memory>
#include <optional>

class EventsRepository;
class TelephonyDataStoreRepository;
class VantrelInfoCRMBloc;
class VantrelInfoLookup;

// What the CRM caller card and the visitor-insight panel take from around them.
struct CrmViewDeps
{
    VantrelInfoLookup *crm = nullptr;
    TelephonyDataStoreRepository *telephony = nullptr;
    EventsRepository *events = nullptr;
};

// The CRM caller card: the caller's name, organisations and number as the CRM knows them, with
// buttons that open the lead, deal and contact pages of the CRM. The call's own CRM data, when
// given, wins over the looked-up data for the name, the organisations and the links.
class VantrelInfoCRMView final : public QWidget
{
    Q_OBJECT

public:
    VantrelInfoCRMView(const CrmViewDeps &deps, QString number, std::optional<QString> id = {},
                       std::optional<QString> leadId = {}, std::optional<QString> externalId = {},
                       std::optional<CRMCallData> crmCallData = {}, QWidget *parent = nullptr);
    ~VantrelInfoCRMView() override;

    // The parent's number and call data changed (the call screen's active call): a loaded card
    // looks the new number up.
    void setInput(const QString &number, const std::optional<CRMCallData> &crmCallData);

    [[nodiscard]] VantrelInfoCRMBloc &bloc() const { return *m_bloc; }
    [[nodiscard]] QString number() const { return m_number; }

private:
    void render(const VantrelInfoCRMState &state);
    // The page of state, whatever was drawn before.
    void draw(const VantrelInfoCRMState &state);
    void setPage(QWidget *page);
    QWidget *loadedPage(const VantrelInfoCRMLoadedState &state);
    QWidget *retryPage();

    std::unique_ptr<VantrelInfoCRMBloc> m_bloc;
    QString m_number;
    std::optional<CRMCallData> m_crmCallData;
    std::optional<VantrelInfoCRMState> m_built;
    QPointer<QWidget> m_page;
};
