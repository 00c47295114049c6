/*
 * Reads one visitor record and gives the texts to show for it. fromJson validates more than it
 * keeps: two members are checked and then dropped, so a record lacking them is refused even though
 * the result never holds them. A calldate that is text but no usable time raises BadValueError,
 * which keeps a bad value apart from a wrong JSON type.
 */
#include "client_on_site.h"

#include "helpers/transformer_helper.h"
#include "json/json_fields.h"
#include "json/json_type_error.h"
#include "logging/app_error.h"

#include <QDateTime>

namespace {

// An answer that has every member with its type, but a value that cannot be one.
class BadValueError final : public AppError
{
public:
    using AppError::AppError;
    [[nodiscard]] QString typeName() const override { return QStringLiteral("FormatException"); }
};

} // namespace

ClientOnSite ClientOnSite::fromJson(const nlohmann::ordered_json &json)
{
    using namespace jsonfields;
    requireObject(json, "ClientOnSite");
    ClientOnSite c;
    // An empty "fio" still counts as present, so "fullName" is not tried then and the title falls
    // back to the phone number.
    if (find(json, "fio"))
        c.fio = requireString(json, "fio");
    else
        c.fio = stringOr(json, "fullName", QString());
    c.userfield = requireString(json, "userfield");
    c.currentPage = requireString(json, "current_page");
    c.clientId = requireString(json, "client_id");
    c.sessionDuration = requireInt(json, "session_duration");
    if (find(json, "clvrContactId"))
        c.clvrContactId = requireInt(json, "clvrContactId");
    requireString(json, "pages");
    bool number = false;
    // Text such as "12.5" fails the conversion and leaves number false, which the test below turns
    // into the error.
    const qint64 seconds = requireString(json, "calldate").toLongLong(&number);
    // Within the range of dates (about ±8.64e12 s).
    if (!number || seconds < -8'640'000'000'000LL || seconds > 8'640'000'000'000LL
        || !QDateTime::fromSecsSinceEpoch(seconds).isValid())
        throw BadValueError(QStringLiteral("ClientOnSite: calldate is not a number of seconds"));
    return c;
}

QString ClientOnSite::getClientTitle() const
{
    return fio.isEmpty() ? TransformerHelper::prettyDirectionTransformer(userfield) : fio;
}

QString ClientOnSite::getClearedPhoneNumber() const
{
    return TransformerHelper::clearedPhoneNumber(userfield);
}

QString ClientOnSite::getDuration() const
{
    return TransformerHelper::prettyDurationTransformer(sessionDuration);
}
