#pragma once

#include <QCoro/QCoroTask>
#include <chrono>

class SIPUARepository;

// The last steps before the application ends on a confirmed close: the window stops intercepting
// its close, the SIP line unregisters (so the registrar routes no call to a client that is gone)
// and the preferences store writes what is pending, both bounded together by `bound`; then the
// application ends and the window closes. The signed-in period's state holders are not closed:
// every call was already ended by the confirmation.
QCoro::Task<> runFinalClose(SIPUARepository *line,
                            std::chrono::milliseconds bound = std::chrono::seconds(2));
