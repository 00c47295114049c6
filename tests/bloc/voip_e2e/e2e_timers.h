#pragma once

#include "telephony/qt_voip_timers.h"

// The wall clock and real timers, with the registration retry (60 s) shortened, so a test can
// see it happen.
class E2eTimers final : public VoIPTimers
{
public:
    [[nodiscard]] qint64 nowMs() const override { return m_real.nowMs(); }
    [[nodiscard]] std::unique_ptr<VoIPTimer> singleShot(int ms, std::function<void()> fn) override
    {
        return m_real.singleShot(ms >= 60000 ? retryMs : ms, std::move(fn));
    }
    [[nodiscard]] std::unique_ptr<VoIPTimer> periodic(int ms, std::function<void()> fn) override
    {
        return m_real.periodic(ms, std::move(fn));
    }
    int retryMs = 1000;

private:
    QtVoIPTimers m_real;
};
