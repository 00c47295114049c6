#pragma once

#include "call_history/missed_call.h"
#include "call_history/my_call.h"

#include <QList>

// The call history of the signed-in user: the own calls and the missed calls, each list in the
// order the service sent it. The two lists stay apart: nothing is matched or merged between them.
struct CallHistory
{
    QList<MyCall> myCalls;
    QList<MissedCall> missedCalls;

    bool operator==(const CallHistory &) const = default;
};
