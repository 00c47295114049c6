#pragma once

#include "base/bloc.h"

#include <QString>
#include <variant>

// The dialer's typed number, shared by the dialer tab and the call screen's key pad so that it
// survives tab switches and the reopening of the sheet.
struct DialerState
{
    QString number;
    bool operator==(const DialerState &) const = default;
};

struct PhoneNumberChangedDialerEvent
{
    QString number;
    bool operator==(const PhoneNumberChangedDialerEvent &) const = default;
};

using DialerEvent = std::variant<PhoneNumberChangedDialerEvent>;

class DialerBloc final : public Bloc<DialerEvent, DialerState>
{
public:
    DialerBloc();
    void init() override;

private:
    QCoro::Task<> _phoneNumberChangedDialerEvent(PhoneNumberChangedDialerEvent e, Emit emit);
};
