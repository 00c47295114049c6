#pragma once

#include "phone_mask/phone_number_mask_result.h"

#include <QString>

// Writes a phone number in the display form of the country its leading digits belong to.
class PhoneNumberMask
{
public:
    // Used when no country matches.
    static QString defaultMask() { return QStringLiteral("+### ### #### ####"); }

    // The text without every character that is not an ASCII digit.
    static QString sanitize(const QString &text);
    // Never throws: no digits give an empty number, an unknown prefix the default mask over the
    // text as given, any other failure the text as given; only a found country fills the rest.
    static PhoneNumberMaskResult apply(const QString &text);

    // Writes digits into mask: "#" takes the next digit, a digit of the mask is written and
    // skips one digit, anything else is copied; stops when the digits run out and appends the
    // digits left when the mask ends after one blank.
    static QString writeInto(const QString &mask, const QString &digits);
};
