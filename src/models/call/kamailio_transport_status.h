#pragma once

#include <QString>

// The SIP transport as the call state machine reports it.
enum class KamailioTransportStatus { connected, disconnected, connecting };

QString toString(KamailioTransportStatus status);
