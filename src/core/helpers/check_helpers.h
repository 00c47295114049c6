#pragma once

#include <QString>

// Input checks with the service's (JavaScript) regular-expression rules: unanchored unless the
// expression anchors itself, case-sensitive, single-line. None of them fails on any text.

// Begins with an ASCII letter: a SIP login rather than a phone number.
bool checkNumberIsSip(const QString &text);
// Contains a Latin or basic Cyrillic letter.
bool checkIsName(const QString &text);
// "+", a digit 1-9, then 1 to 14 digits, nothing else.
bool checkNumberIsFull(const QString &text);
// An optional "+", then digits, hyphens, brackets and white space, ending in 1 to 16 digits.
bool checkNumberIsValid(const QString &text);
// Begins with an e-mail address.
bool checkIsEmail(const QString &text);
// Only digits, letters (Latin, Cyrillic, Ukrainian, common accented), white space, apostrophes,
// the backtick and the hyphen; the empty text too.
bool checkContactNameIsValid(const QString &text);
// The same letters, digits, white space and ( ) . : _ / - ' ʼ `; the empty text too.
bool checkStringIsValid(const QString &text);
