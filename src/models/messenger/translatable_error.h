#pragma once

#include <QHash>
#include <QString>
#include <exception>
#include <memory>

// A failure of the SMS chat as the user reads it: a translation key and whether the text ends by
// pointing to the support chat. Compared by identity: a mapped service text always gives the same
// shared record, so two equal failures in a row are one state.
class TranslatableError
{
public:
    QString text;
    bool withSupportLink = false;

    // The record for a failure's text form: the fixed entry of the error map on an exact match,
    // else a new record with the text itself and no link.
    static std::shared_ptr<const TranslatableError> getErrorByException(const QString &failureText);
    static std::shared_ptr<const TranslatableError> getErrorByException(std::exception_ptr failure);
};

using TranslatableErrorPtr = std::shared_ptr<const TranslatableError>;

namespace ErrorMapper {
// The service's error texts and what the user reads for each, built once.
const QHash<QString, TranslatableErrorPtr> &errorMap();
} // namespace ErrorMapper
