#include "dialer/dialer_bloc.h"

DialerBloc::DialerBloc()
    : Bloc(DialerState{})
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
    emit(DialerState{e.number});
    co_return;
}
