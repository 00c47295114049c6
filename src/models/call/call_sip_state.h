#pragma once

#include <QString>

// The state of the SIP user agent's last notification for a call, as the call records read it.
// It is the last notified state, not the dialog state: a confirmed call that was then muted is
// MUTED.
enum class CallSipState {
    initiation,
    connecting,
    progress,
    accepted,
    confirmed,
    hold,
    unhold,
    muted,
    unmuted,
    refer,
    stream,
    ended,
    failed
};

QString toString(CallSipState state);
