#pragma once

#include <QString>

// The kind of a call: the other party called, the user placed it, a listen-in link started it,
// or the power dialer placed it.
enum class ExtendedCallTypes { incoming, outgoing, deepLinkSpy, powerDialer };

QString toString(ExtendedCallTypes type);
