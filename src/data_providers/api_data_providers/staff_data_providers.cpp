/*
 * Asks one JSON-RPC endpoint for the account's staff and departments and turns the answers into
 * typed lists. Both requests share an envelope builder and a path: set the key header, post, check
 * the status, check for a service error, then read "result". They differ in its shape, an object
 * for staff and an array for departments.
 */
#include "staff_data_providers.h"

#include "api_url.h"
#include "json_rpc_envelope.h"
#include "json/json_fields.h"
#include "json/json_type_error.h"

#include <algorithm>

namespace {
using Json = nlohmann::ordered_json;

QByteArray staffEnvelope(const char *method, qint64 projectId, const QString &sip)
{
    Json params = Json::object();
    params["projectId"] = projectId;
    params["sip"] = jsonfields::toStd(sip);
    return json_rpc_envelope::preEncoded(method, std::move(params));
}

// "result", with a missing or null one as empty.
const Json *result(const Json &data)
{
    // The whole answer must be an object before a member is looked up, so a bare list or text
    // fails here instead of passing for an empty directory.
    jsonfields::requireObject(data, "the staff answer");
    return jsonfields::find(data, "result");
}
} // namespace

QCoro::Task<QList<Employee>> EmployeesAPIDataProvider::getEmployeesList(qint64 projectId,
                                                                        QString sip, QString key,
                                                                        qint64 staffId)
{
    const QString where = QStringLiteral("EmployeesAPIDataProvider:getEmployeesList");
    appLogs->d(where);
    try {
        client().setHeaders({{"auth-key", key.toUtf8()}});
        const ApiResponse response
            = co_await client().post(apiUrl(QStringLiteral("/tpx-api-v3")),
                                     staffEnvelope("getProjectStaffList", projectId, sip));
        response.throwIfError();
        const Json &data = response.data();
        // A JSON-RPC service can report an error in the body of a successful HTTP answer, so the
        // status check above is not enough.
        throwIfServiceError(data);
        QList<Employee> employees;
        if (const Json *members = result(data)) {
            if (!members->is_object())
                throw JsonTypeError(QStringLiteral("\"result\" is not an object"));
            employees.reserve(qsizetype(members->size()));
            // The keys of the object are not used, just its values. Json is an ordered_json, so
            // they come in the order the service wrote them, not sorted by key.
            for (const auto &member : members->items())
                employees << Employee::fromJson(member.value(), staffId);
        }
        // Stable, so the others keep the service's order: A, B, me, C becomes me, A, B, C.
        std::stable_partition(employees.begin(), employees.end(),
                              [](const Employee &e) { return e.isMe; });
        co_return employees;
    } catch (...) {
        rethrowAsApiException(where);
    }
}

QCoro::Task<QList<Department>> DepartmentsDataProvider::getDepartmentsList(qint64 projectId,
                                                                           QString sip, QString key)
{
    const QString where = QStringLiteral("DepartmentsDataProvider:getDepartmentsList");
    appLogs->d(where);
    try {
        client().setHeaders({{"auth-key", key.toUtf8()}});
        const ApiResponse response = co_await client().post(
            apiUrl(QStringLiteral("/tpx-api-v3")), staffEnvelope("getDepartments", projectId, sip));
        response.throwIfError();
        const Json &data = response.data();
        throwIfServiceError(data);
        QList<Department> departments;
        if (const Json *list = result(data)) {
            // Thrown inside the try, so a wrong shape takes the same logged way out as a failed
            // request.
            if (!list->is_array())
                throw JsonTypeError(QStringLiteral("\"result\" is not a list"));
            for (const Json &item : *list)
                departments << Department::fromJson(item);
        }
        co_return departments;
    } catch (...) {
        rethrowAsApiException(where);
    }
}
