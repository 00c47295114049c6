#pragma once

#include <QString>
#include <QStringList>

// One country of the phone-number mask table.
struct PhoneNumberMaskCountry
{
    QString name;                     // English short name
    QString isoCode;                  // ISO 3166-1 alpha-2
    QString dialCode;                 // main dialling code, with "+"
    QStringList alternativeDialCodes; // further codes, with "+", that also select this row
    QString mask;                     // "#" takes one digit; every other character is copied

    bool operator==(const PhoneNumberMaskCountry &) const = default;
};
