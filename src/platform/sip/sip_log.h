#pragma once

#include <QString>

// Masks the credentials of a SIP message meant for a log: the values of Authorization and
// Proxy-Authorization headers (with their folded continuation lines) become "***".
QString maskSipSecrets(const QString &message);
