#pragma once

#include "call/telephony_data.h"
#include "call/voip_state.h"
#include "crm/vantrel_info_crm_view.h"

#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>

class DialerBloc;
class Navigator;
class TelephonyDataStoreRepository;
class VoIPBloc;

// What the call views take from the main page around them: the state holders of the signed-in
// period, the main page (whose navigator and snack-bar host they use) and the pages of other
// features they open. Copied freely; the state holders outlive every view that holds it.
struct CallContext
{
    VoIPBloc *voip = nullptr;
    DialerBloc *dialer = nullptr;
    TelephonyDataStoreRepository *telephony = nullptr;
    QPointer<QWidget> mainPage;
    // The caller's CRM card and visit panes; unset: the call screen shows empty panes.
    CrmViewDeps crm;
    // False while the application is being closed or the device is offline: the call screen
    // then stays open after the last call. Unset: always true.
    std::function<bool()> mayCloseCallView;
    // Opens the SMS chat with number over context; unset: a stand-in page says it is coming.
    std::function<void(QWidget *context, const QString &number, const QString &clientId)> openSmsChat;
    // Opens the contact editor for the caller (create when contactId is unset); unset: a
    // stand-in page.
    std::function<void(QWidget *context, const QString &number, std::optional<qint64> contactId)>
        openContactEditor;

    // The contact book picker of the transfer (transfer true) and new-call sheets; unset: a
    // field for a typed number stands in.
    std::function<QWidget *(QWidget *parent, bool transfer)> contactPicker;
    [[nodiscard]] Navigator *navigator() const;
    // The name of the topmost named route ("CallView" while the call screen is in front, also
    // under one of its sheets).
    [[nodiscard]] QString currentPageName() const;
    // The stored caller data of number (never empty-handed: unknown numbers give their own name).
    [[nodiscard]] TelephonyData data(const QString &number) const;
    [[nodiscard]] const VoIPState &state() const;
    // Pushes the call screen on the main page's navigator.
    void pushCallView(const QString &number = {}) const;
    // Readies a call's media when the pointer or the focus reaches starter, a widget that
    // starts a call.
    void readyCallOnApproach(QWidget *starter) const;
    // Pushes a page saying that the feature comes later (stand-in for pages of other features).
    void pushComingSoon(QWidget *context) const;
};
