#pragma once

#include "base/bloc.h"

#include <QString>
#include <functional>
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
    // callIsNear: told when a number starts being typed, so a call's media can be readied
    // while the user types.
    explicit DialerBloc(std::function<void()> callIsNear = {});
    void init() override;

private:
    std::function<void()> m_callIsNear;
    QCoro::Task<> _phoneNumberChangedDialerEvent(PhoneNumberChangedDialerEvent e, Emit emit);
};
