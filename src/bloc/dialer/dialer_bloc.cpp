#include "dialer/dialer_bloc.h"

DialerBloc::DialerBloc(std::function<void()> callIsNear)
    : Bloc(DialerState{})
    , m_callIsNear(std::move(callIsNear))
{
    on<PhoneNumberChangedDialerEvent>(&DialerBloc::_phoneNumberChangedDialerEvent);
}

void DialerBloc::init()
{
    appLogs->d(QStringLiteral("DialerBloc:constructor"));
}

QCoro::Task<> DialerBloc::_phoneNumberChangedDialerEvent(PhoneNumberChangedDialerEvent e, Emit emit)
{
    appLogs->d(QStringLiteral("DialerBloc:_phoneNumberChangedDialerEvent"));
    if (m_callIsNear && state().number.isEmpty() && !e.number.isEmpty())
        m_callIsNear();
    emit(DialerState{e.number});
    co_return;
}
