#pragma once

#include <QString>

// How an SMS text is counted: in the GSM 03.38 7-bit alphabet (basic table one unit each,
// extension table two) when every character belongs to it, else in UCS-2 (UTF-16 code units).
struct SmsCount
{
    bool gsm = true;
    int length = 0; // septets for a GSM text, UTF-16 code units otherwise
    int parts = 0;  // 0 for an empty text

    // "<length>/<parts> SMS".
    [[nodiscard]] QString label() const;
};

namespace sms_counter {

// A GSM text fits 160 septets in one part, 153 per part beyond; a UCS-2 text 70, then 67.
SmsCount count(const QString &text);

} // namespace sms_counter
