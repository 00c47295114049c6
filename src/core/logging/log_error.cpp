/*
 * Reduces an exception to a type name and a text, taking both from AppError where possible and
 * from the runtime type and what() otherwise.
 */
#include "log_error.h"

#include "app/type_name.h"
#include "logging/app_error.h"

LogError::LogError(const QString &text) : type(QStringLiteral("String")), text(text) {}

LogError::LogError(const char *text) : LogError(QString::fromUtf8(text)) {}

LogError::LogError(const std::exception &error)
{
    if (const auto *appError = dynamic_cast<const AppError *>(&error)) {
        type = appError->typeName();
        text = appError->toString();
    } else {
        type = typeName(typeid(error));
        text = type + u": " + QString::fromUtf8(error.what());
    }
}

LogError LogError::fromPointer(const std::exception_ptr &ptr)
{
    // A null pointer gives an empty LogError, so current() outside a catch block means "no error".
    if (!ptr)
        return {};
    try {
        // Rethrowing is the standard way to reach the exception behind the pointer.
        std::rethrow_exception(ptr);
    } catch (const std::exception &error) {
        return LogError(error);
    } catch (...) {
        return LogError(QStringLiteral("unknown"), QStringLiteral("unknown exception"));
    }
}

LogError LogError::current()
{
    return fromPointer(std::current_exception());
}
