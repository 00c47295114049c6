#pragma once

#include "phone_mask/phone_number_mask_country.h"

#include <QList>

// The countries in match order: where two rows claim the same prefix, the earlier row wins
// (US before CA, KZ before RU, VA before IT).
const QList<PhoneNumberMaskCountry> &phoneNumberMaskCountries();
