#pragma once

#include <QString>

// A number in its display form and the country it was found in (all empty but number when no
// country matched).
struct PhoneNumberMaskResult
{
    QString number;
    QString countryName;
    QString isoCode;
    QString dialCode;
    QString mask;

    bool operator==(const PhoneNumberMaskResult &) const = default;
};
