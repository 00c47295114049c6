#pragma once

#include <QString>

// The SIP transport as the call state machine reports it (a connecting transport counts as
// connected).
enum class KamailioTransportStatus { connected, disconnected };

QString toString(KamailioTransportStatus status);
