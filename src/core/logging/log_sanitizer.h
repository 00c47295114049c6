#pragma once

#include <QString>

// Masks secrets that may ride inside a text headed for a log line or an error report: the value of
// an "auth-key" query member becomes "***", as do Authorization header values of SIP traces.
QString sanitizeForLog(const QString &text);
