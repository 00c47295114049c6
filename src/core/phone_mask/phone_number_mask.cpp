/*
 * Finds the country whose dialling code starts the number and pours the digits into that country's
 * mask. apply() runs the steps in order: sanitize(), findCountry(), the swap to the main code,
 * then writeInto().
 */
#include "phone_number_mask.h"

#include "phone_mask/phone_number_mask_countries.h"

#include <QDebug>
#include <stdexcept>

namespace {
// The longest alternative code of the table has 6 digits; no main code has more than 4.
constexpr qsizetype kLongestPrefix = 6;

bool isAsciiDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

const PhoneNumberMaskCountry *findCountry(const QString &digits)
{
    const QString candidate = digits.left(kLongestPrefix);
    const auto &countries = phoneNumberMaskCountries();
    // Longer prefixes are tried first, so a six-digit code in a late row beats a one-digit code in
    // an early one. Table order decides only between codes of equal length.
    for (qsizetype n = candidate.size(); n > 0; --n) {
        const QString code = u'+' + candidate.left(n);
        for (const PhoneNumberMaskCountry &country : countries) {
            if (country.alternativeDialCodes.contains(code) || country.dialCode == code)
                return &country;
        }
    }
    return nullptr;
}
} // namespace

QString PhoneNumberMask::sanitize(const QString &text)
{
    QString digits;
    digits.reserve(text.size());
    for (const QChar c : text)
        if (isAsciiDigit(c))
            digits.append(c);
    return digits;
}

QString PhoneNumberMask::writeInto(const QString &mask, const QString &digits)
{
    QString out;
    qsizetype d = 0;
    // Mask "+1 (###)" with digits "1555" gives "+1 (555": the mask's 1 uses up the first digit,
    // and the loop ends with the last digit, before the closing bracket.
    for (qsizetype m = 0; m < mask.size() && d < digits.size(); ++m) {
        const QChar c = mask.at(m);
        if (c == u'#') {
            out.append(digits.at(d++));
        } else if (isAsciiDigit(c)) {
            out.append(c);
            ++d;
        } else {
            out.append(c);
        }
    }
    if (d < digits.size())
        out += u' ' + digits.mid(d);
    return out;
}

PhoneNumberMaskResult PhoneNumberMask::apply(const QString &text)
{
    try {
        QString digits = sanitize(text);
        if (digits.isEmpty())
            return {};
        const PhoneNumberMaskCountry *country = findCountry(digits);
        if (!country)
            return {writeInto(defaultMask(), text), {}, {}, {}, {}};

        // A number found through an alternative code takes the main code's digits, so that it
        // is shown in its international form.
        const QString mainDigits = country->dialCode.mid(1);
        // Caught below, so the caller gets the text back unchanged.
        if (digits.size() < mainDigits.size())
            throw std::length_error("the number is shorter than its country's dialling code");
        // With main code "+12" and alternative "+34", digits 34567 become 12567.
        digits.replace(0, mainDigits.size(), mainDigits);

        QString number = writeInto(country->mask, digits);
        const qsizetype plus = number.indexOf(u'+');
        if (plus >= 0)
            number.remove(plus, 1);
        return {number.trimmed(), country->name, country->isoCode, country->dialCode,
                country->mask};
    } catch (const std::exception &error) {
        // A developer's diagnostic, not an application log line.
        qDebug().noquote() << u"PhoneNumberMask Exception: " + QString::fromUtf8(error.what());
        return {text, {}, {}, {}, {}};
    }
}
