#pragma once

#include <QString>
#include <QStringList>

// The languages a client can be asked for a phone number in, and the text sent for each.
namespace RequestPhoneNumberOptions {

// "English", "Ukrainian", "Bulgarian", "Russian", in the order they are offered.
QStringList options();
// The text sent for option; throws AppError "Unknown option: <option>" for any other.
QString getMessage(const QString &option);

} // namespace RequestPhoneNumberOptions
