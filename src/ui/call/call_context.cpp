/*
 * Connects the call views to the page around them. Methods that show or inspect pages find the
 * navigator of the main page and do nothing, or give an empty result, when there is none. The
 * others pass on the caller data of the telephony store and the current call state.
 */
#include "call/call_context.h"

#include "call/call_lead.h"
#include "call/call_view.h"
#include "kit/navigation/navigator.h"
#include "kit/pages/coming_soon.h"
#include "kit/pages/simple_page.h"
#include "telephony/telephony_data_store_repository.h"
#include "voip/voip_bloc.h"

Navigator *CallContext::navigator() const
{
    return Navigator::of(mainPage);
}

QString CallContext::currentPageName() const
{
    Navigator *nav = navigator();
    if (!nav)
        return {};
    const QStringList names = nav->history();
    // Walked from the last entry back, skipping routes pushed without a name: a history of
    // "CallView" and then "" still gives "CallView".
    for (auto it = names.crbegin(); it != names.crend(); ++it)
        if (!it->isEmpty())
            return *it;
    return {};
}

TelephonyData CallContext::data(const QString &number) const
{
    if (!telephony)
        return TelephonyData::dummy(number);
    return *telephony->getTelephonyData(number);
}

const VoIPState &CallContext::state() const
{
    return voip->state();
}

void CallContext::pushCallView(const QString &number) const
{
    if (Navigator *nav = navigator())
        nav->push(CallView::route(*this, number), QStringLiteral("CallView"));
}

void CallContext::readyCallOnApproach(QWidget *starter) const
{
    ::readyCallOnApproach(starter, voip);
}

void CallContext::pushComingSoon(QWidget *context) const
{
    // The navigator around the given widget comes first; the one of the main page serves when the
    // widget has none.
    Navigator *nav = Navigator::of(context);
    if (!nav)
        nav = navigator();
    if (nav)
        nav->push(new SimplePage(new ComingSoon(), QString()), QStringLiteral("ComingSoon"));
}
