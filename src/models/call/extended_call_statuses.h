#pragma once

#include <QString>

// Where a call stands. init and declined are never assigned by the state machine; views test for
// them. Nothing stores or sends these values.
enum class ExtendedCallStatuses {
    init,
    incoming,
    outgoing,
    connecting,
    progress,
    busy,
    declined,
    ended
};

QString toString(ExtendedCallStatuses status);
