/*
 * Turns a failed operation into the text the user reads. An exception is first reduced to a text,
 * that text is looked up in a fixed map, and a text without an entry becomes a record of its own.
 * Map entries are shared pointers built once, so looking up a mapped text again returns the same
 * object, while an unmapped text gives a new object on each call.
 */
#include "translatable_error.h"

#include "logging/app_error.h"

namespace ErrorMapper {

const QHash<QString, TranslatableErrorPtr> &errorMap()
{
    // The lambda fills the map on the first call. C++ initialises a function-local static once
    // even with concurrent callers, and the map is const afterwards, so the returned reference and
    // its iterators stay valid.
    static const QHash<QString, TranslatableErrorPtr> map = [] {
        const auto entry = [](const char *text, bool link) {
            return std::make_shared<const TranslatableError>(
                TranslatableError{QString::fromUtf8(text), link});
        };
        // One record serves three keys, so "Invalid from" followed by "Invalid to" gives the same
        // pointer and counts as the same state.
        const auto invalid = entry(
            "Invalid sender or recipient number. Please try again or contact ", true);
        const auto general = entry("An error has occurred, please try again or contact ", true);
        QHash<QString, TranslatableErrorPtr> m;
        m.insert(QStringLiteral("Invalid from"), invalid);
        m.insert(QStringLiteral("Invalid to"), invalid);
        m.insert(QStringLiteral("Validation error"), invalid);
        m.insert(QStringLiteral("This number does not exist or does not support sms"),
                 entry("The number from which an attempt was made to send SMS does not support "
                       "sending SMS or has been deleted from the project. Please contact ",
                       true));
        m.insert(QStringLiteral("Manager not found"),
                 entry("Your user has been removed from the current project. Please contact ",
                       true));
        m.insert(QStringLiteral("Authorization error"), general);
        m.insert(QStringLiteral("Unauthorized ip"), general);
        m.insert(QStringLiteral("Too many messages for this number"),
                 entry("The limit for sending SMS messages from this number has been reached. "
                       "Please contact ",
                       true));
        m.insert(QStringLiteral("Project does not have enough money"),
                 entry("There are not enough funds on the project balance to send SMS messages. "
                       "Please contact the project administrator.",
                       false));
        m.insert(QStringLiteral("Text too long"),
                 entry("Maximum SMS message length reached.", false));
        return m;
    }();
    return map;
}

} // namespace ErrorMapper

TranslatableErrorPtr TranslatableError::getErrorByException(const QString &failureText)
{
    if (const auto hit = ErrorMapper::errorMap().constFind(failureText);
        hit != ErrorMapper::errorMap().constEnd())
        return *hit;
    return std::make_shared<const TranslatableError>(TranslatableError{failureText, false});
}

// Rethrows the captured exception to find out its type. A null pointer skips the rethrow and
// leaves the text empty, which matches no entry and gives a record with empty text and no link.
TranslatableErrorPtr TranslatableError::getErrorByException(std::exception_ptr failure)
{
    QString text;
    try {
        if (failure)
            std::rethrow_exception(failure);
    } catch (const AppError &e) {
        // The whole toString() text is the lookup key, so an AppError finds an entry only when
        // that text equals a key exactly.
        text = e.toString();
    } catch (const std::exception &e) {
        text = QString::fromUtf8(e.what());
    } catch (...) {
        text = QStringLiteral("Unexpected error occurred");
    }
    return getErrorByException(text);
}
